package org.launcher.update;

import java.io.IOException;
import java.net.http.HttpClient;
import java.nio.charset.StandardCharsets;
import java.nio.file.FileVisitResult;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.SimpleFileVisitor;
import java.nio.file.attribute.BasicFileAttributes;
import java.security.GeneralSecurityException;
import java.security.KeyPair;
import java.time.Duration;
import java.time.Instant;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Random;
import java.util.TreeMap;

/**
 * A scratch installation of release 1 and a loopback server publishing
 * release 2, whose every part a test may spoil before it publishes: the
 * manifest's fields and lines, the signing key, what a route serves.
 */
final class UpdateFixture implements AutoCloseable {
    static final String APP = "com.example.app";
    static final KeyPair PUBLISHER = Keys.generate();

    final Path install;
    final TestServer server = new TestServer();
    /** Release 2 as the manifest lists it; the server serves these bytes unless a route is replaced. */
    final Map<String, byte[]> release2 = new TreeMap<>();
    // The manifest's fields, as text so that a test can break any of them.
    String formatLine = Manifest.FORMAT_LINE;
    String app = APP;
    String version = "2.0";
    String sequence = "2";
    String expires = Instant.now().plus(Duration.ofDays(30)).toString();
    String base;
    final List<String> fileLines = new ArrayList<>();
    final List<String> removeLines = new ArrayList<>(List.of("remove lib/old.jar", "remove plugins",
            "remove plugins/p/x.txt", "remove lib/never-there.jar"));
    KeyPair signer = PUBLISHER;
    Duration timeout = Duration.ofSeconds(5);
    boolean allowPlainHttp = true;
    HttpClient client;

    UpdateFixture(Path root) throws IOException, GeneralSecurityException {
        install = root.resolve("My App");
        Map<String, byte[]> release1 = new LinkedHashMap<>();
        release1.put("app.jar", bytes(1, 150_000));
        release1.put("runtime/bin/java.exe", bytes(2, 3_000));
        release1.put("lib/same.jar", bytes(3, 20_000));
        release1.put("lib/old.jar", bytes(4, 1_000));
        release1.put("plugins/p/x.txt", "a plugin".getBytes(StandardCharsets.UTF_8));
        writeTree(install, release1);
        byte[] manifest1 = signedManifestText(1, release1);
        Files.write(install.resolve(Installation.MANIFEST_NAME), manifest1);

        release2.put("app.jar", bytes(11, 200_000));
        release2.put("runtime/bin/java.exe", release1.get("runtime/bin/java.exe"));
        release2.put("lib/same.jar", release1.get("lib/same.jar"));
        release2.put("lib/new dir/new #1.jar", bytes(12, 30_000));
        release2.put("lib/empty.txt", new byte[0]);
        base = server.uri("/files/").toString();
        for (Map.Entry<String, byte[]> e : release2.entrySet()) {
            fileLines.add("file " + e.getValue().length + " " + sha256(e.getValue()) + " " + e.getKey());
        }
    }

    /** Puts the manifest, its signature and release 2's files on the server. */
    void publish() throws GeneralSecurityException {
        byte[] text = manifestText();
        server.routes.putIfAbsent("/update-manifest.txt", TestServer.file(text, "\"m\""));
        server.routes.putIfAbsent("/update-manifest.txt.sig", TestServer.file(Keys.sign(text, signer.getPrivate()), "\"s\""));
        for (Map.Entry<String, byte[]> e : release2.entrySet()) {
            server.routes.putIfAbsent(route(e.getKey()), TestServer.file(e.getValue(), "\"" + e.getKey().hashCode() + "\""));
        }
    }

    /** The route under which the server offers a file of release 2. */
    static String route(String path) {
        try {
            return Updater.fileUri(java.net.URI.create("http://h/files/"), path).getRawPath();
        } catch (UpdateException e) {
            throw new IllegalArgumentException(e);
        }
    }

    byte[] manifestText() {
        StringBuilder text = new StringBuilder(formatLine).append('\n')
                .append("app ").append(app).append('\n')
                .append("version ").append(version).append('\n')
                .append("sequence ").append(sequence).append('\n')
                .append("expires ").append(expires).append('\n')
                .append("base ").append(base).append('\n');
        for (String line : fileLines) text.append(line).append('\n');
        for (String line : removeLines) text.append(line).append('\n');
        return text.toString().getBytes(StandardCharsets.UTF_8);
    }

    private byte[] signedManifestText(long seq, Map<String, byte[]> files) throws UpdateException {
        Manifest.Builder b = Manifest.newBuilder().appId(APP).version("1.0").sequence(seq)
                .expires(Instant.now().plus(Duration.ofDays(30))).base(java.net.URI.create("https://example.com/1.0/"));
        files.forEach((path, content) -> b.file(path, content.length, sha256(content)));
        return b.build().text();
    }

    Updater updater() throws UpdateException {
        Updater.Builder b = Updater.newBuilder().installation(Installation.at(install))
                .manifest(server.uri("/update-manifest.txt")).trust(PUBLISHER.getPublic())
                .allowPlainHttp(allowPlainHttp).timeout(timeout);
        if (client != null) b.httpClient(client);
        return b.build();
    }

    /** check() then stage(), as an application runs them. */
    StagedUpdate checkAndStage() throws UpdateException {
        Updater updater = updater();
        return updater.stage(updater.check(), UpdateProgress.NONE, () -> false);
    }

    /** Every entry below {@code root}: a file's SHA-256, a directory or a link, by relative path. */
    static Map<String, String> snapshot(Path root) throws IOException {
        Map<String, String> entries = new TreeMap<>();
        if (!Files.exists(root, LinkOption.NOFOLLOW_LINKS)) return entries;
        Files.walkFileTree(root, new SimpleFileVisitor<>() {
            @Override
            public FileVisitResult preVisitDirectory(Path dir, BasicFileAttributes attrs) {
                entries.put(root.relativize(dir).toString(), "directory");
                return FileVisitResult.CONTINUE;
            }

            @Override
            public FileVisitResult visitFile(Path file, BasicFileAttributes attrs) throws IOException {
                // Never opened: on POSIX, closing any descriptor of update.lock would drop this
                // process's locks on it, the instance lock the library holds included.
                if (file.getFileName().toString().equals(InstallLock.NAME)) {
                    entries.put(root.relativize(file).toString(), "lock");
                    return FileVisitResult.CONTINUE;
                }
                entries.put(root.relativize(file).toString(), attrs.isSymbolicLink()
                        ? "link to " + Files.readSymbolicLink(file) : sha256(Files.readAllBytes(file)));
                return FileVisitResult.CONTINUE;
            }
        });
        return entries;
    }

    /**
     * The installation's entries that the launcher would see, without the
     * library's resumable downloads and without update.lock, which the
     * first Installation of the directory creates to hold its lock in.
     */
    Map<String, String> installationState() throws IOException {
        Map<String, String> state = snapshot(install);
        state.keySet().removeIf(p -> p.startsWith(Staging.PARTIAL_NAME) || p.equals(InstallLock.NAME));
        return state;
    }

    static void writeTree(Path root, Map<String, byte[]> files) throws IOException {
        for (Map.Entry<String, byte[]> e : files.entrySet()) {
            Path p = root.resolve(e.getKey());
            Files.createDirectories(p.getParent());
            Files.write(p, e.getValue());
        }
    }

    static byte[] bytes(long seed, int length) {
        byte[] b = new byte[length];
        new Random(seed).nextBytes(b);
        return b;
    }

    static String sha256(byte[] data) {
        return java.util.HexFormat.of().formatHex(Staging.newDigest().digest(data));
    }

    @Override
    public void close() {
        server.close();
    }
}
