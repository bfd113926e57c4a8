package org.launcher.packaging;

import java.io.IOException;
import java.io.OutputStream;
import java.io.PrintStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.jar.Attributes;
import java.util.jar.JarEntry;
import java.util.jar.JarOutputStream;
import java.util.jar.Manifest;
import java.util.spi.ToolProvider;
import java.util.stream.Stream;

/**
 * package --jdk against jpackage --type app-image, for the same jar, the
 * same modules, the same jlink options and the same jmods (the build
 * machine's own, so both link a runtime for this OS): the median wall
 * time of each, their ratio (goal: at most 1.2), and the sizes of the
 * installation and of jpackage's image.
 *   PackageBench WORK_DIR [RUNS]
 */
public final class PackageBench {
    public static void main(String[] args) throws Exception {
        Path work = Path.of(args[0]).toAbsolutePath();
        int runs = args.length > 1 ? Integer.parseInt(args[1]) : 5;
        Packager.deleteTree(work);
        Path input = Files.createDirectories(work.resolve("input"));
        Path jar = sampleJar(work, input);
        Path jdk = Path.of(System.getProperty("java.home"));
        List<String> modules = Runtimes.modulesOf(List.of(jar), Runtime.version().feature());
        String compress = Runtime.version().feature() >= 21 ? "--compress=zip-6" : "--compress=2";
        long[] ours = new long[runs], theirs = new long[runs];
        PrintStream quiet = new PrintStream(OutputStream.nullOutputStream());
        ToolProvider jpackage = ToolProvider.findFirst("jpackage").orElseThrow();
        for (int i = 0; i < runs; i++) {
            Path out = work.resolve("ours-" + i), image = work.resolve("jpackage-" + i);
            long start = System.nanoTime();
            Packager.runForBenchmark(List.of("--name", "Bench App", "--app-id", "org.launcher.bench", "--version", "1.0",
                    "--jar", jar.toString(), "--jdk", jdk.toString(), "--add-modules", String.join(",", modules),
                    "--no-installer", "--out", out.toString()), quiet);
            ours[i] = System.nanoTime() - start;
            start = System.nanoTime();
            int status = jpackage.run(quiet, System.err, "--type", "app-image", "--name", "BenchApp", "--input", input.toString(),
                    "--main-jar", jar.getFileName().toString(), "--add-modules", String.join(",", modules),
                    "--jlink-options", "--strip-debug --no-header-files --no-man-pages " + compress, "--dest", image.toString());
            theirs[i] = System.nanoTime() - start;
            if (status != 0) throw new IllegalStateException("jpackage failed with status " + status);
        }
        double a = median(ours) / 1e6, b = median(theirs) / 1e6;
        long ourSize = size(work.resolve("ours-0/Bench App")), theirSize = size(work.resolve("jpackage-0/BenchApp"));
        long zip = Files.size(work.resolve("ours-0/Bench App-1.0-windows-x64.zip"));
        System.out.printf("modules: %s (the build machine's jmods, %s, for both)%n", String.join(",", modules), Runtime.version());
        System.out.printf("package --jdk (installation and zip): median %.0f ms of %d runs%n", a, runs);
        System.out.printf("jpackage --type app-image:            median %.0f ms of %d runs%n", b, runs);
        System.out.printf("time ratio (ours / jpackage): %.2f (goal: at most 1.2)%n", a / b);
        System.out.printf("installed size: %d bytes against jpackage's image %d bytes: ratio %.2f (zip %d bytes)%n",
                ourSize, theirSize, (double) ourSize / theirSize, zip);
    }

    /** A jar of one class that uses java.net.http and java.logging, its main class named. */
    static Path sampleJar(Path work, Path input) throws IOException {
        Path src = Files.createDirectories(work.resolve("src/demo"));
        Files.writeString(src.resolve("Main.java"), "package demo;\npublic class Main { public static void main(String[] a) {\n"
                + "  java.net.http.HttpClient.newHttpClient();\n  java.util.logging.Logger.getLogger(\"demo\").info(\"started\"); } }\n");
        Path classes = Files.createDirectories(work.resolve("classes"));
        if (javax.tools.ToolProvider.getSystemJavaCompiler().run(null, null, null, "-d", classes.toString(), src.resolve("Main.java").toString()) != 0) {
            throw new IllegalStateException("javac failed");
        }
        Manifest m = new Manifest();
        m.getMainAttributes().put(Attributes.Name.MANIFEST_VERSION, "1.0");
        m.getMainAttributes().put(Attributes.Name.MAIN_CLASS, "demo.Main");
        Path jar = input.resolve("app.jar");
        try (JarOutputStream out = new JarOutputStream(Files.newOutputStream(jar), m)) {
            out.putNextEntry(new JarEntry("demo/Main.class"));
            out.write(Files.readAllBytes(classes.resolve("demo/Main.class")));
        }
        return jar;
    }

    static double median(long[] values) {
        long[] sorted = values.clone();
        Arrays.sort(sorted);
        return sorted.length % 2 == 1 ? sorted[sorted.length / 2] : (sorted[sorted.length / 2 - 1] + sorted[sorted.length / 2]) / 2.0;
    }

    static long size(Path dir) throws IOException {
        try (Stream<Path> walk = Files.walk(dir)) {
            List<Path> files = new ArrayList<>();
            walk.filter(Files::isRegularFile).forEach(files::add);
            long total = 0;
            for (Path f : files) total += Files.size(f);
            return total;
        }
    }
}
