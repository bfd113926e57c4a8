package org.launcher.update;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.InputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

class PublishTest {
    @TempDir
    Path root;
    private final ByteArrayOutputStream out = new ByteArrayOutputStream();
    private final ByteArrayOutputStream err = new ByteArrayOutputStream();

    private int run(String... args) {
        out.reset();
        err.reset();
        return Publish.run(args, new PrintStream(out, true, StandardCharsets.UTF_8), new PrintStream(err, true, StandardCharsets.UTF_8));
    }

    private String err() {
        return err.toString(StandardCharsets.UTF_8);
    }

    @Test
    void keygenManifestAndVerifyMakeAReleaseThatAnUpdaterAccepts() throws Exception {
        Path key = root.resolve("private.key");
        Path pub = root.resolve("public.key");
        assertEquals(0, run("keygen", key.toString(), pub.toString()), this::err);
        assertEquals(1, run("keygen", key.toString(), root.resolve("other").toString()), "a key was overwritten");
        assertTrue(err().contains("exists already"), this::err);

        Path v1 = root.resolve("v1");
        Path v2 = root.resolve("v2");
        UpdateFixture.writeTree(v1, Map.of("app.jar", "1".getBytes(), "lib/old.jar", "old".getBytes()));
        UpdateFixture.writeTree(v2, Map.of("app.jar", "2".getBytes(), "lib/new.jar", "new".getBytes()));
        assertEquals(0, run("manifest", "--key", key.toString(), "--app", "com.example.app", "--version", "1.0",
                "--sequence", "1", "--valid-days", "30", "--base", "https://example.com/1.0/", v1.toString(),
                root.resolve("m1.txt").toString()), this::err);
        // The key from standard input; the manifest written into the release directory leaves itself out.
        InputStream stdin = System.in;
        try {
            System.setIn(new ByteArrayInputStream(Files.readAllBytes(key)));
            assertEquals(0, run("manifest", "--key", "-", "--app", "com.example.app", "--version", "2.0", "--sequence", "2",
                    "--expires", "2099-01-01T00:00:00Z", "--base", "https://example.com/2.0/",
                    "--previous", root.resolve("m1.txt").toString(), v2.toString(), v2.resolve("update-manifest.txt").toString()), this::err);
        } finally {
            System.setIn(stdin);
        }
        Path m2 = v2.resolve("update-manifest.txt");
        Manifest manifest = Manifest.verify(Files.readAllBytes(m2), Files.readAllBytes(v2.resolve("update-manifest.txt.sig")),
                List.of(Keys.publicKey(Files.readString(pub))), "m2");
        assertEquals(List.of("app.jar", "lib/new.jar"), manifest.files().stream().map(Manifest.FileEntry::path).toList());
        assertEquals(List.of("lib/old.jar"), manifest.removed());
        assertEquals(2, manifest.sequence());

        assertEquals(0, run("verify", "--public-key", pub.toString(), m2.toString(), v2.toString()), this::err);
        Files.writeString(v2.resolve("lib/new.jar"), "tampered");
        Files.writeString(v2.resolve("lib/old.jar"), "back");
        assertEquals(1, run("verify", "--public-key", pub.toString(), m2.toString(), v2.toString()));
        assertTrue(err().contains("lib/new.jar: 8 bytes, the manifest says 3"), this::err);
        assertTrue(err().contains("lib/old.jar: still there"), this::err);
        assertFalse(err().contains("lib/old.jar: not in the manifest"), "a removed file is named twice: " + err());
        Files.writeString(v2.resolve("lib/new.jar"), "new");
        Files.delete(v2.resolve("lib/old.jar"));
        Files.writeString(v2.resolve("lib/extra.jar"), "extra");
        assertEquals(1, run("verify", "--public-key", pub.toString(), m2.toString(), v2.toString()), "an unlisted file passed");
        assertTrue(err().contains("lib/extra.jar: not in the manifest"), this::err);
    }

    @Test
    void badUsageAndHostileReleasesAreRefused() throws Exception {
        Path key = root.resolve("k");
        run("keygen", key.toString(), root.resolve("p").toString());
        assertEquals(2, run("manifest", "--key", key.toString()));
        assertEquals(2, run("sign"));
        // A private key on the command line is no option at all.
        assertEquals(2, run("manifest", "--private-key-text", "MC4CAQAw", "a", "b"));
        Path release = root.resolve("r");
        UpdateFixture.writeTree(release, Map.of("app.jar", new byte[1], "update/sneaky.jar", new byte[1]));
        assertEquals(1, run("manifest", "--key", key.toString(), "--app", "a", "--version", "1", "--sequence", "1",
                "--valid-days", "1", "--base", "https://example.com/", release.toString(), root.resolve("m").toString()));
        assertTrue(err().contains("update/sneaky.jar\": \"update\" belongs to the launcher"), this::err);

        // A key file that is not there, or holds no key, is named with the reason.
        assertEquals(1, run("manifest", "--key", root.resolve("absent.key").toString(), "--app", "a", "--version", "1",
                "--sequence", "1", "--valid-days", "1", "--base", "https://example.com/", release.toString(), root.resolve("m").toString()));
        assertTrue(err().contains(root.resolve("absent.key") + ": no such file or directory"), this::err);
        Path notAKey = root.resolve("not-a-key.txt");
        Files.writeString(notAKey, "hello, world\n");
        assertEquals(1, run("manifest", "--key", notAKey.toString(), "--app", "a", "--version", "1", "--sequence", "1",
                "--valid-days", "1", "--base", "https://example.com/", release.toString(), root.resolve("m").toString()));
        assertTrue(err().contains(notAKey + ": not Base64 text"), this::err);
        assertEquals(1, run("verify", "--public-key", key.toString(), root.resolve("m").toString(), release.toString()));
        assertTrue(err().contains(key + ": not an Ed25519 public key"), this::err);
    }
}
