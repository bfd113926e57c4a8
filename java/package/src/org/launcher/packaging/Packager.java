package org.launcher.packaging;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.FileVisitResult;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.SimpleFileVisitor;
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.BasicFileAttributes;
import java.time.Instant;
import java.time.LocalDateTime;
import java.time.ZoneOffset;
import java.time.temporal.ChronoUnit;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.Set;
import java.util.stream.Stream;

/**
 * Makes everything {@code package} writes: the installation, its zip, the
 * installer and the update release. All of it is made in a temporary
 * folder inside --out and only renamed into place once every step has
 * succeeded, so a failure leaves --out as it was.
 */
public final class Packager {
    /** Names in the installation's top that belong to the launcher, the update library or the installer. */
    private static final Set<String> RESERVED = Set.of("app.jar", "flags.txt", "runtime", "lib", "uninstall.exe",
            "update", "update.partial", "update.stale", "update.journal", "update.journal.new", "update.backup",
            "update.lock", "update.outcome", "update-manifest.txt");

    private final PackageOptions o;
    private final PrintStream log;
    /** False only for the benchmark, which links the build machine's own (non-Windows) jmods. */
    private final boolean windowsRuntime;

    private Packager(PackageOptions options, PrintStream log, boolean windowsRuntime) {
        this.o = options;
        this.log = log;
        this.windowsRuntime = windowsRuntime;
    }

    /** The names of what a run writes into --out. */
    public record Outputs(String installation, String zip, String setup, String update) {
        static Outputs of(PackageOptions o) {
            String base = o.folderName() + "-" + o.version();
            return new Outputs(o.folderName(), base + "-windows-x64.zip", base + "-setup.exe", "update");
        }
    }

    /** Packages as OPTIONS say, telling LOG what it made. */
    public static void run(PackageOptions options, PrintStream log) throws PackageException {
        new Packager(options, log, true).run();
    }

    /** As run, but accepting a runtime for another OS: the benchmark's fair comparison on a Linux build machine. */
    static void runForBenchmark(List<String> args, PrintStream log) throws PackageException {
        new Packager(PackageOptions.parse(args), log, false).run();
    }

    private void run() throws PackageException {
        checkInputs();
        Path makensis = o.noInstaller() ? null : Installer.findMakensis(o.makensis());
        Outputs names = Outputs.of(o);
        Path work;
        boolean madeOut = !Files.exists(o.out());
        try {
            Files.createDirectories(o.out());
            work = Files.createTempDirectory(o.out(), ".launcher-package-");
        } catch (IOException e) {
            throw PackageException.failed("--out " + o.out() + ": cannot create a folder in it: " + describe(e), e);
        }
        boolean done = false;
        try {
            Path image = work.resolve("image");
            Files.createDirectory(image);
            Launchers launchers = Launchers.prepare(work.resolve("tools"), o.brand());
            brandLaunchers(launchers, work.resolve("tools"), image);
            copyApplication(image);
            addRuntime(image);
            if (o.signCommand() != null) {
                for (Path exe : executables(image)) o.signCommand().sign(exe);
            }
            long bytes = checkTree(image);
            if (o.signingKey() != null) publishUpdate(image, work.resolve("update"));
            Path zip = work.resolve(names.zip());
            ReproducibleZip.write(image, o.folderName(), zipTime(), zip);
            Path setup = null;
            if (makensis != null) {
                setup = buildInstaller(makensis, work, (bytes + 1023) / 1024);
            } else if (!o.noInstaller()) {
                log.println(Installer.NO_MAKENSIS);
            }
            place(work, image, names.installation());
            place(work, zip, names.zip());
            place(work, setup, names.setup());
            place(work, o.signingKey() != null ? work.resolve("update") : null, names.update());
            log.println("packaged " + o.name() + " " + o.version() + " into " + o.out() + ": " + names.installation() + "\\, "
                    + names.zip() + (setup != null ? ", " + names.setup() : "") + (o.signingKey() != null ? ", update\\" : ""));
            done = true;
        } catch (IOException e) {
            throw PackageException.failed(describe(e), e);
        } finally {
            deleteTree(work);
            // An --out that this run created goes again when the run failed.
            if (!done && madeOut) deleteTree(o.out());
        }
    }

    /** Every input named by the options must be there, as the kind of file it must be. */
    private void checkInputs() throws PackageException {
        requireFile("--jar", o.jar());
        if (o.lib() != null) requireDirectory("--lib", o.lib());
        for (Path a : o.add()) requireDirectory("--add", a);
        if (o.jdk() != null) requireDirectory("--jdk", o.jdk());
        if (o.runtime() != null) {
            requireDirectory("--runtime", o.runtime());
            Runtimes.checkWindowsImage("--runtime", o.runtime());
        }
        if (o.flagsFile() != null) requireFile("--flags-file", o.flagsFile());
        if (o.icon() != null) requireFile("--icon", o.icon());
        if (o.documentIcon() != null) requireFile("--document-icon", o.documentIcon());
        if (o.previous() != null) requireFile("--previous", o.previous());
        if (o.signingKey() != null && !o.signingKey().equals("-")) requireFile("--signing-key", Path.of(o.signingKey()));
        if (Files.exists(o.out()) && !Files.isDirectory(o.out())) throw PackageException.usage("--out " + o.out() + ": not a folder");
        // The copies would take in the work folder inside --out, and earlier results.
        List<String[]> inputs = new ArrayList<>();
        if (o.lib() != null) inputs.add(new String[] {"--lib", o.lib().toString()});
        for (Path a : o.add()) inputs.add(new String[] {"--add", a.toString()});
        if (o.runtime() != null) inputs.add(new String[] {"--runtime", o.runtime().toString()});
        for (String[] input : inputs) {
            if (o.out().startsWith(Path.of(input[1]))) {
                throw PackageException.usage("--out " + o.out() + " lies inside " + input[0] + " " + input[1] + "; choose a folder outside it");
            }
        }
    }

    private static void requireFile(String option, Path file) throws PackageException {
        if (!Files.isRegularFile(file)) {
            throw PackageException.usage(option + " " + file + ": " + (Files.exists(file) ? "not a file" : "no such file"));
        }
    }

    private static void requireDirectory(String option, Path dir) throws PackageException {
        if (!Files.isDirectory(dir)) {
            throw PackageException.usage(option + " " + dir + ": " + (Files.exists(dir) ? "not a folder" : "no such folder"));
        }
    }

    /** The branded launcher (and its console variant) in the installation's top. */
    private void brandLaunchers(Launchers launchers, Path tools, Path image) throws PackageException {
        List<String> args = new ArrayList<>(List.of("--version", Names.numericVersion(o.version()),
                "--product-version", o.version(), "--product-name", o.name(), "--description", o.description()));
        if (o.vendor() != null) args.addAll(List.of("--company", o.vendor()));
        if (o.copyright() != null) args.addAll(List.of("--copyright", o.copyright()));
        if (o.icon() != null) args.addAll(List.of("--icon", o.icon().toString()));
        if (o.documentIcon() != null) args.addAll(List.of("--document-icon", o.documentIcon().toString()));
        if (o.forwardArguments()) args.add("--forward-arguments");
        if (o.failureDialog()) args.add("--failure-dialog");
        if (o.expandAppdir()) args.add("--expand-appdir");
        if (o.transactionalUpdate()) args.add("--transactional-update");
        requireOption(launchers, true, "--app-id", args);
        args.add(o.appId());
        requireOption(launchers, o.userFlags(), "--user-flags", args);
        requireOption(launchers, o.singleInstance(), "--single-instance", args);
        launchers.brand(args, Launchers.launcher("launcher.exe", tools), image.resolve(o.exeName() + ".exe"));
        if (o.console()) {
            launchers.brand(args, Launchers.launcher("launcher-console.exe", tools), image.resolve(o.exeName() + "-console.exe"));
        }
    }

    private static void requireOption(Launchers launchers, boolean wanted, String flag, List<String> args) throws PackageException {
        if (!wanted) return;
        if (!launchers.supports(flag)) {
            throw PackageException.usage(flag + ": the launcher of this release has no such option (its branding tool"
                    + " does not offer " + flag + ")");
        }
        args.add(flag);
    }

    /** app.jar, lib\, flags.txt and the --add folders' contents. */
    private void copyApplication(Path image) throws PackageException, IOException {
        Files.copy(o.jar(), image.resolve("app.jar"));
        if (o.lib() != null) copyTree("--lib", o.lib(), image.resolve("lib"));
        if (o.flags() != null) Files.writeString(image.resolve("flags.txt"), o.flags(), StandardCharsets.US_ASCII);
        if (o.flagsFile() != null) Files.copy(o.flagsFile(), image.resolve("flags.txt"));
        for (Path add : o.add()) {
            try (Stream<Path> top = Files.list(add)) {
                for (Path p : (Iterable<Path>) top.sorted()::iterator) {
                    String name = p.getFileName().toString();
                    String key = name.toLowerCase(Locale.ROOT);
                    boolean launcher = key.equals((o.exeName() + ".exe").toLowerCase(Locale.ROOT))
                            || key.equals((o.exeName() + "-console.exe").toLowerCase(Locale.ROOT));
                    if (RESERVED.contains(key) || launcher || key.startsWith("update.") || Files.exists(image.resolve(name))) {
                        throw PackageException.usage("--add " + add + ": " + name + " is a name of the installation's own"
                                + " (the launcher, app.jar, lib, runtime, flags.txt, uninstall.exe and the update files) or given twice");
                    }
                    copyTree("--add", p, image.resolve(name));
                }
            }
        }
    }

    /** runtime\: linked from --jdk, or copied from --runtime; a Windows runtime either way. */
    private void addRuntime(Path image) throws PackageException, IOException {
        Path runtime = image.resolve("runtime");
        if (o.runtime() != null) {
            copyTree("--runtime", o.runtime(), runtime);
            return;
        }
        List<String> modules = o.addModules();
        if (modules.isEmpty()) {
            List<Path> jars = new ArrayList<>(List.of(image.resolve("app.jar")));
            if (o.lib() != null) {
                try (Stream<Path> walk = Files.walk(image.resolve("lib"))) {
                    walk.filter(p -> p.toString().endsWith(".jar")).sorted().forEach(jars::add);
                }
            }
            modules = Runtimes.modulesOf(jars, Runtimes.feature(Runtimes.jdkVersion(o.jdk())));
            log.println("modules (jdeps): " + String.join(",", modules));
        }
        Runtimes.link(o.jdk(), modules, runtime);
        if (windowsRuntime) Runtimes.checkWindowsImage("--jdk", runtime);
    }

    /** The installation's executables, which --sign-command signs. */
    private List<Path> executables(Path image) {
        List<Path> exes = new ArrayList<>(List.of(image.resolve(o.exeName() + ".exe")));
        if (o.console()) exes.add(image.resolve(o.exeName() + "-console.exe"));
        return exes;
    }

    /**
     * Checks every installed path against the length rule and refuses
     * links; returns the installation's size in bytes.
     */
    private long checkTree(Path image) throws PackageException, IOException {
        long total = 0;
        try (Stream<Path> walk = Files.walk(image)) {
            for (Path p : (Iterable<Path>) walk::iterator) {
                if (p.equals(image)) continue;
                Names.checkInstalledPath(o.folderName(), image.relativize(p).toString().replace('/', '\\'));
                if (Files.isRegularFile(p, LinkOption.NOFOLLOW_LINKS)) total += Files.size(p);
            }
        }
        // uninstall.exe, which the installer writes, is installed too.
        Names.checkInstalledPath(o.folderName(), "uninstall.exe");
        return total;
    }

    /**
     * The update release: the installation's files at their paths, and
     * the signed manifest beside them, written by the update library's
     * publisher; the manifest is also the installation's
     * update-manifest.txt, which tells the library what is installed.
     */
    private void publishUpdate(Path image, Path update) throws PackageException, IOException {
        copyTree("update", image, update);
        List<String> args = new ArrayList<>(List.of("manifest", "--key", o.signingKey(), "--app", o.appId(),
                "--version", o.version(), "--sequence", Long.toString(o.sequence()), "--base", o.updateBase()));
        String epoch = System.getenv("SOURCE_DATE_EPOCH");
        if (epoch != null && epoch.matches("[0-9]{1,12}")) {
            // A reproducible build dates its manifest from the sources, not from the clock.
            args.addAll(List.of("--expires", Instant.ofEpochSecond(Long.parseLong(epoch)).plus(o.validDays(), ChronoUnit.DAYS).toString()));
        } else {
            args.addAll(List.of("--valid-days", Integer.toString(o.validDays())));
        }
        if (o.previous() != null) args.addAll(List.of("--previous", o.previous().toString()));
        Path manifest = update.resolve("update-manifest.txt");
        args.addAll(List.of(update.toString(), manifest.toString()));
        ByteArrayOutputStream out = new ByteArrayOutputStream(), err = new ByteArrayOutputStream();
        int status;
        try (PrintStream pOut = new PrintStream(out, true, StandardCharsets.UTF_8);
                PrintStream pErr = new PrintStream(err, true, StandardCharsets.UTF_8)) {
            status = org.launcher.update.Publish.run(args.toArray(String[]::new), pOut, pErr);
        }
        if (status != 0) {
            throw PackageException.failed("the update release (--signing-key, --update-base, --sequence, --previous): "
                    + err.toString(StandardCharsets.UTF_8).strip());
        }
        Files.copy(manifest, image.resolve("update-manifest.txt"));
    }

    /** The zip's time stamp: SOURCE_DATE_EPOCH (UTC) when set, else 1980-01-01 00:00. */
    static LocalDateTime zipTime() {
        String epoch = System.getenv("SOURCE_DATE_EPOCH");
        long seconds = epoch != null && epoch.matches("[0-9]{1,12}") ? Math.max(315532800L, Long.parseLong(epoch)) : 315532800L;
        return LocalDateTime.ofEpochSecond(seconds, 0, ZoneOffset.UTC);
    }

    private Path buildInstaller(Path makensis, Path work, long sizeKb) throws PackageException, IOException {
        if (o.icon() != null) Files.copy(o.icon(), work.resolve("app.ico"));
        String finalize = "";
        if (o.signCommand() != null) finalize = SignHook.uninstFinalizeLine(work, o.signCommand());
        Path setup = Installer.build(makensis, work, Installer.script(o, sizeKb, finalize));
        if (o.signCommand() != null) o.signCommand().sign(setup);
        Path named = work.resolve(Outputs.of(o).setup());
        Files.move(setup, named);
        return named;
    }

    /**
     * Puts MADE (or nothing, when null) at NAME in --out: an earlier
     * result of that name is moved into WORK first (and deleted with it),
     * then MADE is renamed into its place.
     */
    private void place(Path work, Path made, String name) throws IOException {
        Path target = o.out().resolve(name);
        if (Files.exists(target, LinkOption.NOFOLLOW_LINKS)) Files.move(target, work.resolve("old-" + name));
        if (made != null) Files.move(made, target, StandardCopyOption.ATOMIC_MOVE);
    }

    /** Copies the tree at FROM to TO (which must not exist); a link is refused, naming OPTION. */
    static void copyTree(String option, Path from, Path to) throws IOException, PackageException {
        if (Files.isSymbolicLink(from)) throw PackageException.usage(option + " " + from + ": a link; give the files it names");
        if (!Files.isDirectory(from)) {
            Files.copy(from, to);
            return;
        }
        List<Path> links = new ArrayList<>();
        Files.walkFileTree(from, new SimpleFileVisitor<>() {
            @Override
            public FileVisitResult preVisitDirectory(Path dir, BasicFileAttributes attrs) throws IOException {
                Files.createDirectories(to.resolve(from.relativize(dir).toString()));
                return FileVisitResult.CONTINUE;
            }

            @Override
            public FileVisitResult visitFile(Path file, BasicFileAttributes attrs) throws IOException {
                if (attrs.isSymbolicLink() || attrs.isOther()) {
                    links.add(file);
                    return FileVisitResult.TERMINATE;
                }
                Files.copy(file, to.resolve(from.relativize(file).toString()));
                return FileVisitResult.CONTINUE;
            }
        });
        if (!links.isEmpty()) throw PackageException.usage(option + " " + links.get(0) + ": a link or device; give the files it names");
    }

    static void deleteTree(Path root) {
        if (!Files.exists(root, LinkOption.NOFOLLOW_LINKS)) return;
        try (Stream<Path> walk = Files.walk(root)) {
            for (Path p : (Iterable<Path>) walk.sorted(java.util.Comparator.reverseOrder())::iterator) Files.deleteIfExists(p);
        } catch (IOException e) {
            System.err.println("launcher-package: warning: cannot remove " + root + ": " + e.getMessage());
        }
    }

    /** An I/O failure as a line: the file(s) and the reason. */
    static String describe(IOException e) {
        if (e instanceof java.nio.file.FileSystemException f) {
            String reason = f.getReason() != null ? f.getReason()
                    : e instanceof java.nio.file.NoSuchFileException ? "no such file"
                    : e instanceof java.nio.file.FileAlreadyExistsException ? "already exists"
                    : e instanceof java.nio.file.AccessDeniedException ? "access denied" : e.getClass().getSimpleName();
            return f.getFile() + (f.getOtherFile() != null ? " -> " + f.getOtherFile() : "") + ": " + reason;
        }
        return e.getMessage();
    }
}
