import com.sun.net.httpserver.HttpServer;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.URI;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.atomic.AtomicBoolean;
import javax.swing.JProgressBar;
import org.launcher.update.Keys;
import org.launcher.update.Publish;
import org.launcher.update.Updater;

// The test's driver for the user's guide's AppUpdate class, run from the
// scratch installation's app.jar:
//   update RELEASE_DIR PRIVATE_KEY PUBLIC_KEY
//       publishes RELEASE_DIR on a loopback server with the publisher's
//       command line, as the guide shows, then runs the guide's
//       updateAndRestart, which must end the process with 69
//   outcome PUBLIC_KEY
//       prints the guide's lastUpdate
// The guide's updater() is used for the installation it finds; the test's
// own updater differs only in the address, the key and plain HTTP.
public final class Main {
    public static void main(String[] args) throws Exception {
        Updater guide = AppUpdate.updater();
        if (args[0].equals("outcome")) {
            System.out.println(AppUpdate.lastUpdate(guide));
            return;
        }
        Path release = Path.of(args[1]);
        Path manifest = release.resolveSibling("update-manifest.txt");
        HttpServer server = HttpServer.create(new InetSocketAddress(InetAddress.getLoopbackAddress(), 0), 0);
        ExecutorService executor = Executors.newCachedThreadPool();
        server.setExecutor(executor);
        server.createContext("/", exchange -> {
            try (exchange) {
                String path = exchange.getRequestURI().getPath();
                Path file = path.startsWith("/myapp/2.0/") ? release.resolve(path.substring(11))
                        : manifest.resolveSibling(path.substring(path.lastIndexOf('/') + 1));
                if (!Files.isRegularFile(file)) {
                    exchange.sendResponseHeaders(404, -1);
                    return;
                }
                exchange.sendResponseHeaders(200, Files.size(file));
                Files.copy(file, exchange.getResponseBody());
            }
        });
        server.start();
        String site = "http://127.0.0.1:" + server.getAddress().getPort() + "/myapp/";
        if (Publish.run(new String[] {"manifest", "--key", args[2], "--app", "com.example.myapp", "--version", "2.0",
                "--sequence", "2", "--valid-days", "90", "--base", site + "2.0/", "--previous",
                release.resolveSibling("manifest-1.txt").toString(), release.toString(), manifest.toString()},
                System.out, System.err) != 0) {
            System.exit(1);
        }
        Updater updater = Updater.newBuilder().installation(guide.installation()).manifest(URI.create(site + "update-manifest.txt"))
                .trust(Keys.publicKey(Files.readString(Path.of(args[3])))).allowPlainHttp(true).build();
        System.out.println("before: [" + AppUpdate.lastUpdate(updater) + "]");
        AppUpdate.updateAndRestart(updater, new JProgressBar(), new AtomicBoolean());
        System.err.println("updateAndRestart returned instead of exiting");
        System.exit(1);
    }
}
