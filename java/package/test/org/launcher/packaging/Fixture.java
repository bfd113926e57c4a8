package org.launcher.packaging;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.TreeSet;
import java.util.jar.JarEntry;
import java.util.jar.JarOutputStream;
import java.util.stream.Stream;

/** A sample application to package (jar, lib, extra files, a stand-in runtime) and a way to run the tool on it. */
final class Fixture {
    final Path root;
    final Path jar, lib, extra, runtime, icon;

    Fixture(Path root) throws IOException {
        this.root = root;
        jar = root.resolve("sample.jar");
        try (JarOutputStream out = new JarOutputStream(Files.newOutputStream(jar))) {
            out.putNextEntry(new JarEntry("sample.txt"));
            out.write("a sample application".getBytes(StandardCharsets.UTF_8));
        }
        lib = Files.createDirectories(root.resolve("lib"));
        Files.createDirectories(lib.resolve("plugins"));
        for (String name : List.of("helper.jar", "plugins/reports.jar")) {
            try (JarOutputStream out = new JarOutputStream(Files.newOutputStream(lib.resolve(name)))) {
                out.putNextEntry(new JarEntry(name + ".txt"));
            }
        }
        extra = Files.createDirectories(root.resolve("extra"));
        Files.createDirectories(extra.resolve("docs"));
        Files.writeString(extra.resolve("docs/README.txt"), "read me");
        runtime = Files.createDirectories(root.resolve("runtime/bin/server"));
        Files.copy(standIn(), root.resolve("runtime/bin/java.exe"));
        Files.writeString(root.resolve("runtime/bin/server/jvm.dll"), "a stand-in jvm.dll");
        icon = root.resolve("sample.ico");
        Files.write(icon, icon24());
    }

    /**
     * An icon of one 24x24 32-bit image (2440 bytes: header, pixels, mask),
     * unlike any image of the launcher's own icon, so that reading it back
     * shows it was applied.
     */
    static byte[] icon24() {
        java.nio.ByteBuffer b = java.nio.ByteBuffer.allocate(6 + 16 + 2440).order(java.nio.ByteOrder.LITTLE_ENDIAN);
        b.putShort((short) 0).putShort((short) 1).putShort((short) 1);
        b.put((byte) 24).put((byte) 24).put((byte) 0).put((byte) 0).putShort((short) 1).putShort((short) 32).putInt(2440).putInt(22);
        b.putInt(40).putInt(24).putInt(48).putShort((short) 1).putShort((short) 32).putInt(0).putInt(24 * 24 * 4 + 24 * 4)
                .putInt(0).putInt(0).putInt(0).putInt(0);
        for (int i = 0; i < 24 * 24; i++) b.putInt(0xFF2080C0);
        return b.array();
    }

    static Path standIn() {
        return Path.of(System.getenv("STAND_IN"));
    }

    /** The checkout, found from this class's jar: java/package/... below it, or the working directory. */
    static Path repository() {
        Path here = Path.of("").toAbsolutePath();
        for (Path p = here; p != null; p = p.getParent()) if (Files.isRegularFile(p.resolve("resources/launcher.ico"))) return p;
        String root = System.getenv("REPOSITORY");
        if (root != null) return Path.of(root);
        throw new IllegalStateException("cannot find the checkout from " + here);
    }

    /** The usual options for the sample, without --out. */
    List<String> sample(String name, String version) {
        return new ArrayList<>(List.of("package", "--name", name, "--app-id", "com.example.sample", "--version", version,
                "--vendor", "Example Ltd", "--jar", jar.toString(), "--lib", lib.toString(), "--add", extra.toString(),
                "--runtime", root.resolve("runtime").toString(), "--flags", "-Xmx256m", "--icon", icon.toString(),
                "--associate", "sampledoc=Sample document", "--url-scheme", "sample-app", "--console",
                "--no-installer"));
    }

    /** What a run printed and its status. */
    record Run(int status, String out, String err) {}

    static Run run(List<String> args) {
        ByteArrayOutputStream out = new ByteArrayOutputStream(), err = new ByteArrayOutputStream();
        int status = PackageTool.run(args.toArray(String[]::new), new PrintStream(out, true, StandardCharsets.UTF_8),
                new PrintStream(err, true, StandardCharsets.UTF_8));
        return new Run(status, out.toString(StandardCharsets.UTF_8), err.toString(StandardCharsets.UTF_8));
    }

    static Run runOk(List<String> args) {
        Run r = run(args);
        assertEquals(0, r.status(), () -> "status; stderr: " + r.err() + " stdout: " + r.out());
        return r;
    }

    static List<String> with(List<String> args, String... more) {
        List<String> all = new ArrayList<>(args);
        all.addAll(List.of(more));
        return all;
    }

    /** The paths below DIR, relative, with / and a trailing / for folders, in order. */
    static TreeSet<String> tree(Path dir) throws IOException {
        TreeSet<String> names = new TreeSet<>();
        if (!Files.exists(dir)) return names;
        try (Stream<Path> walk = Files.walk(dir)) {
            walk.filter(p -> !p.equals(dir)).forEach(p -> names.add(dir.relativize(p).toString() + (Files.isDirectory(p) ? "/" : "")));
        }
        return names;
    }
}
