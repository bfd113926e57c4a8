package org.launcher.packaging;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Enumeration;
import java.util.List;
import java.util.TreeSet;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

class PackagerTest {
    @TempDir Path temp;
    Fixture app;

    @BeforeEach
    void sample() throws IOException {
        app = new Fixture(Files.createDirectories(temp.resolve("app")));
    }

    /** The installation holds exactly the launcher's layout, and the branded launcher reads back what was asked for. */
    @Test
    void installationIsTheLayoutAndTheLauncherIsBranded() throws Exception {
        Path out = temp.resolve("out");
        List<String> args = Fixture.with(app.sample("Sample App", "2.3.1-beta"), "--out", out.toString());
        args.set(args.indexOf("--no-installer"), "--makensis=" + app.jar);
        Fixture.Run refused = Fixture.run(args);
        assertEquals(2, refused.status());
        assertTrue(refused.err().contains("--makensis " + app.jar + ": not an executable file"), refused.err());
        Fixture.runOk(Fixture.with(app.sample("Sample App", "2.3.1-beta"), "--out", out.toString()));
        assertEquals(new TreeSet<>(List.of("Sample App/", "Sample App-2.3.1-beta-windows-x64.zip")), topLevel(out));
        Path image = out.resolve("Sample App");
        assertEquals(new TreeSet<>(List.of("Sample App.exe", "Sample App-console.exe", "app.jar", "flags.txt", "lib/",
                "lib/helper.jar", "lib/plugins/", "lib/plugins/reports.jar", "docs/", "docs/README.txt", "runtime/", "runtime/bin/",
                "runtime/bin/java.exe", "runtime/bin/server/", "runtime/bin/server/jvm.dll")), Fixture.tree(image));
        assertArrayEquals(Files.readAllBytes(app.jar), Files.readAllBytes(image.resolve("app.jar")));
        assertEquals("-Xmx256m", Files.readString(image.resolve("flags.txt")));

        Launchers brand = Launchers.prepare(temp.resolve("tools"), null);
        for (String exe : List.of("Sample App.exe", "Sample App-console.exe")) {
            String print = brand.print(image.resolve(exe));
            for (String expected : List.of("2.3.1-beta", "2.3.1.0", "Sample App", "Example Ltd", "forward-arguments=on",
                    "failure-dialog=off", "transactional-update=off", "app-id=com.example.sample", "24x24, 32-bit, BMP, 2440 bytes")) {
                assertTrue(print.contains(expected), exe + " lacks " + expected + ":\n" + print);
            }
        }
    }

    /** Two runs on the same files give the same zip, byte for byte: names in order, one time stamp, the installation's bytes. */
    @Test
    void zipReproducesByteForByte() throws Exception {
        Path first = temp.resolve("first"), second = temp.resolve("second");
        Fixture.runOk(Fixture.with(app.sample("Sample", "1.0"), "--out", first.toString()));
        Fixture.runOk(Fixture.with(app.sample("Sample", "1.0"), "--out", second.toString()));
        Path zip = first.resolve("Sample-1.0-windows-x64.zip");
        assertArrayEquals(Files.readAllBytes(zip), Files.readAllBytes(second.resolve("Sample-1.0-windows-x64.zip")));
        List<String> names = new ArrayList<>();
        try (ZipFile z = new ZipFile(zip.toFile())) {
            for (Enumeration<? extends ZipEntry> e = z.entries(); e.hasMoreElements(); ) {
                ZipEntry entry = e.nextElement();
                names.add(entry.getName());
                assertEquals(Packager.zipTime(), entry.getTimeLocal(), entry.getName());
                if (!entry.isDirectory()) {
                    assertArrayEquals(Files.readAllBytes(first.resolve(entry.getName())), z.getInputStream(entry).readAllBytes());
                }
            }
        }
        List<String> sorted = new ArrayList<>(names);
        sorted.sort(null);
        assertEquals(sorted, names);
        assertEquals(Fixture.tree(first.resolve("Sample")).size() + 1, names.size());
    }

    /** A failing step, early or late, leaves --out as it was: no half-written result and no work folder. */
    @Test
    void failureLeavesOutAsItWas() throws Exception {
        Path out = Files.createDirectories(temp.resolve("out"));
        Files.writeString(out.resolve("kept.txt"), "mine");
        Files.delete(app.root.resolve("runtime/bin/server/jvm.dll"));
        Fixture.Run r = Fixture.run(Fixture.with(app.sample("Sample", "1.0"), "--out", out.toString()));
        assertEquals(1, r.status());
        assertTrue(r.err().contains("--runtime") && r.err().contains("not a Windows runtime") && r.err().contains("bin\\server\\jvm.dll"), r.err());
        assertEquals(new TreeSet<>(List.of("kept.txt")), topLevel(out));

        // Late: the branding tool refuses the icon, after the work folder exists.
        Files.writeString(app.root.resolve("runtime/bin/server/jvm.dll"), "back");
        Path badIcon = Files.writeString(temp.resolve("bad.ico"), "not an icon");
        List<String> args = Fixture.with(app.sample("Sample", "1.0"), "--out", out.toString());
        args.set(args.indexOf(app.icon.toString()), badIcon.toString());
        r = Fixture.run(args);
        assertEquals(1, r.status());
        assertTrue(r.err().contains("branding Sample.exe"), r.err());
        assertEquals(new TreeSet<>(List.of("kept.txt")), topLevel(out));
    }

    /** A second run replaces the earlier results of the same names whole. */
    @Test
    void aSecondRunReplacesTheResults() throws Exception {
        Path out = temp.resolve("out");
        Fixture.runOk(Fixture.with(app.sample("Sample", "1.0"), "--out", out.toString()));
        Files.delete(app.lib.resolve("helper.jar"));
        Fixture.runOk(Fixture.with(app.sample("Sample", "1.0"), "--out", out.toString()));
        assertFalse(Files.exists(out.resolve("Sample/lib/helper.jar")));
        assertEquals(new TreeSet<>(List.of("Sample/", "Sample-1.0-windows-x64.zip")), topLevel(out));
    }

    /** With a key, update\ holds the release's files and a manifest the publisher verifies; the installation carries the manifest. */
    @Test
    void updateReleaseVerifies() throws Exception {
        Path keys = Files.createDirectories(temp.resolve("keys"));
        assertEquals(0, org.launcher.update.Publish.run(new String[] {"keygen", keys.resolve("private.key").toString(),
                keys.resolve("public.key").toString()}, System.out, System.err));
        Path out = temp.resolve("out");
        Fixture.runOk(Fixture.with(app.sample("Sample", "1.0"), "--out", out.toString(), "--transactional-update",
                "--signing-key", keys.resolve("private.key").toString(), "--update-base", "https://example.com/sample/1.0/",
                "--sequence", "7"));
        Path update = out.resolve("update");
        TreeSet<String> expected = Fixture.tree(out.resolve("Sample"));
        expected.add("update-manifest.txt.sig");
        assertEquals(expected, Fixture.tree(update));
        assertArrayEquals(Files.readAllBytes(update.resolve("update-manifest.txt")), Files.readAllBytes(out.resolve("Sample/update-manifest.txt")));
        String manifest = Files.readString(update.resolve("update-manifest.txt"), StandardCharsets.UTF_8);
        assertTrue(manifest.contains("app com.example.sample\n") && manifest.contains("sequence 7\n"), manifest);
        assertEquals(0, org.launcher.update.Publish.run(new String[] {"verify", "--public-key", keys.resolve("public.key").toString(),
                update.resolve("update-manifest.txt").toString(), out.resolve("Sample").toString()}, System.out, System.err));
    }

    /** --previous: what the last release had and this one has not is removed by the new manifest. */
    @Test
    void previousReleaseRemovesWhatIsGone() throws Exception {
        Path keys = Files.createDirectories(temp.resolve("keys"));
        org.launcher.update.Publish.run(new String[] {"keygen", keys.resolve("k").toString(), keys.resolve("k.pub").toString()},
                System.out, System.err);
        String[] release = {"--signing-key", keys.resolve("k").toString(), "--update-base", "https://example.com/sample/"};
        Path one = temp.resolve("one"), two = temp.resolve("two");
        Fixture.runOk(Fixture.with(Fixture.with(app.sample("Sample", "1.0"), release), "--sequence", "1", "--out", one.toString()));
        Files.delete(app.lib.resolve("helper.jar"));
        Fixture.runOk(Fixture.with(Fixture.with(app.sample("Sample", "2.0"), release), "--sequence", "2", "--out", two.toString(),
                "--previous", one.resolve("update/update-manifest.txt").toString()));
        String manifest = Files.readString(two.resolve("update/update-manifest.txt"));
        assertTrue(manifest.contains("remove lib/helper.jar\n"), manifest);
    }

    /** Wrong requests are refused with status 2, naming the option and the rule, before anything is written. */
    @Test
    void wrongOptionsAreRefusedNamingTheOption() throws Exception {
        Path out = temp.resolve("out");
        String[][] cases = {
            {"--app-id", "com example", "--app-id \"com example\" is not an id"},
            {"--name", "Two\nLines", "--name \"Two\\u000ALines\" holds a control character"},
            {"--name", "a".repeat(200), "gives a file name of 200 characters; at most 64"},
            {"--name", "CON", "is a Windows device name"},
            {"--name", "???", "--name leaves no characters for a file name"},
            {"--exe-name", "my:app", "--exe-name \"my:app\" is no file name"},
            {"--version", "beta", "--version \"beta\" is not a version"},
            {"--url-scheme", "https", "--url-scheme https belongs to the system"},
            {"--associate", ".my doc", "--associate \".my doc\": an extension is"},
            {"--sign-command", "signtool sign", "has no {} for the file to sign"},
            {"--sequence", "3", "--sequence belongs to the update release: give --signing-key too"},
            {"--jar", "/nonexistent/app.jar", "--jar /nonexistent/app.jar: no such file"},
            {"--flags", "-Dcity=Łódź", "--flags holds a line break or a character outside ASCII"},
            {"--bogus", "", "unknown option --bogus"},
        };
        for (String[] c : cases) {
            List<String> args = Fixture.with(app.sample("Sample", "1.0"), "--out", out.toString());
            int at = args.indexOf(c[0]);
            if (at >= 0) {
                args.set(at + 1, c[1]);
            } else if (c[1].isEmpty()) {
                args.add(c[0]);
            } else {
                args.addAll(List.of(c[0], c[1]));
            }
            Fixture.Run r = Fixture.run(args);
            assertEquals(2, r.status(), c[0] + " " + c[1] + ": " + r.err());
            assertTrue(r.err().contains(c[2]), c[0] + ": " + r.err());
            assertFalse(Files.exists(out), c[0] + " wrote " + out);
        }
        Path inside = app.extra.resolve("dist");
        Fixture.Run r = Fixture.run(Fixture.with(app.sample("Sample", "1.0"), "--out", inside.toString()));
        assertEquals(2, r.status());
        assertTrue(r.err().contains("--out " + inside + " lies inside --add " + app.extra), r.err());
        assertFalse(Files.exists(inside));
    }

    /** A launcher option the release's launcher does not have is refused, not dropped. */
    @Test
    void singleInstanceNeedsALauncherThatHasIt() throws Exception {
        Launchers brand = Launchers.prepare(temp.resolve("tools"), null);
        Fixture.Run r = Fixture.run(Fixture.with(app.sample("Sample", "1.0"), "--out", temp.resolve("out").toString(), "--single-instance"));
        if (brand.supports("--single-instance")) {
            assertEquals(0, r.status(), r.err());
        } else {
            assertEquals(2, r.status());
            assertTrue(r.err().contains("--single-instance: the launcher of this release has no such option"), r.err());
            assertFalse(Files.exists(temp.resolve("out/Sample")));
        }
    }

    private static TreeSet<String> topLevel(Path out) throws IOException {
        TreeSet<String> names = new TreeSet<>();
        try (var list = Files.list(out)) {
            list.forEach(p -> names.add(p.getFileName() + (Files.isDirectory(p) ? "/" : "")));
        }
        return names;
    }
}
