package org.launcher.packaging;

import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * The installer: the NSIS script made from the jar's template for one
 * installation, and makensis run on it. The script refers to its files by
 * names relative to its own folder (image\, app.ico), so no path of the
 * build machine is written into it.
 */
public final class Installer {
    private Installer() {}

    /** The registry key of Apps & features for the application. */
    static String uninstallKey(String appId) {
        return "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + appId;
    }

    /** The script for OPTIONS; SIZE_KB is the installation's size, UNINSTFINALIZE a signing line or "". */
    static String script(PackageOptions o, long sizeKb, String uninstFinalize) throws IOException {
        String template;
        try (InputStream in = Installer.class.getResourceAsStream("installer.nsi")) {
            if (in == null) throw new IOException("this jar holds no installer.nsi");
            template = new String(in.readAllBytes(), StandardCharsets.UTF_8);
        }
        String exe = o.exeName() + ".exe";
        Map<String, String> values = new LinkedHashMap<>();
        values.put("NAME", NsisText.inner(o.name()));
        values.put("NAME_CAPTION", NsisText.inner(o.name().replace("&", "&&")));
        values.put("FOLDER", NsisText.inner(o.folderName()));
        values.put("EXE", NsisText.inner(exe));
        values.put("APP_ID", NsisText.inner(o.appId()));
        values.put("UNINSTALL_KEY", NsisText.inner(uninstallKey(o.appId())));
        values.put("ICONS", o.icon() != null ? "Icon \"app.ico\"\nUninstallIcon \"app.ico\"" : "");
        values.put("UNINSTFINALIZE", uninstFinalize);
        values.put("VERSION4", NsisText.inner(Names.fourPartVersion(o.version())));
        values.put("VERSION", NsisText.inner(o.version()));
        values.put("SETUP_DESCRIPTION", NsisText.inner(o.name() + " Setup"));
        StringBuilder keys = new StringBuilder();
        if (o.vendor() != null) keys.append("VIAddVersionKey /LANG=1033 \"CompanyName\" ").append(NsisText.quoted(o.vendor())).append('\n');
        if (o.copyright() != null) keys.append("VIAddVersionKey /LANG=1033 \"LegalCopyright\" ").append(NsisText.quoted(o.copyright())).append('\n');
        values.put("VERSION_KEYS", keys.toString());
        values.put("PUBLISHER", o.vendor() == null ? ""
                : "  WriteRegStr HKCU " + NsisText.quoted(uninstallKey(o.appId())) + " \"Publisher\" " + NsisText.quoted(o.vendor()));
        values.put("SIZE_KB", Long.toString(sizeKb));
        values.put("REGISTER", String.join("\n", register(o)));
        values.put("UNREGISTER", String.join("\n", unregister(o)));
        // One pass over the template: a value is never searched for keys itself.
        return java.util.regex.Pattern.compile("@([A-Z_0-9]+)@").matcher(template).replaceAll(m -> {
            String value = values.get(m.group(1));
            if (value == null) throw new IllegalStateException("the installer template's key " + m.group() + " has no value");
            return java.util.regex.Matcher.quoteReplacement(value);
        });
    }

    /** A quoted NSIS string for TEXT, where $INSTDIR in PARTS stands for the installation folder. */
    private static String withInstdir(String before, String after) {
        String b = NsisText.quoted(before), a = NsisText.quoted(after);
        return b.substring(0, b.length() - 1) + "$INSTDIR" + a.substring(1);
    }

    private static String classes(String key) {
        return NsisText.quoted("Software\\Classes\\" + key);
    }

    /** The command of a file type or URL scheme: "<exe>" "%1". */
    private static String command(String exe) {
        return withInstdir("\"", "\\" + exe + "\" \"%1\"");
    }

    static List<String> register(PackageOptions o) {
        String exe = o.exeName() + ".exe";
        List<String> lines = new ArrayList<>();
        for (PackageOptions.Association a : o.associations()) {
            String progId = o.appId() + "." + a.extension();
            String ext = "." + a.extension();
            lines.add("  WriteRegStr HKCU " + classes(ext) + " \"\" " + NsisText.quoted(progId));
            lines.add("  WriteRegStr HKCU " + classes(ext + "\\OpenWithProgids") + " " + NsisText.quoted(progId) + " \"\"");
            lines.add("  WriteRegStr HKCU " + classes(progId) + " \"\" " + NsisText.quoted(a.description()));
            lines.add("  WriteRegStr HKCU " + classes(progId + "\\DefaultIcon") + " \"\" "
                    + withInstdir("\"", "\\" + exe + "\"," + (o.documentIcon() != null ? 1 : 0)));
            lines.add("  WriteRegStr HKCU " + classes(progId + "\\shell\\open\\command") + " \"\" " + command(exe));
        }
        for (String scheme : o.urlSchemes()) {
            lines.add("  WriteRegStr HKCU " + classes(scheme) + " \"\" " + NsisText.quoted("URL:" + o.name()));
            lines.add("  WriteRegStr HKCU " + classes(scheme) + " \"URL Protocol\" \"\"");
            lines.add("  WriteRegStr HKCU " + classes(scheme + "\\DefaultIcon") + " \"\" " + withInstdir("\"", "\\" + exe + "\",0"));
            lines.add("  WriteRegStr HKCU " + classes(scheme + "\\shell\\open\\command") + " \"\" " + command(exe));
        }
        return lines;
    }

    /** Removes what register wrote; an extension's default is cleared only while it still names this ProgID. */
    static List<String> unregister(PackageOptions o) {
        List<String> lines = new ArrayList<>();
        for (PackageOptions.Association a : o.associations()) {
            String progId = o.appId() + "." + a.extension();
            String ext = "." + a.extension();
            lines.add("  DeleteRegKey HKCU " + classes(progId));
            lines.add("  DeleteRegValue HKCU " + classes(ext + "\\OpenWithProgids") + " " + NsisText.quoted(progId));
            lines.add("  DeleteRegKey /ifempty HKCU " + classes(ext + "\\OpenWithProgids"));
            lines.add("  ReadRegStr $0 HKCU " + classes(ext) + " \"\"");
            lines.add("  StrCpy $1 " + NsisText.quoted(progId));
            lines.add("  ${If} $0 == $1");
            lines.add("    DeleteRegValue HKCU " + classes(ext) + " \"\"");
            lines.add("  ${EndIf}");
            lines.add("  DeleteRegKey /ifempty HKCU " + classes(ext));
        }
        for (String scheme : o.urlSchemes()) lines.add("  DeleteRegKey HKCU " + classes(scheme));
        return lines;
    }

    /**
     * Writes the script into WORK (beside image\ and app.ico) and runs
     * MAKENSIS there; the result is WORK/installer.exe.
     */
    static Path build(Path makensis, Path work, String script) throws PackageException {
        Path nsi = work.resolve("installer.nsi");
        try {
            // A byte-order mark: makensis then reads the script as UTF-8 on every build machine.
            Files.write(nsi, ("\uFEFF" + script).getBytes(StandardCharsets.UTF_8));
        } catch (IOException e) {
            throw PackageException.failed("cannot write " + nsi + ": " + e.getMessage(), e);
        }
        List<String> argv = List.of(makensis.toString(), "-V2", "-WX", "-NOCD", "-INPUTCHARSET", "UTF8", nsi.getFileName().toString());
        try {
            Process p = new ProcessBuilder(argv).directory(work.toFile()).redirectErrorStream(true).start();
            p.getOutputStream().close();
            String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
            int status = p.waitFor();
            if (status != 0) throw PackageException.failed("makensis failed (status " + status + ") on " + nsi + ":\n" + out.strip());
        } catch (IOException e) {
            throw PackageException.failed("cannot run makensis " + makensis + ": " + e.getMessage(), e);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw PackageException.failed("interrupted while makensis ran", e);
        }
        return work.resolve("installer.exe");
    }

    /** makensis: the one given, or the first on PATH; null when there is none. */
    static Path findMakensis(Path given) throws PackageException {
        if (given != null) {
            if (!Files.isExecutable(given)) throw PackageException.usage("--makensis " + given + ": not an executable file");
            return given;
        }
        String path = System.getenv("PATH");
        if (path == null) return null;
        for (String dir : path.split(java.io.File.pathSeparator)) {
            if (dir.isEmpty()) continue;
            for (String name : List.of("makensis", "makensis.exe")) {
                Path candidate = Path.of(dir, name);
                if (Files.isRegularFile(candidate) && Files.isExecutable(candidate)) return candidate;
            }
        }
        return null;
    }

    /** The line shown when no installer is built. */
    static final String NO_MAKENSIS = "no installer: makensis (NSIS 3) was not found on PATH (or give --makensis FILE);"
            + " install it with \"apt-get install nsis\" (Debian, Ubuntu), \"brew install makensis\" (macOS)"
            + " or \"winget install NSIS.NSIS\" (Windows)";
}
