package org.launcher.update;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTimeoutPreemptively;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.sun.net.httpserver.HttpExchange;
import com.sun.net.httpserver.HttpHandler;
import java.io.IOException;
import java.io.OutputStream;
import java.net.http.HttpClient;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.time.Duration;
import java.time.Instant;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.function.BooleanSupplier;
import java.util.function.Function;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class UpdaterTest {
    @TempDir
    Path root;

    /** A way to spoil release 2's publication, and what the refusal must name. */
    interface Spoil {
        void apply(UpdateFixture f) throws Exception;
    }

    static Arguments hostile(String name, Spoil spoil, String subject, String reason) {
        return Arguments.of(name, spoil, subject, reason);
    }

    static byte[] app2(UpdateFixture f) {
        return f.release2.get("app.jar");
    }

    static void route(UpdateFixture f, String path, HttpHandler handler) {
        f.server.routes.put(UpdateFixture.route(path), handler);
    }

    static Stream<Arguments> hostileServersAndManifests() {
        return Stream.of(
            hostile("wrong hash", f -> {
                byte[] wrong = app2(f).clone();
                wrong[1234] ^= 1;
                route(f, "app.jar", TestServer.file(wrong, "\"w\""));
            }, "app.jar", "SHA-256 of the download is"),
            hostile("body shorter than its size", f ->
                route(f, "app.jar", TestServer.file(Arrays.copyOf(app2(f), 1000), "\"w\"")),
                "app.jar", "ended the file after 1000 of 200000 bytes"),
            hostile("body longer than its size, announced", f ->
                route(f, "app.jar", TestServer.file(Arrays.copyOf(app2(f), 200_001), "\"w\"")),
                "app.jar", "sends 200001 bytes from byte 0, more than the 200000"),
            hostile("body longer than its size, chunked", f -> route(f, "app.jar", exchange -> {
                exchange.sendResponseHeaders(200, 0);
                try (OutputStream out = exchange.getResponseBody()) {
                    out.write(app2(f));
                    out.write(new byte[70_000]);
                }
            }), "app.jar", "sent more than the 200000 bytes"),
            hostile("headers slower than the timeout", f -> {
                f.timeout = Duration.ofMillis(300);
                route(f, "app.jar", exchange -> {
                    sleep(3000);
                    TestServer.serve(exchange, app2(f), "\"a\"", true);
                });
            }, "app.jar", "no response from"),
            hostile("body stalls longer than the timeout", f -> {
                f.timeout = Duration.ofMillis(300);
                route(f, "app.jar", exchange -> {
                    exchange.sendResponseHeaders(200, app2(f).length);
                    exchange.getResponseBody().write(app2(f), 0, 50_000);
                    exchange.getResponseBody().flush();
                    sleep(3000);
                });
            }, "app.jar", "no data for 0.3 s"),
            hostile("body trickles, each byte within the timeout", f -> {
                f.timeout = Duration.ofMillis(500);
                route(f, "lib/new dir/new #1.jar", exchange -> trickle(exchange, f.release2.get("lib/new dir/new #1.jar"), false));
            }, "lib/new dir/new #1.jar", "not complete within 0.957 s (the timeout of 0.5 s plus 30000 bytes at 64 KiB/s)"),
            hostile("manifest trickles, each byte within the timeout", f -> {
                f.timeout = Duration.ofMillis(500);
                f.server.routes.put("/update-manifest.txt", exchange -> trickle(exchange, f.manifestText(), true));
            }, "/update-manifest.txt", "not complete within"),
            hostile("manifest larger than 1 MiB", f ->
                f.server.routes.put("/update-manifest.txt", TestServer.file(new byte[(1 << 20) + 1], "\"m\"")),
                "/update-manifest.txt", "larger than 1048576 bytes"),
            hostile("a file inside a removed directory", f -> f.fileLines.add("file 1 " + "0".repeat(64) + " Plugins/new.txt"),
                "/update-manifest.txt", "path \"Plugins/new.txt\" lies inside or around the removed path \"plugins\""),
            hostile("a removal inside a file", f -> f.removeLines.add("remove APP.JAR/old.txt"),
                "/update-manifest.txt", "path \"app.jar\" lies inside or around the removed path \"APP.JAR/old.txt\""),
            hostile("file redirected to another host", f -> route(f, "app.jar", exchange -> {
                exchange.getResponseHeaders().set("Location", "http://localhost:" + f.server.port() + "/elsewhere/app.jar");
                exchange.sendResponseHeaders(302, -1);
            }), "app.jar", "to another host (http://localhost:"),
            hostile("file missing on the server", f -> route(f, "app.jar", exchange -> exchange.sendResponseHeaders(404, -1)),
                "app.jar", "HTTP status 404"),
            hostile("plain HTTP not allowed", f -> f.allowPlainHttp = false, "/update-manifest.txt", "not an HTTPS address"),
            hostile("replayed old manifest", f -> f.sequence = "1", "/update-manifest.txt",
                "is the installed one, but the manifest differs"),
            hostile("replayed older manifest", f -> {
                f.sequence = "1";
                Files.write(f.install.resolve(Installation.MANIFEST_NAME), new String(Files.readAllBytes(
                        f.install.resolve(Installation.MANIFEST_NAME)), StandardCharsets.UTF_8)
                        .replace("sequence 1\n", "sequence 5\n").getBytes(StandardCharsets.UTF_8));
            }, "/update-manifest.txt", "sequence 1 is below the installed 5"),
            hostile("expired manifest", f -> f.expires = Instant.now().minusSeconds(60).toString(),
                "/update-manifest.txt", "expired at"),
            hostile("signed by an unknown key", f -> f.signer = Keys.generate(), "/update-manifest.txt",
                "signature does not match"),
            hostile("another application's manifest", f -> f.app = "com.example.other", "/update-manifest.txt",
                "is for the application \"com.example.other\""),
            hostile("unknown format version", f -> f.formatLine = "launcher-update-manifest 2", "/update-manifest.txt",
                "format \"launcher-update-manifest 2\" is not known"),
            hostile("unknown line", f -> f.fileLines.add("chmod 755 app.jar"), "/update-manifest.txt", "unknown line"),
            hostile("a file inside another file", f -> f.fileLines.add("file 1 " + "0".repeat(64) + " App.jar/inner.txt"),
                "/update-manifest.txt", "path \"App.jar/inner.txt\" lies inside the file \"app.jar\""),
            // What the launcher's plan refuses, refused before anything is downloaded.
            hostile("a directory where the update puts a file", f ->
                Files.createDirectories(f.install.resolve("lib/empty.txt/inner")),
                "lib/empty.txt", "is a directory, where the update puts a file"),
            hostile("a file where the update needs a directory", f ->
                Files.writeString(f.install.resolve("lib/new dir"), "a file"),
                "lib/new dir", "is a file, where the update needs the directory of \"lib/new dir/new #1.jar\""),
            hostile("a removal through a link", f -> {
                Path outside = Files.createDirectories(f.install.resolveSibling("outside/old"));
                Files.writeString(outside.resolve("readme.txt"), "not the installation's");
                Files.createSymbolicLink(f.install.resolve("docs"), outside.getParent());
                f.removeLines.add("remove docs/old/readme.txt");
            }, "docs", "is a link, and the update's removal \"docs/old/readme.txt\" passes through it"),
            // Sealed again after the launcher rolled it back: offered, it would fail at every restart.
            hostile("a release the launcher rolled back", f -> {
                Files.createDirectories(f.install.resolve("update"));
                Files.writeString(f.install.resolve("update/.sealed"), UpdateFixture.APP + " 2.0 2\n");
                Files.writeString(f.install.resolve("update.outcome"), UpdateOutcome.FORMAT_LINE + "\nresult=rolled-back\n"
                        + "update=" + UpdateFixture.APP + " 2.0 2\nattempts=1\nreason=launcher: update rolled back after move\n");
            }, "/update-manifest.txt", "was rolled back by the launcher (1 failed attempts so far: launcher: update rolled back"),
            hostile("an update with a higher sequence already sealed", f -> {
                Files.createDirectories(f.install.resolve("update"));
                Files.writeString(f.install.resolve("update/.sealed"), UpdateFixture.APP + " 3.0 9\n");
                Files.writeString(f.install.resolve("update/app.jar"), "release 9");
            }, "/update-manifest.txt", "is not above the update already staged"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("hostileServersAndManifests")
    void aHostileServerOrManifestStagesNothing(String name, Spoil spoil, String subject, String reason) throws Exception {
        try (UpdateFixture f = new UpdateFixture(root)) {
            spoil.apply(f);
            f.publish();
            Map<String, String> before = f.installationState();
            UpdateException e = assertThrows(UpdateException.class, f::checkAndStage);
            assertTrue(e.subject().contains(subject), () -> "subject: " + e.getMessage());
            assertTrue(e.reason().contains(reason), () -> "reason: " + e.getMessage());
            assertEquals(before, f.installationState(), "the installation or update\\ changed");
            // Only a refusal of a download itself comes after downloading.
            if (!subject.equals("app.jar") && !subject.equals("lib/new dir/new #1.jar")) {
                assertTrue(f.server.paths().stream().noneMatch(p -> p.startsWith("/files/")), () -> "downloaded: " + f.server.paths());
            }
        }
    }

    static Stream<Arguments> hostilePaths() {
        return Stream.of(
            "../evil.jar", "lib/../../evil.jar", "/etc/evil", "C:/evil.jar", "C:evil.jar", "lib/app.jar:hidden",
            "NUL", "lib/nul.txt", "COM1.jar", "con/x", "LPT9", "app.jar.", "app.jar ", "lib\\evil.jar", "lib//x.jar",
            "./app.jar", "a<b", "update/app.jar", "UPDATE/app.jar", "update.journal", "update.backup/app.jar",
            "update.lock", "update.outcome", "Update.Partial/x", ".sealed", ".remove", ".downloads/x",
            "update-manifest.txt", "tab\there",
            // What the launcher's removal list refuses, so that it would refuse the whole update.
            "COM0", "lib/lpt0.txt", "UPDATE~1.JOU", "up3f2a~1.bac/x", "lib/" + "n".repeat(256),
            // A short name below the top aliases a long one: ".downloads", another file of the release.
            "lib/DOWNLO~1/x.jar", "lib/EXTRA~1.JAR", "a/b/PROGR~12")
            .map(path -> Arguments.of(path));
    }

    @ParameterizedTest(name = "file \"{0}\"")
    @MethodSource("hostilePaths")
    void aHostilePathRefusesTheManifest(String path) throws Exception {
        for (boolean asRemoval : new boolean[] {false, true}) {
            Path dir = Files.createTempDirectory(root, "case");
            try (UpdateFixture f = new UpdateFixture(dir)) {
                if (asRemoval) f.removeLines.add("remove " + path); else f.fileLines.add("file 1 " + "0".repeat(64) + " " + path);
                f.publish();
                Map<String, String> before = f.installationState();
                UpdateException e = assertThrows(UpdateException.class, f::checkAndStage);
                assertTrue(e.subject().endsWith("/update-manifest.txt"), e::getMessage);
                assertTrue(e.reason().contains("path \"" + Manifest.clip(path) + "\": "), e::getMessage);
                assertEquals(before, f.installationState());
            }
        }
    }

    @Test
    void aPathListedTwiceAsWindowsComparesNamesRefusesTheManifest() throws Exception {
        try (UpdateFixture f = new UpdateFixture(root)) {
            f.removeLines.add("remove LIB/SAME.JAR");
            f.publish();
            UpdateException e = assertThrows(UpdateException.class, f::checkAndStage);
            assertTrue(e.reason().contains("\"LIB/SAME.JAR\" is listed twice (as \"lib/same.jar\""), e::getMessage);
        }
    }

    @Test
    void stagesOnlyWhatChangedThenTheRemovalListThenTheSealAndRenamesInOneStep() throws Exception {
        try (UpdateFixture f = new UpdateFixture(root)) {
            f.publish();
            Map<String, String> before = f.installationState();
            List<long[]> reports = new ArrayList<>();
            Updater updater = f.updater();
            UpdateCheck check = updater.check();
            assertTrue(check.isNewer());
            assertEquals(1, check.installedSequence());
            StagedUpdate staged = updater.stage(check, (done, total, file) -> reports.add(new long[] {done, total}), () -> false);

            assertEquals(List.of("app.jar", "lib/empty.txt", "lib/new dir/new #1.jar"), staged.changed());
            assertEquals(List.of("lib/old.jar", "plugins"), staged.removed());
            assertEquals(230_000, staged.bytesDownloaded());
            assertEquals(List.of("/update-manifest.txt", "/update-manifest.txt.sig", "/files/app.jar",
                    "/files/lib/empty.txt", "/files/lib/new%20dir/new%20%231.jar"), f.server.paths());
            Path update = f.install.resolve("update");
            assertEquals(0, Files.size(update.resolve("lib/empty.txt")));
            assertArrayEquals(f.release2.get("app.jar"), Files.readAllBytes(update.resolve("app.jar")));
            assertArrayEquals(f.release2.get("lib/new dir/new #1.jar"), Files.readAllBytes(update.resolve("lib/new dir/new #1.jar")));
            assertArrayEquals(f.manifestText(), Files.readAllBytes(update.resolve(Installation.MANIFEST_NAME)));
            assertEquals("lib/old.jar\nplugins\n", Files.readString(update.resolve(".remove")));
            assertEquals(UpdateFixture.APP + " 2.0 2\n", Files.readString(update.resolve(".sealed")));
            assertEquals(List.of(".remove", ".sealed", "app.jar", "lib", "update-manifest.txt"),
                    Files.list(update).map(p -> p.getFileName().toString()).sorted().toList());
            assertFalse(Files.exists(f.install.resolve(Staging.PARTIAL_NAME)));
            // Nothing outside update\ changed.
            Map<String, String> after = f.installationState();
            after.keySet().removeIf(p -> p.startsWith("update" + root.getFileSystem().getSeparator()) || p.equals("update"));
            assertEquals(before, after);
            long[] last = reports.get(reports.size() - 1);
            assertEquals(230_000, last[0]);
            assertEquals(230_000, last[1]);
            for (int i = 1; i < reports.size(); i++) assertTrue(reports.get(i)[0] >= reports.get(i - 1)[0], "progress went back");
            assertEquals(UpdateOutcome.State.PENDING, updater.lastOutcome().state());

            // Staging the same update again finds it sealed and downloads nothing.
            int requests = f.server.requests.size();
            assertTrue(updater.stage(updater.check(), UpdateProgress.NONE, () -> false).alreadyStaged());
            assertEquals(requests + 2, f.server.requests.size());

            // Once the launcher has moved it in, the installed manifest is release 2's and nothing is newer.
            mergeAsTheLauncherDoes(f.install);
            UpdateCheck again = updater.check();
            assertFalse(again.isNewer());
            assertEquals(2, again.installedSequence());
            assertThrows(UpdateException.class, () -> updater.stage(again, UpdateProgress.NONE, () -> false));
        }
    }

    @Test
    void whatEarlierAttemptsLeftIsClearedReadOnlyEntriesAndLinksIncluded() throws Exception {
        try (UpdateFixture f = new UpdateFixture(root)) {
            f.publish();
            Path update = f.install.resolve("update");
            Path outside = Files.createDirectories(root.resolve("outside"));
            Files.writeString(outside.resolve("canary.txt"), "canary");
            Files.createDirectories(update.resolve("lib/deep"));
            Files.writeString(update.resolve("lib/deep/stale.jar"), "stale");
            Files.writeString(update.resolve("notes.txt"), "left over");
            update.resolve("notes.txt").toFile().setReadOnly();
            update.resolve("lib/deep").toFile().setReadOnly();
            Files.createSymbolicLink(update.resolve("link-to-outside"), outside);
            Files.createSymbolicLink(update.resolve("lib/file-link"), outside.resolve("canary.txt"));
            // What a crash leaves beside it: a stage sealed but not yet renamed, and a clearing cut short.
            Path partial = f.install.resolve(Staging.PARTIAL_NAME);
            Files.createDirectories(partial.resolve("lib"));
            Files.writeString(partial.resolve(".sealed"), UpdateFixture.APP + " 1.5 1\n");
            Files.writeString(partial.resolve(".remove"), "app.jar\n");
            Files.writeString(partial.resolve("lib/stale.jar"), "another release's file");
            // Directories of another release, which staged empty would be created, one where this update removes.
            Files.createDirectories(partial.resolve("plugins/retired"));
            Files.createDirectories(partial.resolve("lib/gone"));
            Files.createDirectories(f.install.resolve(Staging.STALE_NAME));
            Files.writeString(f.install.resolve(Staging.STALE_NAME + "/half-deleted.jar"), "x");

            f.checkAndStage();

            assertEquals("lib/old.jar\nplugins\n", Files.readString(update.resolve(".remove")));
            assertFalse(Files.exists(update.resolve("lib/stale.jar")));

            assertEquals(List.of(".remove", ".sealed", "app.jar", "lib", "update-manifest.txt"),
                    Files.list(update).map(p -> p.getFileName().toString()).sorted().toList());
            assertEquals(List.of("empty.txt", "new dir"),
                    Files.list(update.resolve("lib")).map(p -> p.getFileName().toString()).sorted().toList());
            assertEquals("canary", Files.readString(outside.resolve("canary.txt")));
            assertFalse(Files.exists(f.install.resolve(Staging.STALE_NAME)));
        }
    }

    @Test
    void anUpdateDirectoryThatIsALinkIsDeletedAsALink() throws Exception {
        try (UpdateFixture f = new UpdateFixture(root)) {
            f.publish();
            Path outside = Files.createDirectories(root.resolve("outside"));
            Files.writeString(outside.resolve("canary.txt"), "canary");
            Files.createSymbolicLink(f.install.resolve("update"), outside);
            f.checkAndStage();
            assertFalse(Files.isSymbolicLink(f.install.resolve("update")));
            assertEquals(List.of("canary.txt"), Files.list(outside).map(p -> p.getFileName().toString()).toList());
        }
    }

    /** A 206 answer with the given Content-Range and Content-Type (either may be null) and the body from byte 80000. */
    static Function<byte[], HttpHandler> partialAnswer(String contentRange, String contentType) {
        return body -> exchange -> {
            if (contentRange != null) exchange.getResponseHeaders().set("Content-Range", contentRange);
            if (contentType != null) exchange.getResponseHeaders().set("Content-Type", contentType);
            exchange.getResponseHeaders().set("ETag", "\"one\"");
            exchange.sendResponseHeaders(206, body.length - 80_000);
            exchange.getResponseBody().write(body, 80_000, body.length - 80_000);
        };
    }

    /**
     * How the second request of an interrupted download is answered, and what
     * must come of it: "resumed" (or started again on a whole body) in that
     * call; "restarted" at once without a range when the answer cannot be
     * used, since kept, the download would meet the same answer at every
     * later attempt; "refused" by the hash, then started again next time.
     */
    static Stream<Arguments> resumes() {
        return Stream.of(
            Arguments.of("honours Range and If-Range", (Function<byte[], HttpHandler>) body ->
                exchange -> TestServer.serve(exchange, body, "\"one\"", true), "bytes=80000-", "resumed"),
            Arguments.of("ignores Range", (Function<byte[], HttpHandler>) body ->
                exchange -> TestServer.serve(exchange, body, "\"one\"", false), "bytes=80000-", "resumed"),
            Arguments.of("changed its file since (If-Range)", (Function<byte[], HttpHandler>) body ->
                exchange -> TestServer.serve(exchange, body, "\"two\"", true), "bytes=80000-", "resumed"),
            Arguments.of("changed its file and ignores If-Range", (Function<byte[], HttpHandler>) body ->
                exchange -> {
                    byte[] changed = body.clone();
                    changed[0] ^= 1;
                    changed[190_000] ^= 1;
                    TestServer.serve(exchange, changed, "\"two\"", true, false);
                }, "bytes=80000-", "refused"),
            Arguments.of("answers 416", (Function<byte[], HttpHandler>) body ->
                exchange -> exchange.sendResponseHeaders(416, -1), "bytes=80000-", "restarted"),
            Arguments.of("gives a range no long holds", partialAnswer("bytes 80000-99999999999999999999999/200000", null),
                "bytes=80000-", "restarted"),
            Arguments.of("gives a range from another byte", partialAnswer("bytes 70000-199999/200000", null),
                "bytes=80000-", "restarted"),
            Arguments.of("gives another total", partialAnswer("bytes 80000-199999/300000", null), "bytes=80000-", "restarted"),
            Arguments.of("sends several ranges", partialAnswer(null, "multipart/byteranges; boundary=x"),
                "bytes=80000-", "restarted"));
    }

    @ParameterizedTest(name = "a server that {0}")
    @MethodSource("resumes")
    void anInterruptedDownloadResumesOrStartsAgain(String name, Function<byte[], HttpHandler> second, String range,
                                                    String outcome) throws Exception {
        try (UpdateFixture f = new UpdateFixture(root)) {
            byte[] body = app2(f);
            AtomicInteger calls = new AtomicInteger();
            HttpHandler then = second.apply(body);
            route(f, "app.jar", exchange -> {
                if (calls.incrementAndGet() == 1) TestServer.cutShort(exchange, body, "\"one\"", 80_000);
                else if (calls.get() == 2) then.handle(exchange);
                else TestServer.serve(exchange, body, "\"three\"", true);
            });
            f.publish();
            Map<String, String> before = f.installationState();
            UpdateException cut = assertThrows(UpdateException.class, f::checkAndStage);
            assertEquals("app.jar", cut.subject());
            assertTrue(cut.reason().contains("stopped after 80000 of 200000 bytes"), cut::getMessage);
            assertEquals(before, f.installationState());

            List<TestServer.Request> appRequests = new ArrayList<>();
            if (!outcome.equals("refused")) {
                f.checkAndStage();
            } else {
                UpdateException mixed = assertThrows(UpdateException.class, f::checkAndStage);
                assertTrue(mixed.reason().contains("SHA-256 of the download is"), mixed::getMessage);
                assertEquals(before, f.installationState());
                f.checkAndStage();  // starts from byte 0 and succeeds
            }
            synchronized (f.server.requests) {
                for (TestServer.Request r : f.server.requests) if (r.path().equals("/files/app.jar")) appRequests.add(r);
            }
            assertEquals(range, appRequests.get(1).range());
            assertEquals("\"one\"", appRequests.get(1).ifRange());
            if (!outcome.equals("resumed")) assertEquals(null, appRequests.get(2).range(), "a discarded download is not resumed");
            assertEquals(outcome.equals("resumed") ? 2 : 3, appRequests.size());
            assertArrayEquals(body, Files.readAllBytes(f.install.resolve("update/app.jar")));
        }
    }

    @Test
    void cancellingStagesNothingAndALaterCallResumes() throws Exception {
        try (UpdateFixture f = new UpdateFixture(root)) {
            f.publish();
            Map<String, String> before = f.installationState();
            Updater updater = f.updater();
            long[] seen = new long[1];
            UpdateException e = assertThrows(UpdateException.class, () -> updater.stage(updater.check(),
                    (done, total, file) -> seen[0] = done, () -> seen[0] > 100_000));
            assertTrue(e.reason().equals("cancelled"), e::getMessage);
            assertEquals(before, f.installationState());
            f.server.requests.clear();
            updater.stage(updater.check(), UpdateProgress.NONE, () -> false);
            TestServer.Request resumed = f.server.requests.stream().filter(r -> r.path().equals("/files/app.jar")).findFirst().get();
            assertTrue(resumed.range() != null && resumed.range().startsWith("bytes="), "not resumed: " + resumed);
            assertArrayEquals(app2(f), Files.readAllBytes(f.install.resolve("update/app.jar")));
        }
    }

    @Test
    void aTrustedRotationKeyIsAccepted() throws Exception {
        try (UpdateFixture f = new UpdateFixture(root)) {
            java.security.KeyPair next = Keys.generate();
            f.signer = next;
            f.publish();
            Updater updater = Updater.newBuilder().installation(Installation.at(f.install))
                    .manifest(f.server.uri("/update-manifest.txt")).trust(Keys.generate().getPublic())
                    .trust(next.getPublic()).allowPlainHttp(true).build();
            assertTrue(updater.check().isNewer());
        }
    }

    /** Writes zeros over {@code length} bytes of {@code file} from {@code at}: its size stays, its content does not. */
    static void zero(Path file, long at, int length) {
        try (java.nio.channels.FileChannel out = java.nio.channels.FileChannel.open(file, java.nio.file.StandardOpenOption.WRITE)) {
            out.write(java.nio.ByteBuffer.allocate(length), at);
        } catch (IOException e) {
            throw new java.io.UncheckedIOException(e);
        }
    }

    @Test
    void aFileThatChangesOnTheDiskAfterItsDownloadIsNeverSealed() throws Exception {
        try (UpdateFixture f = new UpdateFixture(root)) {
            f.publish();
            Map<String, String> before = f.installationState();
            Updater updater = f.updater();
            Path staged = f.install.resolve(Staging.PARTIAL_NAME).resolve("app.jar");
            // While a later file arrives, something writes zeros into app.jar, already checked by the hash of
            // its bytes as they came and moved into the stage: what a second writer of its download did.
            boolean[] spoiled = new boolean[1];
            UpdateException e = assertThrows(UpdateException.class, () -> updater.stage(updater.check(), (done, total, file) -> {
                if (file.equals("lib/new dir/new #1.jar") && !spoiled[0]) {
                    zero(staged, 150_000, 50_000);
                    spoiled[0] = true;
                }
            }, () -> false));
            assertEquals(staged.toString(), e.subject());
            assertTrue(e.reason().startsWith("changed on the disk after its download"), e::getMessage);
            assertEquals(before, f.installationState(), "sealed or staged");
            f.checkAndStage();
            assertArrayEquals(app2(f), Files.readAllBytes(f.install.resolve("update/app.jar")));
        }
    }

    @Test
    void aSealedUpdateWhoseFileChangedIsStagedAgainNotOffered() throws Exception {
        try (UpdateFixture f = new UpdateFixture(root)) {
            f.publish();
            f.checkAndStage();
            Path app = f.install.resolve("update/app.jar");
            zero(app, 100_000, 1000);
            StagedUpdate again = f.checkAndStage();
            assertFalse(again.alreadyStaged());
            assertArrayEquals(app2(f), Files.readAllBytes(app));
            assertTrue(f.checkAndStage().alreadyStaged());
        }
    }

    @Test
    void aLeftoverThatOnlyACoarseCaseFoldTakesForAPlannedFileIsNotStaged() throws Exception {
        try (UpdateFixture f = new UpdateFixture(root)) {
            byte[] sharp = UpdateFixture.bytes(13, 5000);
            f.release2.put("lib/stra\u00dfe.jar", sharp);
            f.fileLines.add("file 5000 " + UpdateFixture.sha256(sharp) + " lib/stra\u00dfe.jar");
            f.server.routes.put("/files/lib/stra%C3%9Fe.jar", TestServer.file(sharp, "\"s\""));  // as the client sends it
            f.publish();
            // Java's full case mapping makes "STRASSE" of "straße"; NTFS and the launcher keep them two files,
            // and the leftover would be merged beside the new one.
            Path partial = Files.createDirectories(f.install.resolve(Staging.PARTIAL_NAME).resolve("lib"));
            Files.writeString(partial.resolve("STRASSE.jar"), "another release's file");
            f.checkAndStage();
            assertEquals(List.of("empty.txt", "new dir", "stra\u00dfe.jar"),
                    Files.list(f.install.resolve("update/lib")).map(p -> p.getFileName().toString()).sorted().toList());
        }
    }

    @Test
    void withoutAnInstalledManifestOnlyAGivenFloorLetsACheckThrough() throws Exception {
        try (UpdateFixture f = new UpdateFixture(root)) {
            f.publish();
            Files.delete(f.install.resolve(Installation.MANIFEST_NAME));
            Function<Long, Updater> updater = floor -> {
                try {
                    Updater.Builder b = Updater.newBuilder().installation(Installation.at(f.install)).appId(UpdateFixture.APP)
                            .manifest(f.server.uri("/update-manifest.txt")).trust(UpdateFixture.PUBLISHER.getPublic())
                            .allowPlainHttp(true);
                    return (floor == null ? b : b.sequenceFloor(floor)).build();
                } catch (UpdateException e) {
                    throw new IllegalStateException(e);
                }
            };
            UpdateException none = assertThrows(UpdateException.class, () -> updater.apply(null).check());
            assertEquals(f.install.resolve(Installation.MANIFEST_NAME).toString(), none.subject());
            assertTrue(none.reason().startsWith("is missing, so the installed release is not known"), none::getMessage);
            assertTrue(updater.apply(1L).check().isNewer());
            UpdateCheck same = updater.apply(2L).check();
            assertFalse(same.isNewer());
            assertEquals(2, same.installedSequence());
            UpdateException above = assertThrows(UpdateException.class, () -> updater.apply(3L).check());
            assertTrue(above.reason().contains("sequence 2 is below the installed 3"), above::getMessage);
        }
    }

    /** Release 2 is published over the installed 1; the launcher's record names the release it last reverted. */
    @ParameterizedTest(name = "reverted={0}")
    @org.junit.jupiter.params.provider.CsvSource({
        "'com.example.app 2.0 2', false", "'com.example.app 3.0 3', false", "'com.example.app 1.1 1', true",
        "'other.app 2.0 2', true", "'', true"})
    void aReleaseAtOrBelowARevertedSequenceIsNotOffered(String reverted, boolean offered) throws Exception {
        try (UpdateFixture f = new UpdateFixture(root)) {
            f.publish();
            Files.writeString(f.install.resolve("update.outcome"), UpdateOutcome.FORMAT_LINE + "\nresult=applied\nupdate=\n"
                    + "attempts=0\nreason=\n" + (reverted.isEmpty() ? "" : "reverted=" + reverted + "\n"));
            UpdateCheck check = f.updater().check();
            assertEquals(offered, check.isNewer());
            assertEquals(1, check.installedSequence());
        }
    }

    @Test
    void anUpdateSealedAtOrBelowTheInstalledSequenceIsClearedByACheck() throws Exception {
        try (UpdateFixture f = new UpdateFixture(root)) {
            f.publish();
            Path update = Files.createDirectories(f.install.resolve("update"));
            Files.writeString(update.resolve(".sealed"), UpdateFixture.APP + " 1.0 1\n");
            Files.writeString(update.resolve("app.jar"), "release 1 again, or older");
            f.server.routes.clear();  // offline: the downgrade goes all the same
            assertThrows(UpdateException.class, () -> f.updater().check());
            assertFalse(Files.exists(update, LinkOption.NOFOLLOW_LINKS), "the launcher would apply a downgrade");
        }
    }

    @ParameterizedTest(name = "{0}")
    @org.junit.jupiter.params.provider.EnumSource(value = HttpClient.Redirect.class, names = {"ALWAYS", "NORMAL"})
    void aClientThatFollowsRedirectsItselfIsRefused(HttpClient.Redirect policy) throws Exception {
        try (UpdateFixture f = new UpdateFixture(root)) {
            f.client = HttpClient.newBuilder().followRedirects(policy).build();
            IllegalStateException e = assertThrows(IllegalStateException.class, f::updater);
            assertTrue(e.getMessage().contains("give it followRedirects(NEVER)"), e::getMessage);
        }
    }

    /**
     * Which entry of a download in progress an earlier attempt left as a link
     * to a file or folder outside, or a validator that no request can carry.
     */
    static Stream<String> spoiledDownloads() {
        return Stream.of("the downloads folder", "the download", "the validator", "a validator with a line break");
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("spoiledDownloads")
    void aDownloadLeftAsALinkOrUnusableIsNeverReadOrWrittenThrough(String which) throws Exception {
        try (UpdateFixture f = new UpdateFixture(root)) {
            f.publish();
            byte[] body = app2(f);
            Path outside = Files.createDirectories(root.resolve("outside"));
            Path canary = Files.write(outside.resolve("canary.bin"), Arrays.copyOf(body, 80_000));
            Path downloads = f.install.resolve(Staging.PARTIAL_NAME).resolve(Staging.DOWNLOADS_NAME);
            Path part = downloads.resolve(UpdateFixture.sha256(body));
            Path validator = downloads.resolve(UpdateFixture.sha256(body) + ".validator");
            if (which.equals("the downloads folder")) {
                Files.createDirectories(downloads.getParent());
                Files.createSymbolicLink(downloads, outside);
            } else {
                Files.createDirectories(downloads);
                // A resumable download whose one part is a link: followed, the resume would append to the canary.
                if (which.equals("the download")) Files.createSymbolicLink(part, canary); else Files.write(part, Arrays.copyOf(body, 80_000));
                if (which.equals("the validator")) {
                    Files.createSymbolicLink(validator, canary);
                } else {
                    Files.writeString(validator, which.startsWith("a validator") ? "\"one\"\r\nX-Injected: 1" : "\"one\"");
                }
            }
            Map<String, String> outsideBefore = UpdateFixture.snapshot(outside);
            f.checkAndStage();
            assertEquals(outsideBefore, UpdateFixture.snapshot(outside));
            assertArrayEquals(body, Files.readAllBytes(f.install.resolve("update/app.jar")));
        }
    }

    /** The launcher's merge, reduced to what this library relies on: files moved in, removals applied, update\ gone. */
    static void mergeAsTheLauncherDoes(Path install) throws IOException {
        Path update = install.resolve("update");
        for (String gone : Files.readAllLines(update.resolve(".remove"))) Staging.deleteTree(install.resolve(gone));
        try (Stream<Path> walk = Files.walk(update)) {
            for (Path p : walk.filter(Files::isRegularFile).toList()) {
                String rel = update.relativize(p).toString();
                if (rel.equals(".remove") || rel.equals(".sealed")) continue;
                Files.createDirectories(install.resolve(rel).getParent());
                Files.move(p, install.resolve(rel), java.nio.file.StandardCopyOption.REPLACE_EXISTING);
            }
        }
        Staging.deleteTree(update);
        assertFalse(Files.exists(update, LinkOption.NOFOLLOW_LINKS));
    }

    /**
     * Sends {@code body} a byte every 100 ms, with its length announced or
     * chunked; after 5 s it cuts the connection, so that a client without a
     * deadline fails in another way instead of waiting for minutes.
     */
    static void trickle(HttpExchange exchange, byte[] body, boolean announce) throws IOException {
        exchange.sendResponseHeaders(200, announce ? body.length : 0);
        OutputStream out = exchange.getResponseBody();
        long end = System.nanoTime() + 5_000_000_000L;
        for (byte b : body) {
            if (System.nanoTime() > end || Thread.currentThread().isInterrupted()) throw new IOException("cut on purpose");
            out.write(b);
            out.flush();
            sleep(100);
        }
    }

    /** Where a call waits on a silent server, with a timeout far longer than the test. */
    static Stream<Arguments> stalls() {
        return Stream.of(
            Arguments.of("check(), before the manifest's headers", (Spoil) f -> f.server.routes.put("/update-manifest.txt", exchange -> {
                sleep(10_000);
                exchange.sendResponseHeaders(404, -1);
            }), true),
            Arguments.of("check(), in the manifest's body", (Spoil) f -> f.server.routes.put("/update-manifest.txt", exchange -> {
                exchange.sendResponseHeaders(200, f.manifestText().length);
                exchange.getResponseBody().write(f.manifestText(), 0, 100);
                exchange.getResponseBody().flush();
                sleep(10_000);
            }), true),
            Arguments.of("stage(), in a file's body", (Spoil) f -> route(f, "app.jar", exchange -> {
                exchange.sendResponseHeaders(200, app2(f).length);
                exchange.getResponseBody().write(app2(f), 0, 50_000);
                exchange.getResponseBody().flush();
                sleep(10_000);
            }), false));
    }

    /** A cancel ends a call that waits on a silent server within moments, and stages nothing. */
    @ParameterizedTest(name = "{0}")
    @MethodSource("stalls")
    void aCancelEndsACallThatWaitsOnASilentServer(String name, Spoil stall, boolean inCheck) throws Exception {
        try (UpdateFixture f = new UpdateFixture(root)) {
            f.timeout = Duration.ofSeconds(60);
            stall.apply(f);
            f.publish();
            Map<String, String> before = f.installationState();
            Updater updater = f.updater();
            UpdateCheck check = inCheck ? null : updater.check();
            long cancelAt = System.nanoTime() + 300_000_000L;
            BooleanSupplier cancelled = () -> System.nanoTime() > cancelAt;
            UpdateException e = assertTimeoutPreemptively(Duration.ofSeconds(5), () -> assertThrows(UpdateException.class,
                    () -> {
                        if (inCheck) updater.check(cancelled);
                        else updater.stage(check, UpdateProgress.NONE, cancelled);
                    }));
            assertEquals("cancelled", e.reason(), e::getMessage);
            assertEquals(before, f.installationState());
        }
    }

    static void sleep(long millis) {
        try {
            Thread.sleep(millis);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }
}
