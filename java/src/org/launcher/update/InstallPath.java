package org.launcher.update;

import java.util.Locale;
import java.util.Set;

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
            "update", "update.journal", "update.backup", "update.lock", "update.outcome",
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
        return null;
    }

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

    /** The form in which Windows compares names: case folded. */
    static String key(String path) {
        return path.toUpperCase(Locale.ROOT).toLowerCase(Locale.ROOT);
    }
}
