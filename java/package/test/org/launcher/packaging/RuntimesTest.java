package org.launcher.packaging;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.Properties;
import java.util.jar.Attributes;
import java.util.jar.JarEntry;
import java.util.jar.JarOutputStream;
import java.util.jar.Manifest;
import javax.tools.ToolProvider;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * jlink and jdeps with the build machine's own JDK: its jmods are not a
 * Windows runtime's, so the linked image proves the module choice and the
 * options, and is then refused.
 */
class RuntimesTest {
    @TempDir Path temp;

    /** The running JDK, whose jmods a Linux build machine has. */
    static Path ownJdk() {
        return Path.of(System.getProperty("java.home"));
    }

    /** A jar whose class uses java.net.http and java.logging, nothing else outside java.base. */
    Path applicationJar() throws IOException {
        Path src = Files.createDirectories(temp.resolve("src/demo"));
        Files.writeString(src.resolve("Main.java"), "package demo;\n"
                + "public class Main { public static void main(String[] a) {\n"
                + "  if (a.length > 0) Integer.parseInt(a[0]);\n"
                + "  java.net.http.HttpClient.newHttpClient();\n"
                + "  java.util.logging.Logger.getLogger(\"demo\").info(\"started\"); } }\n");
        Path classes = Files.createDirectories(temp.resolve("classes"));
        assertEquals(0, ToolProvider.getSystemJavaCompiler().run(null, null, null, "--release", "17", "-d", classes.toString(),
                src.resolve("Main.java").toString()));
        Path jar = temp.resolve("demo.jar");
        Manifest m = new Manifest();
        m.getMainAttributes().put(Attributes.Name.MANIFEST_VERSION, "1.0");
        m.getMainAttributes().put(Attributes.Name.MAIN_CLASS, "demo.Main");
        try (JarOutputStream out = new JarOutputStream(Files.newOutputStream(jar), m)) {
            out.putNextEntry(new JarEntry("demo/Main.class"));
            out.write(Files.readAllBytes(classes.resolve("demo/Main.class")));
        }
        return jar;
    }

    /** jdeps finds the jar's modules; jlink links exactly them, without headers, manual pages or debug attributes. */
    @Test
    void linksTheModulesJdepsFindsWithTheSmallOptions() throws Exception {
        if (!Files.isRegularFile(ownJdk().resolve("jmods/java.base.jmod"))) {
            System.out.println("skipped: this JDK has no jmods (Debian: openjdk-17-jmods)");
            return;
        }
        List<String> modules = Runtimes.modulesOf(List.of(applicationJar()), Runtime.version().feature());
        assertEquals(List.of("java.base", "java.logging", "java.net.http"), modules.stream().sorted().toList());
        Path image = temp.resolve("image");
        Runtimes.link(ownJdk(), modules, image);
        Properties release = new Properties();
        try (var in = Files.newBufferedReader(image.resolve("release"))) {
            release.load(in);
        }
        assertEquals("\"java.base java.logging java.net.http\"", release.getProperty("MODULES"));
        assertFalse(Files.exists(image.resolve("include")), "headers were linked");
        assertFalse(Files.exists(image.resolve("man")), "manual pages were linked");
        // --strip-debug: java.base's classes carry no line numbers, so its frames in a stack trace show none.
        Process p = new ProcessBuilder(image.resolve("bin/java").toString(), "-cp", temp.resolve("classes").toString(),
                "demo.Main", "not a number").redirectErrorStream(true).start();
        String trace = new String(p.getInputStream().readAllBytes(), java.nio.charset.StandardCharsets.UTF_8);
        assertEquals(1, p.waitFor(), trace);
        assertTrue(trace.contains("at java.base/java.lang.Integer.parseInt(Unknown Source)"), trace);
        Path jimage = image.resolve("lib/modules");
        assertTrue(Files.size(jimage) < Files.size(ownJdk().resolve("lib/modules")) / 2, "the image is not compressed");
        PackageException refused = assertThrows(PackageException.class, () -> Runtimes.checkWindowsImage("--jdk", image));
        assertTrue(refused.getMessage().contains("not a Windows runtime: it has no bin\\java.exe"), refused.getMessage());
    }

    /** Packaging with the build machine's own JDK fails as not a Windows runtime, naming bin\java.exe, and writes nothing. */
    @Test
    void packagingWithALinuxJdkIsRefused() throws Exception {
        if (!Files.isRegularFile(ownJdk().resolve("jmods/java.base.jmod"))) {
            System.out.println("skipped: this JDK has no jmods");
            return;
        }
        Fixture app = new Fixture(Files.createDirectories(temp.resolve("app")));
        Path out = temp.resolve("out");
        List<String> args = Fixture.with(app.sample("Sample", "1.0"), "--out", out.toString());
        args.set(args.indexOf("--runtime"), "--jdk");
        args.set(args.indexOf("--jdk") + 1, ownJdk().toString());
        Fixture.Run r = Fixture.run(args);
        assertEquals(1, r.status());
        assertTrue(r.err().contains("--jdk") && r.err().contains("not a Windows runtime: it has no bin\\java.exe"), r.err());
        assertFalse(Files.exists(out), "the run left " + out);
    }

    /** Jmods of another feature release are refused with both versions named, before jlink runs. */
    @Test
    void otherJavaVersionIsRefusedWithBothVersions() throws Exception {
        Path jdk = Files.createDirectories(temp.resolve("jdk-other/jmods"));
        Files.writeString(jdk.resolve("java.base.jmod"), "");
        int other = Runtime.version().feature() + 4;
        Files.writeString(jdk.resolveSibling("release"), "JAVA_VERSION=\"" + other + ".0.2\"\n");
        PackageException e = assertThrows(PackageException.class, () -> Runtimes.link(jdk.getParent(), List.of("java.base"), temp.resolve("image")));
        assertTrue(e.getMessage().contains("is Java " + other + ".0.2") && e.getMessage().contains("runs on Java " + Runtime.version()), e.getMessage());
        assertFalse(Files.exists(temp.resolve("image")));
    }
}
