package org.launcher.packaging;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.util.List;
import org.junit.jupiter.api.Test;

class NamesTest {
    /** A display name becomes a file name by losing what Windows forbids (and %), and blanks and dots at its ends. */
    @Test
    void fileNameFromDisplayName() {
        String[][] cases = {
            {"My App", "My App"},
            {"Quote's \"App\"", "Quote's App"},
            {"A/B\\C:D*E?F<G>H|I", "ABCDEFGHI"},
            {"100% Sure", "100 Sure"},
            {"Dollar $HOME & Co", "Dollar $HOME & Co"},
            {"Łódź", "Łódź"},
            {" .Dots. ", "Dots"},
            {"Tab\tName", "TabName"},
            {"???", ""},
        };
        for (String[] c : cases) assertEquals(c[1], Names.fileName(c[0]), c[0]);
    }

    /** File names, ids, extensions, schemes and versions: what each rule accepts and refuses. */
    @Test
    void rules() throws Exception {
        for (String ok : List.of("com.example.myapp", "MyApp", "a-b_c.d1")) assertEquals(ok, Names.checkAppId(ok));
        for (String bad : List.of("", "1app", "com..example", "com.example.", ".com", "com example", "com/example", "a".repeat(101), "Łódź")) {
            assertThrows(PackageException.class, () -> Names.checkAppId(bad), bad);
        }
        assertEquals("mydoc", Names.extension(".MyDoc"));
        for (String bad : List.of("", ".", "a.b", "a b", "a\"b", "x".repeat(33))) assertThrows(PackageException.class, () -> Names.extension(bad), bad);
        assertEquals("my-app+x.y", Names.scheme("My-App+x.y"));
        for (String bad : List.of("1app", "my app", "http", "HTTPS", "file", "ms-settings", "a:b")) {
            assertThrows(PackageException.class, () -> Names.scheme(bad), bad);
        }
        for (String ok : List.of("1", "2.3.1", "2.3.1.4", "2.3.1-beta+7", "65535.0")) assertEquals(ok, Names.checkVersion(ok));
        for (String bad : List.of("", "v1", "1.2.3.4.5", "65536", "1 2", "1/2", "1.0$x")) assertThrows(PackageException.class, () -> Names.checkVersion(bad), bad);
        assertEquals("2.3.1.0", Names.fourPartVersion("2.3.1-beta"));
        assertEquals("7.0.0.0", Names.fourPartVersion("7"));
        for (String bad : List.of("", "CON", "nul.txt", "Com1", "a".repeat(65), "a:b", "x%y")) {
            assertThrows(PackageException.class, () -> Names.checkFileName("--exe-name", bad), bad);
        }
        assertEquals("a".repeat(64), Names.checkFileName("--exe-name", "a".repeat(64)));
    }

    /** An installed path is measured under the longest user name Windows allows and must stay within MAX_PATH. */
    @Test
    void installedPathLength() throws Exception {
        String folder = "a".repeat(64);
        int room = Names.MAX_INSTALLED_PATH - Names.INSTALL_ROOT_LENGTH - folder.length() - 1;
        Names.checkInstalledPath(folder, "x".repeat(room));
        PackageException e = assertThrows(PackageException.class, () -> Names.checkInstalledPath(folder, "x".repeat(room + 1)));
        assertEquals(true, e.getMessage().contains("would be 260 characters long"), e.getMessage());
    }

    /** Texts with a control character are refused; others, any script, are kept. */
    @Test
    void texts() throws Exception {
        assertEquals("Łódź & \"Co\" $x 100%", Names.checkText("--vendor", "Łódź & \"Co\" $x 100%"));
        for (String bad : List.of("", "a\nb", "a\rb", "a\u0000b", "a\u007Fb", "a\uD800b", "x".repeat(201))) {
            assertThrows(PackageException.class, () -> Names.checkText("--vendor", bad), bad);
        }
    }
}
