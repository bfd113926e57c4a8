package org.launcher.packaging;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;

/**
 * Signs the uninstaller while makensis builds the installer. makensis
 * writes the uninstaller into the installer and runs a command on it
 * first ({@code !uninstfinalize}); that command goes through the build
 * machine's shell, so it names only this class, by paths checked to hold
 * no character a shell or makensis would read, and the user's command
 * travels in a file, one word a line.
 */
public final class SignHook {
    private static final String SAFE_PATH = "[A-Za-z0-9_./:\\\\ ,=@+~-]+";

    private SignHook() {}

    /** The !uninstfinalize line that signs the uninstaller with COMMAND. */
    static String uninstFinalizeLine(Path work, SignCommand command) throws PackageException, IOException {
        Path words = work.resolve("sign-command.txt");
        Files.write(words, command.words(), StandardCharsets.UTF_8);
        String java = Path.of(System.getProperty("java.home"), "bin", "java").toString();
        String classPath = System.getProperty("java.class.path");
        for (String part : List.of(java, classPath, words.toString())) {
            if (!part.matches(SAFE_PATH)) {
                throw PackageException.usage("--sign-command: the uninstaller is signed by a command that makensis runs"
                        + " through the shell, and " + part + " holds characters a shell would read; run the tool from"
                        + " a Java, a jar and an --out whose paths hold only letters, digits, blanks and . _ - / \\ :");
            }
        }
        return "!uninstfinalize '\"" + java + "\" -cp \"" + classPath + "\" " + SignHook.class.getName()
                + " \"" + words + "\" \"%1\"'";
    }

    /** WORDS_FILE FILE: signs FILE with the words of WORDS_FILE; exits 0 or 1. */
    public static void main(String[] args) throws IOException {
        try {
            SignCommand.of(Files.readAllLines(Path.of(args[0]), StandardCharsets.UTF_8)).sign(Path.of(args[1]));
        } catch (PackageException e) {
            System.err.println("launcher-package: " + e.getMessage());
            System.exit(1);
        }
    }
}
