package org.launcher.update;

import com.sun.net.httpserver.HttpServer;
import java.io.IOException;
import java.io.InputStream;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.URI;
import java.net.http.HttpClient;
import java.net.http.HttpRequest;
import java.net.http.HttpResponse;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.MessageDigest;
import java.time.Duration;
import java.time.Instant;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.HexFormat;
import java.util.List;
import java.util.Locale;
import java.util.Random;
import java.util.Set;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;

/**
 * The library against bare JDK code doing only the unavoidable work, the
 * two sides alternating (a warm-up round of each first, not counted):
 * deciding what changed over many unchanged files against a bare
 * MessageDigest loop over the same files, and a loopback download against
 * a bare HttpClient download to a file, and parsing a manifest of 20,000
 * files and 20,000 removals against bare decoding, splitting and one hash
 * lookup per path. Prints the median ratio of bare time to library time
 * (1.0: as fast as bare; the goal is at least 0.8, for the parse a time
 * under a second, since the bare side checks no path), with min and max.
 *   Bench WORK_DIR FILES FILE_BYTES DOWNLOAD_BYTES ROUNDS
 */
public final class Bench {
    private interface Run {
        void run() throws Exception;
    }

    public static void main(String[] args) throws Exception {
        Path work = Path.of(args[0]);
        int files = Integer.parseInt(args[1]);
        int fileBytes = Integer.parseInt(args[2]);
        int downloadBytes = Integer.parseInt(args[3]);
        int rounds = Integer.parseInt(args[4]);
        Staging.deleteTree(work);
        decide(work.resolve("decide"), files, fileBytes, rounds);
        download(work.resolve("download"), downloadBytes, rounds);
        parse(20_000, 20_000, rounds);
        Staging.deleteTree(work);
    }

    private static void decide(Path install, int count, int size, int rounds) throws Exception {
        Manifest.Builder builder = baseManifest();
        List<Path> paths = new ArrayList<>();
        List<String> hashes = new ArrayList<>();
        Random random = new Random(1);
        byte[] content = new byte[size];
        for (int i = 0; i < count; i++) {
            String path = "lib/d" + (i / 100) + "/f" + i + ".bin";
            random.nextBytes(content);
            Path file = install.resolve(path);
            Files.createDirectories(file.getParent());
            Files.write(file, content);
            String hash = HexFormat.of().formatHex(MessageDigest.getInstance("SHA-256").digest(content));
            builder.file(path, size, hash);
            paths.add(file);
            hashes.add(hash);
        }
        layout(install);
        Manifest manifest = builder.build();
        Installation installation = Installation.at(install);
        compare(String.format("decide what changed, %,d unchanged files, %d MiB", count, (long) count * size >> 20), rounds,
                () -> {
                    if (!Updater.changedFiles(installation, manifest, () -> false).isEmpty()) throw new AssertionError("changed");
                },
                () -> {
                    byte[] buffer = new byte[1 << 16];
                    for (int i = 0; i < paths.size(); i++) {
                        MessageDigest digest = MessageDigest.getInstance("SHA-256");
                        try (InputStream in = Files.newInputStream(paths.get(i))) {
                            for (int n; (n = in.read(buffer)) > 0; ) digest.update(buffer, 0, n);
                        }
                        if (!HexFormat.of().formatHex(digest.digest()).equals(hashes.get(i))) throw new AssertionError("changed");
                    }
                });
    }

    private static void download(Path install, int size, int rounds) throws Exception {
        byte[] body = new byte[size];
        new Random(2).nextBytes(body);
        HttpServer server = HttpServer.create(new InetSocketAddress(InetAddress.getLoopbackAddress(), 0), 0);
        ExecutorService executor = Executors.newCachedThreadPool();
        server.setExecutor(executor);
        server.createContext("/", exchange -> {
            try (exchange) {
                exchange.getResponseHeaders().set("ETag", "\"big\"");
                exchange.sendResponseHeaders(200, body.length);
                exchange.getResponseBody().write(body);
            }
        });
        server.start();
        try {
            URI base = URI.create("http://127.0.0.1:" + server.getAddress().getPort() + "/files/");
            String hash = HexFormat.of().formatHex(MessageDigest.getInstance("SHA-256").digest(body));
            layout(install);
            Manifest manifest = baseManifest().base(base).file("big.bin", size, hash).build();
            HttpClient client = HttpClient.newBuilder().version(HttpClient.Version.HTTP_1_1)
                    .followRedirects(HttpClient.Redirect.NEVER).build();
            Updater updater = Updater.newBuilder().installation(Installation.at(install)).manifest(base.resolve("/m"))
                    .trust(Keys.generate().getPublic()).appId("bench").httpClient(client).allowPlainHttp(true).build();
            UpdateCheck check = new UpdateCheck(manifest, 0, true);
            Path bare = install.resolve("bare.bin");
            compare(String.format("loopback download, %d MiB", size >> 20), rounds,
                    () -> {
                        Staging.deleteTree(install.resolve("update"));
                        updater.stage(check, UpdateProgress.NONE, () -> false);
                        if (Files.size(install.resolve("update/big.bin")) != size) throw new AssertionError("size");
                    },
                    () -> {
                        Files.deleteIfExists(bare);
                        HttpResponse<Path> r = client.send(HttpRequest.newBuilder(base.resolve("big.bin")).build(),
                                HttpResponse.BodyHandlers.ofFile(bare));
                        if (r.statusCode() != 200 || Files.size(bare) != size) throw new AssertionError("bare download");
                    });
        } finally {
            server.stop(0);
            executor.shutdownNow();
        }
    }

    /**
     * A manifest of {@code files} files and {@code removals} removals, beyond
     * what a client accepts (1 MiB), so that the parser's work per path
     * shows: checking each path against every other one made this take
     * half a minute.
     */
    private static void parse(int files, int removals, int rounds) throws Exception {
        StringBuilder out = new StringBuilder(Manifest.FORMAT_LINE).append('\n')
                .append("app bench\nversion 1\nsequence 1\nexpires 2099-01-01T00:00:00Z\nbase https://example.com/\n");
        String hash = "0".repeat(64);
        for (int i = 0; i < files; i++) out.append("file 1 ").append(hash).append(" lib/d").append(i / 100).append("/f").append(i).append(".bin\n");
        for (int i = 0; i < removals; i++) out.append("remove old/d").append(i / 100).append("/r").append(i).append(".bin\n");
        byte[] text = out.toString().getBytes(StandardCharsets.UTF_8);
        compare(String.format("parse a manifest of %,d files and %,d removals, %.1f MiB", files, removals, text.length / 1048576.0), rounds,
                // The bare side checks no path; what counts is the library's time, once quadratic (36 s).
                "goal: the library's time in proportion to the paths, under a second",
                () -> {
                    Manifest m = Manifest.parse(text, "bench", Integer.MAX_VALUE);
                    if (m.files().size() != files || m.removed().size() != removals) throw new AssertionError("parse");
                },
                () -> {
                    String all = StandardCharsets.UTF_8.newDecoder().decode(ByteBuffer.wrap(text)).toString();
                    Set<String> seen = new HashSet<>();
                    String[] lines = all.split("\n");
                    for (int i = 6; i < lines.length; i++) {
                        String line = lines[i];
                        int space = line.lastIndexOf(' ');
                        if (!seen.add(line.substring(space + 1).toUpperCase(Locale.ROOT))) throw new AssertionError("twice");
                    }
                });
    }

    private static Manifest.Builder baseManifest() {
        return Manifest.newBuilder().appId("bench").version("1").sequence(1)
                .expires(Instant.now().plus(Duration.ofDays(1))).base(URI.create("https://example.com/"));
    }

    private static void layout(Path install) throws IOException {
        Files.createDirectories(install.resolve("runtime/bin"));
        Files.write(install.resolve("app.jar"), new byte[1]);
        Files.write(install.resolve("runtime/bin/java.exe"), new byte[1]);
    }

    private static void compare(String name, int rounds, Run library, Run bare) throws Exception {
        compare(name, rounds, "goal at least 0.8", library, bare);
    }

    private static void compare(String name, int rounds, String goal, Run library, Run bare) throws Exception {
        library.run();
        bare.run();
        double[] ratios = new double[rounds];
        double libraryTotal = 0;
        double bareTotal = 0;
        for (int i = 0; i < rounds; i++) {
            double a = time(library);
            double b = time(bare);
            libraryTotal += a;
            bareTotal += b;
            ratios[i] = b / a;
        }
        double[] sorted = ratios.clone();
        Arrays.sort(sorted);
        System.out.printf("%s: library %.3f s, bare %.3f s (mean of %d); bare/library %.2f (%.2f to %.2f), %s%n",
                name, libraryTotal / rounds, bareTotal / rounds, rounds, sorted[rounds / 2], sorted[0], sorted[rounds - 1], goal);
    }

    private static double time(Run run) throws Exception {
        long start = System.nanoTime();
        run.run();
        return (System.nanoTime() - start) / 1e9;
    }
}
