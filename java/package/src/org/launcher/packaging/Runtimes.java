package org.launcher.packaging;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Properties;
import java.util.spi.ToolProvider;

/**
 * The installation's Java runtime: linked with jlink from a Windows JDK's
 * jmods, or a ready image, and checked to be a Windows one. jlink and
 * jdeps run in this process, through {@link ToolProvider}, from the JDK
 * that runs the tool; jlink links a target of its own feature release
 * only, so that is checked first.
 */
public final class Runtimes {
    private Runtimes() {}

    /** What every Windows runtime image holds, below its top. */
    static final List<String> REQUIRED = List.of("bin/java.exe", "bin/server/jvm.dll");

    /** Fails, naming the first missing file, unless IMAGE looks like a Windows x64 runtime. */
    public static void checkWindowsImage(String option, Path image) throws PackageException {
        for (String file : REQUIRED) {
            if (!Files.isRegularFile(image.resolve(file))) {
                throw PackageException.failed(option + " " + image + ": not a Windows runtime: it has no "
                        + file.replace('/', '\\'));
            }
        }
    }

    /** The modules the jars need, as jdeps finds them (java.base at the least). */
    public static List<String> modulesOf(List<Path> jars, int release) throws PackageException {
        List<String> args = new ArrayList<>(List.of("--print-module-deps", "--ignore-missing-deps",
                "--multi-release", Integer.toString(release)));
        for (Path jar : jars) args.add(jar.toString());
        String out = run("jdeps", args, "--jdk (jdeps over the jars)").strip();
        String last = out.lines().reduce((a, b) -> b).orElse("");
        List<String> modules = new ArrayList<>();
        for (String m : last.split(",")) if (!m.isBlank()) modules.add(m.strip());
        if (modules.isEmpty()) modules.add("java.base");
        return modules;
    }

    /** The Java version a JDK folder holds, from its release file ("21.0.2"). */
    static String jdkVersion(Path jdk) throws PackageException {
        Path release = jdk.resolve("release");
        Properties p = new Properties();
        try (var in = Files.newBufferedReader(release, StandardCharsets.UTF_8)) {
            p.load(in);
        } catch (IOException e) {
            throw PackageException.failed("--jdk " + jdk + ": cannot read its release file " + release + ": " + e.getMessage(), e);
        }
        String v = p.getProperty("JAVA_VERSION");
        if (v == null) throw PackageException.failed("--jdk " + jdk + ": its release file " + release + " names no JAVA_VERSION");
        return v.replace("\"", "").strip();
    }

    /** The feature number of a version text ("21" of "21.0.2", "1" of "1.8.0" is 8). */
    static int feature(String version) {
        String[] parts = version.split("[.+-]");
        int first = Integer.parseInt(parts[0]);
        return first == 1 && parts.length > 1 ? Integer.parseInt(parts[1]) : first;
    }

    /**
     * Links the runtime into OUTPUT (which must not exist): the modules
     * from JDK's jmods, without debug information, headers and manual
     * pages, compressed.
     */
    public static void link(Path jdk, List<String> modules, Path output) throws PackageException {
        Path jmods = jdk.resolve("jmods");
        if (!Files.isRegularFile(jmods.resolve("java.base.jmod"))) {
            throw PackageException.failed("--jdk " + jdk + ": no jmods\\java.base.jmod; give an unpacked JDK (not a JRE), with its jmods folder");
        }
        String target = jdkVersion(jdk);
        Runtime.Version own = Runtime.version();
        if (feature(target) != own.feature()) {
            throw PackageException.failed("--jdk " + jdk + " is Java " + target + ", but this tool runs on Java " + own
                    + ", whose jlink links only Java " + own.feature() + " jmods: run the tool with a Java " + feature(target) + " JDK");
        }
        // --compress=2 is the zip level in JDK 17-20; 21 names it zip-6 and warns about the number.
        String compress = own.feature() >= 21 ? "--compress=zip-6" : "--compress=2";
        run("jlink", List.of("--module-path", jmods.toString(), "--add-modules", String.join(",", modules),
                "--strip-debug", "--no-header-files", "--no-man-pages", compress, "--output", output.toString()),
                "--jdk (jlink)");
        replaceLinks(output);
    }

    /**
     * jlink links the legal notices shared by several modules when the jmods
     * are for Linux or macOS; a Windows folder holds no such links, so each
     * becomes a copy of the file it names.
     */
    static void replaceLinks(Path image) throws PackageException {
        try (var walk = Files.walk(image)) {
            for (Path p : (Iterable<Path>) walk.filter(Files::isSymbolicLink).toList()::iterator) {
                Path target = p.toRealPath();
                if (!target.startsWith(image.toRealPath()) || !Files.isRegularFile(target)) {
                    throw PackageException.failed("--jdk: jlink made " + p + ", a link to " + target + " outside the runtime");
                }
                Files.delete(p);
                Files.copy(target, p);
            }
        } catch (IOException e) {
            throw PackageException.failed("--jdk: " + Packager.describe(e), e);
        }
    }

    /** Runs a JDK tool in this process; its output, or a failure naming STEP with the tool's own words. */
    static String run(String tool, List<String> args, String step) throws PackageException {
        ToolProvider provider = ToolProvider.findFirst(tool).orElseThrow(() -> PackageException.failed(step
                + ": this Java has no " + tool + "; run the tool with a JDK, not a JRE"));
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        int status;
        try (PrintStream out = new PrintStream(bytes, true, StandardCharsets.UTF_8)) {
            status = provider.run(out, out, args.toArray(String[]::new));
        } catch (RuntimeException e) {
            // jdeps throws on a file that is no jar (java.util.zip.ZipException inside).
            Throwable cause = e.getCause() != null ? e.getCause() : e;
            throw PackageException.failed(step + " failed: " + cause.getMessage() + " (" + String.join(" ", args) + ")", e);
        }
        String text = bytes.toString(StandardCharsets.UTF_8);
        if (status != 0) throw PackageException.failed(step + " failed (status " + status + "): " + text.strip());
        return text;
    }
}
