package org.launcher.packaging;

import java.nio.file.Path;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * What {@code package} was asked to do: the command line read into values,
 * each checked by its rule (see {@link Names}). Files are only named here;
 * {@link Packager} reads them.
 */
public record PackageOptions(
        String name, String folderName, String exeName, String appId, String version,
        String vendor, String description, String copyright,
        Path jar, Path lib, List<Path> add,
        Path jdk, Path runtime, List<String> addModules,
        String flags, Path flagsFile, Path icon, Path documentIcon,
        List<Association> associations, List<String> urlSchemes,
        boolean forwardArguments, boolean failureDialog, boolean expandAppdir,
        boolean transactionalUpdate, boolean singleInstance, boolean userFlags, boolean console,
        SignCommand signCommand, String signingKey, String updateBase, Long sequence, int validDays,
        Path previous, Path out, Path makensis, boolean noInstaller, Path brand) {

    /** A file type: its extension (lower case, no dot) and the text Explorer shows for it. */
    public record Association(String extension, String description) {}

    /** One option for --help: its name, its value's name (null for a switch) and what it does, with its default. */
    record Help(String option, String value, String text) {}

    static final List<Help> HELP = List.of(
            new Help("--name", "TEXT", "the application's display name (required)"),
            new Help("--exe-name", "NAME", "the executable's name without .exe (default: --name without the characters Windows forbids in file names, and %)"),
            new Help("--app-id", "ID", "AppUserModelID, uninstall key, ProgID prefix and the update manifest's app id, e.g. com.example.myapp (required)"),
            new Help("--version", "TEXT", "the version, e.g. 2.3.1 or 2.3.1-beta (required)"),
            new Help("--vendor", "TEXT", "the publisher, in the version resource and Apps & features (default: none)"),
            new Help("--description", "TEXT", "the file description (default: --name)"),
            new Help("--copyright", "TEXT", "the copyright notice (default: none)"),
            new Help("--jar", "FILE", "the application's jar, installed as app.jar (required)"),
            new Help("--lib", "DIR", "copied to lib\\ (default: none)"),
            new Help("--add", "DIR", "its contents copied to the installation's top; repeatable (default: none)"),
            new Help("--jdk", "DIR", "an unpacked Windows x64 JDK: its jmods are linked into runtime\\ with jlink (this or --runtime)"),
            new Help("--add-modules", "M,M", "the modules to link (default: what jdeps finds the jars need)"),
            new Help("--runtime", "DIR", "a ready Windows runtime image, copied to runtime\\ (this or --jdk)"),
            new Help("--flags", "TEXT", "runtime options, written to flags.txt, one line (default: no flags.txt)"),
            new Help("--flags-file", "FILE", "copied to flags.txt as it is (default: no flags.txt)"),
            new Help("--icon", "FILE.ico", "the application's icon (default: the launcher's)"),
            new Help("--document-icon", "FILE.ico", "the documents' icon (default: none)"),
            new Help("--associate", "EXT[=DESCRIPTION]", "registers a file type; repeatable; implies --forward-arguments (default: none)"),
            new Help("--url-scheme", "SCHEME", "registers a URL protocol; repeatable; implies --forward-arguments (default: none)"),
            new Help("--forward-arguments", null, "launcher option forward-arguments (default: off)"),
            new Help("--failure-dialog", null, "launcher option failure-dialog (default: off)"),
            new Help("--expand-appdir", null, "launcher option expand-appdir (default: off)"),
            new Help("--transactional-update", null, "launcher option transactional-update (default: off)"),
            new Help("--single-instance", null, "launcher option single-instance (default: off)"),
            new Help("--user-flags", null, "launcher option user-flags (default: off)"),
            new Help("--console", null, "also ship <exe>-console.exe, the console variant (default: off)"),
            new Help("--sign-command", "\"CMD {}\"", "run on every executable before it is packed, {} the file ({out}: a new file that replaces it); no shell (default: none)"),
            new Help("--signing-key", "FILE|-", "the update release's private key, - for standard input (default: no update release)"),
            new Help("--update-base", "URL", "where the release's files are uploaded (required with --signing-key)"),
            new Help("--sequence", "N", "the release's sequence number, growing with each release (required with --signing-key)"),
            new Help("--valid-days", "N", "days the signed manifest stays valid (default: 90)"),
            new Help("--previous", "MANIFEST", "the last release's manifest: what it had and this one has not is removed (default: none)"),
            new Help("--out", "DIR", "where the results go (required)"),
            new Help("--makensis", "FILE", "NSIS's makensis (default: makensis on PATH; without it no installer)"),
            new Help("--no-installer", null, "build no installer even where makensis is found (default: off)"),
            new Help("--brand", "FILE", "the branding tool to run (default: the one in this jar for Linux x86-64 and Windows x64)"));

    /** Reads the arguments after "package". */
    static PackageOptions parse(List<String> args) throws PackageException {
        Map<String, List<String>> given = new LinkedHashMap<>();
        Map<String, Help> known = new LinkedHashMap<>();
        for (Help h : HELP) known.put(h.option(), h);
        for (int i = 0; i < args.size(); i++) {
            String arg = args.get(i);
            String value = null;
            int eq = arg.indexOf('=');
            if (arg.startsWith("--") && eq > 0) {
                value = arg.substring(eq + 1);
                arg = arg.substring(0, eq);
            }
            Help h = known.get(arg);
            if (h == null) throw PackageException.usage("unknown option " + arg + " (see --help)");
            if (h.value() == null) {
                if (value != null) throw PackageException.usage(arg + " takes no value");
                value = "";
            } else if (value == null) {
                if (++i >= args.size()) throw PackageException.usage(arg + " needs a value: " + arg + " " + h.value());
                value = args.get(i);
            }
            List<String> values = given.computeIfAbsent(arg, k -> new ArrayList<>());
            boolean repeatable = arg.equals("--add") || arg.equals("--associate") || arg.equals("--url-scheme");
            if (!values.isEmpty() && !repeatable) throw PackageException.usage(arg + " is given twice");
            values.add(value);
        }
        return new Reader(given).read();
    }

    /** Turns the raw values into checked ones. */
    private static final class Reader {
        private final Map<String, List<String>> given;

        Reader(Map<String, List<String>> given) {
            this.given = given;
        }

        String one(String option) {
            List<String> v = given.get(option);
            return v == null ? null : v.get(0);
        }

        String required(String option) throws PackageException {
            String v = one(option);
            if (v == null) throw PackageException.usage(option + " must be given (see --help)");
            return v;
        }

        boolean on(String option) {
            return given.containsKey(option);
        }

        List<String> all(String option) {
            return given.getOrDefault(option, List.of());
        }

        Path path(String option) throws PackageException {
            String v = one(option);
            if (v == null) return null;
            if (v.isEmpty()) throw PackageException.usage(option + " needs a file name");
            return Path.of(v).toAbsolutePath().normalize();
        }

        String text(String option) throws PackageException {
            String v = one(option);
            return v == null ? null : Names.checkText(option, v);
        }

        PackageOptions read() throws PackageException {
            String name = Names.checkText("--name", required("--name"));
            String folder = Names.checkFileName("--name", Names.fileName(name));
            String exe = one("--exe-name") != null ? Names.checkFileName("--exe-name", one("--exe-name")) : folder;
            if (exe.toLowerCase(java.util.Locale.ROOT).endsWith(".exe")) {
                throw PackageException.usage("--exe-name \"" + exe + "\": give the name without .exe");
            }
            String appId = Names.checkAppId(required("--app-id"));
            String version = Names.checkVersion(required("--version"));
            Path jar = path("--jar");
            if (jar == null) throw PackageException.usage("--jar must be given (see --help)");
            Path jdk = path("--jdk");
            Path runtime = path("--runtime");
            if ((jdk == null) == (runtime == null)) throw PackageException.usage("give either --jdk DIR or --runtime DIR");
            List<String> modules = modules(jdk != null);
            String flags = one("--flags");
            if (flags != null && on("--flags-file")) throw PackageException.usage("give --flags or --flags-file, not both");
            if (flags != null && !flags.matches("[\\x20-\\x7E]*")) {
                throw PackageException.usage("--flags holds a line break or a character outside ASCII; java.exe reads flags.txt in"
                        + " the system's ANSI code page: write such flags with --flags-file, in that code page");
            }
            List<Association> associations = associations(name);
            List<String> schemes = schemes();
            SignCommand sign = one("--sign-command") == null ? null : SignCommand.parse(one("--sign-command"));
            String key = one("--signing-key");
            if (key == null) checkNoRelease();
            Long sequence = key == null ? null : checkRelease();
            int validDays = one("--valid-days") == null ? 90 : (int) Math.min(Integer.MAX_VALUE, number("--valid-days", one("--valid-days")));
            if (validDays < 1) throw PackageException.usage("--valid-days must be at least 1");
            boolean documents = !associations.isEmpty() || !schemes.isEmpty();
            Path out = path("--out");
            if (out == null) throw PackageException.usage("--out must be given (see --help)");
            List<Path> add = new ArrayList<>();
            for (String a : all("--add")) add.add(Path.of(a).toAbsolutePath().normalize());
            return new PackageOptions(name, folder, exe, appId, version,
                    text("--vendor"), one("--description") != null ? text("--description") : name, text("--copyright"),
                    jar, path("--lib"), add, jdk, runtime, modules, flags, path("--flags-file"),
                    path("--icon"), path("--document-icon"), associations, schemes,
                    on("--forward-arguments") || documents, on("--failure-dialog"), on("--expand-appdir"),
                    on("--transactional-update"), on("--single-instance"), on("--user-flags"), on("--console"),
                    sign, key, one("--update-base"), sequence, validDays, path("--previous"), out, path("--makensis"), on("--no-installer"), path("--brand"));
        }

        List<String> modules(boolean linking) throws PackageException {
            List<String> modules = new ArrayList<>();
            if (one("--add-modules") == null) return modules;
            if (!linking) throw PackageException.usage("--add-modules goes with --jdk");
            for (String m : one("--add-modules").split(",")) {
                if (!m.matches("[A-Za-z][A-Za-z0-9_]*(\\.[A-Za-z][A-Za-z0-9_]*)*")) {
                    throw PackageException.usage("--add-modules: \"" + m + "\" is no module name");
                }
                modules.add(m);
            }
            return modules;
        }

        /** The file types; a type without =DESCRIPTION is "NAME document (.EXT)". */
        List<Association> associations(String name) throws PackageException {
            List<Association> associations = new ArrayList<>();
            for (String a : all("--associate")) {
                int eq = a.indexOf('=');
                String ext = Names.extension(eq < 0 ? a : a.substring(0, eq));
                String text = eq < 0 ? name + " document (." + ext + ")" : Names.checkText("--associate " + ext, a.substring(eq + 1));
                if (associations.stream().anyMatch(x -> x.extension().equals(ext))) {
                    throw PackageException.usage("--associate " + ext + " is given twice");
                }
                associations.add(new Association(ext, text));
            }
            return associations;
        }

        List<String> schemes() throws PackageException {
            List<String> schemes = new ArrayList<>();
            for (String s : all("--url-scheme")) {
                String scheme = Names.scheme(s);
                if (schemes.contains(scheme)) throw PackageException.usage("--url-scheme " + scheme + " is given twice");
                schemes.add(scheme);
            }
            return schemes;
        }

        /** With --signing-key: --update-base must be an http(s) URL; returns --sequence. */
        long checkRelease() throws PackageException {
            String base = one("--update-base");
            if (base == null) throw PackageException.usage("--signing-key needs --update-base URL");
            try {
                java.net.URI uri = new java.net.URI(base);
                if (!"https".equalsIgnoreCase(uri.getScheme()) && !"http".equalsIgnoreCase(uri.getScheme())) {
                    throw PackageException.usage("--update-base \"" + base + "\" is not an http(s) URL");
                }
            } catch (java.net.URISyntaxException e) {
                throw PackageException.usage("--update-base \"" + base + "\" is no URL: " + e.getReason());
            }
            return number("--sequence", required("--sequence"));
        }

        /** Without --signing-key, no option of the update release. */
        void checkNoRelease() throws PackageException {
            for (String o : List.of("--update-base", "--sequence", "--valid-days", "--previous")) {
                if (on(o)) throw PackageException.usage(o + " belongs to the update release: give --signing-key too");
            }
        }

        long number(String option, String text) throws PackageException {
            try {
                long n = Long.parseLong(text);
                if (n < 0) throw new NumberFormatException();
                return n;
            } catch (NumberFormatException e) {
                throw PackageException.usage(option + " takes a whole number of 0 or more, not \"" + text + "\"");
            }
        }
    }

    /** The help text: every option, its value and its default. */
    static String helpText() {
        StringBuilder out = new StringBuilder("usage: java -jar launcher-package.jar package [options]\n"
                + "Writes into --out: <Name>\\ (the installation), <Name>-<version>-windows-x64.zip,\n"
                + "<Name>-<version>-setup.exe (with makensis) and, with --signing-key, update\\.\n\n");
        for (Help h : HELP) {
            String head = "  " + h.option() + (h.value() == null ? "" : " " + h.value());
            out.append(head);
            out.append(head.length() < 30 ? " ".repeat(30 - head.length()) : "\n" + " ".repeat(30));
            out.append(h.text()).append('\n');
        }
        return out.append("  --help                      this text\n").toString();
    }
}
