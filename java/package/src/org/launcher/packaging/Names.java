package org.launcher.packaging;

import java.util.Locale;
import java.util.Set;
import java.util.regex.Pattern;

/**
 * The rules for the names an installation is made of: which display texts
 * are accepted, how a file name is made from a display name, and what an
 * application id, a file extension and a URL scheme may hold. Every rule
 * is checked before anything is written.
 */
public final class Names {
    /**
     * The longest file name made from a display name, or given as the
     * executable's name (without ".exe"). Together with the longest path
     * of the installation (see {@link #checkInstalledPath}) it keeps the
     * installed paths short enough for shortcuts and for Windows programs
     * that are not long-path aware.
     */
    public static final int MAX_FILE_NAME = 64;

    /**
     * The per-user installation folder of a user with the longest name
     * Windows allows (20 characters): the prefix of every installed path,
     * "C:\Users\" + 20 + "\AppData\Local\Programs\".
     */
    public static final int INSTALL_ROOT_LENGTH = "C:\\Users\\".length() + 20 + "\\AppData\\Local\\Programs\\".length();

    /** The longest installed path (MAX_PATH less the terminating NUL). */
    public static final int MAX_INSTALLED_PATH = 259;

    /** Free texts (name, vendor, version texts) are at most this long. */
    public static final int MAX_TEXT = 200;

    private static final Pattern APP_ID = Pattern.compile("[A-Za-z][A-Za-z0-9_-]*(\\.[A-Za-z0-9_-]+)*");
    private static final Pattern EXTENSION = Pattern.compile("[A-Za-z0-9][A-Za-z0-9_-]{0,31}");
    private static final Pattern SCHEME = Pattern.compile("[A-Za-z][A-Za-z0-9+.-]{0,31}");
    private static final Pattern VERSION = Pattern.compile("[0-9]{1,5}(\\.[0-9]{1,5}){0,3}([-+_~A-Za-z][-+_.~A-Za-z0-9]*)?");
    /** Schemes that belong to the system or to the browser. */
    private static final Set<String> RESERVED_SCHEMES = Set.of("http", "https", "file", "ftp", "mailto",
            "javascript", "data", "shell", "res", "about", "ldap", "news", "telnet", "tel", "callto");
    private static final Set<String> DEVICE_NAMES = Set.of("CON", "PRN", "AUX", "NUL", "COM0", "COM1", "COM2",
            "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9", "LPT0", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5",
            "LPT6", "LPT7", "LPT8", "LPT9", "CONIN$", "CONOUT$");

    private Names() {}

    /**
     * A free text given with OPTION: at most MAX_TEXT characters, no
     * control character (a line break would end a line of the installer's
     * script, of the version resource or of a registry export), no lone
     * surrogate. Returns TEXT.
     */
    public static String checkText(String option, String text) throws PackageException {
        if (text.isEmpty()) throw PackageException.usage(option + " must not be empty");
        if (text.codePointCount(0, text.length()) > MAX_TEXT) {
            throw PackageException.usage(option + " is longer than " + MAX_TEXT + " characters");
        }
        for (int i = 0; i < text.length(); i++) {
            char c = text.charAt(i);
            if (Character.isISOControl(c)) {
                throw PackageException.usage(option + " \"" + visible(text) + "\" holds a control character (U+"
                        + String.format(Locale.ROOT, "%04X", (int) c) + "); give it on one line");
            }
            if (Character.isSurrogate(c) && !(Character.isHighSurrogate(c) && i + 1 < text.length()
                    && Character.isLowSurrogate(text.charAt(++i)))) {
                throw PackageException.usage(option + " holds a lone surrogate");
            }
        }
        return text;
    }

    /**
     * The file name made from a display name: the characters that Windows
     * forbids in a file name (control characters, {@code <>:"/\|?*}) and
     * {@code %} (which a file type's command "...\x%1.exe" "%1" would
     * expand) removed, then blanks and dots at either end (Windows drops
     * trailing ones). Empty when nothing is left.
     */
    public static String fileName(String displayName) {
        StringBuilder out = new StringBuilder();
        displayName.codePoints().filter(c -> c >= 0x20 && "<>:\"/\\|?*%".indexOf(c) < 0 && c != 0x7F)
                .forEach(out::appendCodePoint);
        return out.toString().replaceAll("^[ .]+|[ .]+$", "");
    }

    /**
     * Checks a file name (the executable's base name or the installation
     * folder's): not empty, at most MAX_FILE_NAME characters, nothing that
     * {@link #fileName} would remove, and no device name. OPTION names its
     * source in the error.
     */
    public static String checkFileName(String option, String name) throws PackageException {
        if (name.isEmpty()) throw PackageException.usage(option + " leaves no characters for a file name");
        if (!fileName(name).equals(name)) {
            throw PackageException.usage(option + " \"" + visible(name) + "\" is no file name: leave out < > : \" / \\ | ? * %,"
                    + " control characters, and blanks or dots at either end");
        }
        if (name.codePointCount(0, name.length()) > MAX_FILE_NAME) {
            throw PackageException.usage(option + " \"" + visible(name) + "\" gives a file name of "
                    + name.codePointCount(0, name.length()) + " characters; at most " + MAX_FILE_NAME
                    + " keep the installed paths within " + MAX_INSTALLED_PATH + " characters (give a shorter --exe-name or --name)");
        }
        String stem = name.contains(".") ? name.substring(0, name.indexOf('.')) : name;
        if (DEVICE_NAMES.contains(stem.trim().toUpperCase(Locale.ROOT))) {
            throw PackageException.usage(option + " \"" + name + "\" is a Windows device name");
        }
        return name;
    }

    /**
     * An application id (the AppUserModelID, the uninstall key's name and
     * the ProgIDs' prefix): a letter, then letters, digits, '-' and '_',
     * in parts separated by single dots; at most 100 characters.
     */
    public static String checkAppId(String id) throws PackageException {
        if (id.length() > 100 || !APP_ID.matcher(id).matches()) {
            throw PackageException.usage("--app-id \"" + visible(id) + "\" is not an id such as com.example.myapp: a letter, then"
                    + " letters, digits, - and _ in parts separated by single dots, at most 100 characters");
        }
        return id;
    }

    /** A file extension, with or without its dot, in lower case without it. */
    public static String extension(String given) throws PackageException {
        String ext = given.startsWith(".") ? given.substring(1) : given;
        if (!EXTENSION.matcher(ext).matches()) {
            throw PackageException.usage("--associate \"" + visible(given) + "\": an extension is 1-32 letters, digits, - and _");
        }
        return ext.toLowerCase(Locale.ROOT);
    }

    /** A URL scheme of the application's own (RFC 3986 syntax), in lower case. */
    public static String scheme(String given) throws PackageException {
        if (!SCHEME.matcher(given).matches()) {
            throw PackageException.usage("--url-scheme \"" + visible(given) + "\": a scheme is a letter, then up to 31"
                    + " letters, digits, +, - and .");
        }
        String scheme = given.toLowerCase(Locale.ROOT);
        if (RESERVED_SCHEMES.contains(scheme) || scheme.startsWith("ms-")) {
            throw PackageException.usage("--url-scheme " + scheme + " belongs to the system or the browser; take one of your own");
        }
        return scheme;
    }

    /**
     * A version text: 1 to 4 numbers of 0-65535 separated by dots, then
     * letters, digits and {@code -+_.~} ("2.3.1-beta"). It is part of the
     * output's file names, and its numbers are the executables' binary
     * version.
     */
    public static String checkVersion(String version) throws PackageException {
        var m = VERSION.matcher(version);
        if (version.length() > 64 || !m.matches()) {
            throw PackageException.usage("--version \"" + visible(version) + "\" is not a version such as 2.3.1 or 2.3.1-beta"
                    + " (1 to 4 numbers, then letters, digits and - + _ . ~)");
        }
        for (String number : numericVersion(version).split("\\.")) {
            if (Integer.parseInt(number) > 65535) throw PackageException.usage("--version \"" + version + "\": each number must be at most 65535");
        }
        return version;
    }

    /** The leading numbers of a checked version text, 1 to 4 of them ("2.3.1" of "2.3.1-beta"). */
    public static String numericVersion(String version) {
        var m = Pattern.compile("^[0-9]{1,5}(\\.[0-9]{1,5}){0,3}").matcher(version);
        if (!m.find()) throw new IllegalArgumentException(version);
        return m.group();
    }

    /** The numbers padded to four, as a version resource and the installer want them. */
    public static String fourPartVersion(String version) {
        StringBuilder out = new StringBuilder(numericVersion(version));
        for (int parts = out.toString().split("\\.").length; parts < 4; parts++) out.append(".0");
        return out.toString();
    }

    /**
     * Checks that an installed path fits: the installation folder below
     * the per-user programs folder of the longest user name, then RELATIVE
     * (a path inside the installation, with backslashes).
     */
    public static void checkInstalledPath(String folder, String relative) throws PackageException {
        int length = INSTALL_ROOT_LENGTH + folder.length() + 1 + relative.length();
        if (length > MAX_INSTALLED_PATH) {
            throw PackageException.usage("the installed path of " + relative + " would be " + length + " characters long"
                    + " (C:\\Users\\<20 characters>\\AppData\\Local\\Programs\\" + folder + "\\...); at most "
                    + MAX_INSTALLED_PATH + " work everywhere: give a shorter --name or --exe-name, or shorter file names");
        }
    }

    /** TEXT for an error message, with control characters shown as \\uXXXX. */
    static String visible(String text) {
        StringBuilder out = new StringBuilder();
        text.codePoints().forEach(c -> {
            if (Character.isISOControl(c)) out.append(String.format(Locale.ROOT, "\\u%04X", c));
            else out.appendCodePoint(c);
        });
        return out.toString();
    }
}
