package org.launcher.update;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

class InstallPathTest {
    /**
     * Pairs of names, whether NTFS (and the launcher) takes them for one file,
     * and whether the coarse key that refuses duplicates puts them together.
     */
    @ParameterizedTest(name = "{0} / {1}")
    @CsvSource({
        "lib/App.JAR, LIB/app.jar, true, true",
        "stra\u00dfe.jar, STRASSE.jar, false, true",
        "\u212a.txt, k.txt, false, true",
        "\u00ff, \u0178, true, true",
        "\u0131, I, false, true",
        "\u017f, S, false, true",
        "\u03c3\u03c2, \u03a3\u03a3, true, true",
        "\u0444\u0451, \u0424\u0401, true, true",
        "\u0142\u017e, \u0141\u017d, true, true",
        "\uff41, \uff21, true, true",
        "\u0561, \u0531, false, true"})
    void theSameFileKeyFoldsEachUnitAsTheLauncherDoes(String a, String b, boolean sameFile, boolean coarse) {
        assertEquals(sameFile, InstallPath.sameFileKey(a).equals(InstallPath.sameFileKey(b)));
        assertEquals(coarse, InstallPath.key(a).equals(InstallPath.key(b)));
    }

    @ParameterizedTest
    @ValueSource(strings = {"DOWNLO~1", "lib/EXTRA~1.JAR", "a/b/PROGR~12", "lib/x~1.j", "lib/~1/y"})
    void aComponentShapedLikeAShortNameIsRefusedAtEveryLevel(String path) {
        String why = InstallPath.problem(path);
        assertTrue(why != null && why.contains("short (8.3) name"), () -> path + ": " + why);
    }

    @ParameterizedTest
    @ValueSource(strings = {"lib/my~file.jar", "lib/x~123456789.jar", "lib/a~1.jarx", "lib/a~1b.jar", "lib/a.b~1"})
    void aTildeElsewhereIsAPlainName(String path) {
        assertNull(InstallPath.problem(path));
    }
}
