package org.launcher.packaging;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

class SignCommandTest {
    @TempDir Path temp;

    /** The command is split like a shell would, without any expansion, and {} becomes the file inside its word. */
    @Test
    void splitsAndSubstitutes() throws Exception {
        Object[][] cases = {
            {"osslsigncode sign -pkcs12 cert.p12 -in {} -out {}.signed", List.of("osslsigncode", "sign", "-pkcs12", "cert.p12", "-in", "F", "-out", "F.signed")},
            {"signtool sign /fd SHA256 /f \"C:\\My Certs\\a.pfx\" {}", List.of("signtool", "sign", "/fd", "SHA256", "/f", "C:\\My Certs\\a.pfx", "F")},
            {"sign '$HOME;rm -rf /' \"a\\\"b\" x\\ y {}", List.of("sign", "$HOME;rm -rf /", "a\"b", "x y", "F")},
            {"  sign\t{}  ", List.of("sign", "F")},
            {"sign /in:{}", List.of("sign", "/in:F")},
            {"osslsigncode sign -in {} -out {out}", List.of("osslsigncode", "sign", "-in", "F", "-out", "F.signed")},
        };
        for (Object[] c : cases) assertEquals(c[1], SignCommand.parse((String) c[0]).argv(Path.of("F")), (String) c[0]);
        for (String bad : List.of("", "   ", "sign", "sign '{}", "sign \"{}")) assertThrows(PackageException.class, () -> SignCommand.parse(bad), bad);
    }

    /** The file reaches the command as one argument whatever it holds; a failing command fails the step, naming the file. */
    @Test
    void runsWithoutAShell() throws Exception {
        Path record = temp.resolve("argv.txt");
        Path file = Files.writeString(temp.resolve("My App $(touch x) ; & \"q\".exe"), "exe");
        SignCommand.parse("sh -c 'printf \"%s|\" \"$@\" >\"$0\"' " + record + " {} last").sign(file);
        assertEquals(file + "|last|", Files.readString(record));
        SignCommand.parse("sh -c 'printf signed >\"$0\"' {out} {}").sign(file);
        assertEquals("signed", Files.readString(file));
        PackageException e = assertThrows(PackageException.class, () -> SignCommand.parse("sh -c 'exit 3' {}").sign(file));
        assertTrue(e.getMessage().contains("with status 3") && e.getMessage().contains(file.toString()), e.getMessage());
    }
}
