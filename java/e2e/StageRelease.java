import com.sun.net.httpserver.HttpServer;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.URI;
import java.net.http.HttpClient;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import org.launcher.update.Installation;
import org.launcher.update.Keys;
import org.launcher.update.Publish;
import org.launcher.update.StagedUpdate;
import org.launcher.update.UpdateCheck;
import org.launcher.update.UpdateProgress;
import org.launcher.update.Updater;

// The application's and the publisher's side of the end-to-end test, on the
// build machine's JDK:
//   stage INSTALL RELEASE_DIR PRIVATE_KEY PUBLIC_KEY VERSION SEQUENCE [REMOVE]
//       publishes RELEASE_DIR on a loopback server (the manifest signed
//       with the publisher's command line, removing what the last published
//       manifest lists and RELEASE_DIR lacks, and REMOVE), then checks and stages it
//       into INSTALL as an application would; the manifest is written
//       beside RELEASE_DIR as update-manifest.txt
//   outcome INSTALL
//       prints what the library makes of the launcher's record
public final class StageRelease {
    public static void main(String[] args) throws Exception {
        Path install = Path.of(args[1]);
        if (args[0].equals("outcome")) {
            System.out.println(Updater.newBuilder().installation(Installation.at(install))
                    .manifest(URI.create("https://unused.invalid/m")).trust(Keys.generate().getPublic()).build()
                    .lastOutcome());
            return;
        }
        Path release = Path.of(args[2]);
        Path manifest = release.resolveSibling("update-manifest.txt");
        HttpServer server = HttpServer.create(new InetSocketAddress(InetAddress.getLoopbackAddress(), 0), 0);
        ExecutorService executor = Executors.newCachedThreadPool();
        server.setExecutor(executor);
        server.createContext("/", exchange -> {
            try (exchange) {
                String path = exchange.getRequestURI().getPath();
                Path file = path.startsWith("/files/") ? release.resolve(path.substring(7))
                        : manifest.resolveSibling(path.substring(1));
                if (!Files.isRegularFile(file)) {
                    exchange.sendResponseHeaders(404, -1);
                    return;
                }
                exchange.sendResponseHeaders(200, Files.size(file));
                Files.copy(file, exchange.getResponseBody());
            }
        });
        server.start();
        try {
            String base = "http://127.0.0.1:" + server.getAddress().getPort();
            // The last release's manifest as published, its signature beside it: the one this
            // driver wrote before, or at first release 1's, which the test script signed.
            Path previous = Files.exists(manifest) ? manifest : release.resolveSibling("manifest-1.txt");
            List<String> command = new ArrayList<>(List.of("manifest", "--key", args[3], "--app", "com.example.e2e",
                    "--version", args[5], "--sequence", args[6], "--valid-days", "1", "--base", base + "/files/",
                    "--previous", previous.toString()));
            if (args.length > 7) command.addAll(List.of("--remove", args[7]));
            command.addAll(List.of(release.toString(), manifest.toString()));
            int status = Publish.run(command.toArray(String[]::new), System.out, System.err);
            if (status != 0) throw new IllegalStateException("the manifest command failed");
            Updater updater = Updater.newBuilder().installation(Installation.at(install))
                    .manifest(URI.create(base + "/update-manifest.txt"))
                    .trust(Keys.publicKey(Files.readString(Path.of(args[4]))))
                    .httpClient(HttpClient.newBuilder().followRedirects(HttpClient.Redirect.NEVER).build())
                    .allowPlainHttp(true).build();
            UpdateCheck check = updater.check();
            if (!check.isNewer()) throw new IllegalStateException("release " + args[5] + " is not newer than the installation");
            StagedUpdate staged = updater.stage(check, UpdateProgress.NONE, () -> false);
            System.out.println("staged " + staged.changed() + ", removing " + staged.removed());
        } finally {
            server.stop(0);
            executor.shutdownNow();
        }
    }
}
