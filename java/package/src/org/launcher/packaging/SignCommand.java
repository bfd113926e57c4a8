package org.launcher.packaging;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/**
 * The user's signing command, run on each executable without a shell: the
 * text is split into words at blanks outside quotes (single quotes keep
 * everything, double quotes keep everything but a backslash before a
 * double quote or a backslash), and every {} in a word is replaced by the
 * executable's path, which stays inside that one argument whatever it
 * holds. No variable, wildcard or redirection is expanded. For a tool
 * that cannot sign in place (osslsigncode), {out} names a new file beside
 * it, which then replaces the executable.
 */
public final class SignCommand {
    private final List<String> words;

    private SignCommand(List<String> words) {
        this.words = words;
    }

    /** Parses the text of --sign-command; it must hold {} at least once. */
    public static SignCommand parse(String text) throws PackageException {
        List<String> words = split(text);
        if (words.isEmpty()) throw PackageException.usage("--sign-command is empty");
        if (words.stream().noneMatch(w -> w.contains("{}"))) {
            throw PackageException.usage("--sign-command \"" + text + "\" has no {} for the file to sign");
        }
        return new SignCommand(words);
    }

    /** A command of words already split. */
    static SignCommand of(List<String> words) throws PackageException {
        if (words.isEmpty() || words.stream().noneMatch(w -> w.contains("{}"))) throw PackageException.usage("--sign-command has no {}");
        return new SignCommand(List.copyOf(words));
    }

    List<String> words() {
        return words;
    }

    /** The words of TEXT (see the class comment). */
    static List<String> split(String text) throws PackageException {
        List<String> words = new ArrayList<>();
        StringBuilder word = null;
        for (int i = 0; i < text.length(); i++) {
            char c = text.charAt(i);
            if (c == ' ' || c == '\t') {
                if (word != null) words.add(word.toString());
                word = null;
                continue;
            }
            if (word == null) word = new StringBuilder();
            if (c == '\'') {
                int end = text.indexOf('\'', i + 1);
                if (end < 0) throw PackageException.usage("--sign-command: a single quote is not closed");
                word.append(text, i + 1, end);
                i = end;
            } else if (c == '"') {
                for (i++; ; i++) {
                    if (i >= text.length()) throw PackageException.usage("--sign-command: a double quote is not closed");
                    char d = text.charAt(i);
                    if (d == '"') break;
                    if (d == '\\' && i + 1 < text.length() && (text.charAt(i + 1) == '"' || text.charAt(i + 1) == '\\')) d = text.charAt(++i);
                    word.append(d);
                }
            } else if (c == '\\' && i + 1 < text.length()) {
                word.append(text.charAt(++i));
            } else {
                word.append(c);
            }
        }
        if (word != null) words.add(word.toString());
        return words;
    }

    /** The argument vector for FILE (and {out}, OUTPUT). */
    List<String> argv(Path file, Path output) {
        List<String> argv = new ArrayList<>();
        for (String w : words) argv.add(w.replace("{out}", output.toString()).replace("{}", file.toString()));
        return argv;
    }

    List<String> argv(Path file) {
        return argv(file, signedName(file));
    }

    private static Path signedName(Path file) {
        return file.resolveSibling(file.getFileName() + ".signed");
    }

    private boolean writesBeside() {
        return words.stream().anyMatch(w -> w.contains("{out}"));
    }

    /** Signs FILE in place: runs the command, its output passed through, and fails on a status other than 0. */
    public void sign(Path file) throws PackageException {
        Path output = signedName(file);
        List<String> argv = argv(file, output);
        int status;
        try {
            Files.deleteIfExists(output);
            Process p = new ProcessBuilder(argv).inheritIO().start();
            status = p.waitFor();
        } catch (IOException e) {
            throw PackageException.failed("--sign-command: cannot start " + argv.get(0) + ": " + e.getMessage(), e);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw PackageException.failed("--sign-command: interrupted while signing " + file, e);
        }
        if (status != 0) throw PackageException.failed("--sign-command " + argv + " failed on " + file + " with status " + status);
        if (writesBeside()) {
            try {
                // Written over the file itself, not renamed over it: makensis
                // reads the signed uninstaller back through the file it made.
                Files.write(file, Files.readAllBytes(output));
                Files.delete(output);
            } catch (IOException e) {
                throw PackageException.failed("--sign-command wrote no " + output + " ({out}): " + e.getMessage(), e);
            }
        }
    }
}
