package org.launcher.update;

import java.util.Locale;
import java.util.Set;
import java.util.regex.Pattern;

/**
 * The rules for a path that a manifest or a removal list names inside the
 * installation: relative, '/'-separated, and meaning the same file on every
 * Windows volume. Anything that could reach outside the installation, name
 * a device or a stream, or alias another name is refused.
 */
final class InstallPath {
    private InstallPath() {}

    /** First components that belong to the launcher or to this library. */
    static final Set<String> RESERVED_TOP = Set.of(
            "update", "update.journal", "update.backup", "update.lock", "update.outcome", "update.probation",
            "update.confirmed",
            Staging.PARTIAL_NAME, Staging.STALE_NAME, Installation.MANIFEST_NAME,
            // The names that the staging directory itself uses for its own files.
            Staging.SEAL_NAME, Staging.REMOVE_NAME, Staging.DOWNLOADS_NAME);

    private static final Set<String> DEVICES = Set.of(
            "CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$",
            "COM0", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9",
            "COM\u00b9", "COM\u00b2", "COM\u00b3",
            "LPT0", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9",
            "LPT\u00b9", "LPT\u00b2", "LPT\u00b3");

    /**
     * Returns why {@code path} is unacceptable, or null when it is a plain
     * relative path below the installation.
     */
    static String problem(String path) {
        if (path.isEmpty()) return "empty path";
        if (path.indexOf('\\') >= 0) return "a backslash; paths are separated by '/'";
        if (path.startsWith("/")) return "an absolute path";
        if (path.indexOf(':') >= 0) {
            return path.length() >= 2 && path.charAt(1) == ':' ? "a drive path" : "a ':' (a stream or a drive)";
        }
        String[] parts = path.split("/", -1);
        for (String part : parts) {
            String why = componentProblem(part);
            if (why != null) return why;
        }
        if (RESERVED_TOP.contains(key(parts[0]))) return "\"" + parts[0] + "\" belongs to the launcher's update machinery";
        // The file system may have given a control file a short name such as "UPDATE~1.JOU" (or, after
        // many names alike, "UP3F2A~1.BAC"), which reaches the long-named file: the launcher refuses them all.
        if (parts[0].length() >= 2 && key(parts[0]).startsWith("up") && parts[0].indexOf('~') >= 0) {
            return "\"" + parts[0] + "\" may be the short name of one of the launcher's update files";
        }
        // Below the top too: "update.partial/DOWNLO~1/x.jar" would reach ".downloads", and "lib/EXTRA~1.JAR"
        // another file of the release than the one it names. A real name of that shape gains nothing.
        for (String part : parts) {
            if (SHORT_NAME.matcher(part).matches()) return "\"" + part + "\" has the shape of a short (8.3) name, which aliases a long one";
        }
        return null;
    }

    /**
     * The shape of an 8.3 alias: at most eight units before an optional
     * extension of one to three, the first part ending in '~' and digits
     * ("DOWNLO~1", "UP3F2A~1.BAC", "PROGR~12").
     */
    private static final Pattern SHORT_NAME = Pattern.compile("(?=[^.]{1,8}(?:\\.|$))[^.]*~[0-9]+(?:\\.[^.]{1,3})?");

    private static String componentProblem(String part) {
        if (part.isEmpty()) return "an empty component";
        if (part.equals(".") || part.equals("..")) return "a \"" + part + "\" component";
        for (int i = 0; i < part.length(); i++) {
            char c = part.charAt(i);
            if (c < 0x20 || c == 0x7f) return "a control character";
            if ("<>\"|?*".indexOf(c) >= 0) return "the character '" + c + "', which Windows refuses in names";
        }
        // Windows drops trailing dots and spaces, so "a.jar." would be "a.jar".
        char last = part.charAt(part.length() - 1);
        if (last == '.' || last == ' ') return "a name ending in '" + last + "', which Windows strips";
        if (part.length() > 255) return "a name longer than 255 UTF-16 units";
        // A device name is one with or without an extension ("NUL", "nul.txt").
        int dot = part.indexOf('.');
        String stem = (dot < 0 ? part : part.substring(0, dot)).stripTrailing().toUpperCase(Locale.ROOT);
        if (DEVICES.contains(stem)) return "the device name " + stem;
        return null;
    }

    /**
     * A coarse case fold (Java's full mappings: "ß" is "SS", the Kelvin sign
     * is "k"), which puts together more names than NTFS does. It only refuses
     * names that might be one file twice; where two names must be the same
     * file, {@link #sameFileKey} decides.
     */
    static String key(String path) {
        return path.toUpperCase(Locale.ROOT).toLowerCase(Locale.ROOT);
    }

    /**
     * The key under which two paths name the same file as the launcher
     * compares them (its removal list and plan): each UTF-16 unit upper-cased
     * alone, as NTFS's upcase table does, for ASCII, Latin-1, Latin
     * Extended-A, Greek, Cyrillic and fullwidth Latin; every other unit is
     * kept. Names the launcher would hold apart are never put together here,
     * so what is dropped or kept by this key is what NTFS sees.
     */
    static String sameFileKey(String path) {
        char[] units = path.toCharArray();
        for (int i = 0; i < units.length; i++) units[i] = upcaseUnit(units[i]);
        return new String(units);
    }

    private static char upcaseUnit(char c) {
        if (c < 0x80) return c >= 'a' && c <= 'z' ? (char) (c - 0x20) : c;
        // Latin-1: à-þ but ÷; ÿ becomes Ÿ.
        if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return (char) (c - 0x20);
        if (c == 0xFF) return (char) 0x178;
        // Latin Extended-A: the capital on the even unit up to U+0137 and from
        // U+014A, on the odd one between. Dotless i, kra, ŉ and long s stay.
        if (c >= 0x100 && c <= 0x12F || c >= 0x132 && c <= 0x137 || c >= 0x14A && c <= 0x177) return (char) (c & ~1);
        if (c >= 0x139 && c <= 0x148 || c >= 0x179 && c <= 0x17E) return (char) (c % 2 == 0 ? c - 1 : c);
        // Greek: α-ω (final sigma as sigma) and the accented small vowels.
        if (c == 0x3C2) return (char) 0x3A3;
        if (c >= 0x3B1 && c <= 0x3CB) return (char) (c - 0x20);
        if (c == 0x3AC) return (char) 0x386;
        if (c >= 0x3AD && c <= 0x3AF) return (char) (c - 0x25);
        if (c == 0x3CC) return (char) 0x38C;
        if (c == 0x3CD || c == 0x3CE) return (char) (c - 0x3F);
        // Cyrillic: а-я and ѐ-џ.
        if (c >= 0x430 && c <= 0x44F) return (char) (c - 0x20);
        if (c >= 0x450 && c <= 0x45F) return (char) (c - 0x50);
        // Fullwidth Latin small letters.
        if (c >= 0xFF41 && c <= 0xFF5A) return (char) (c - 0x20);
        return c;
    }
}
