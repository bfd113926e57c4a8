package org.launcher.update;

import com.sun.net.httpserver.HttpExchange;
import com.sun.net.httpserver.HttpHandler;
import com.sun.net.httpserver.HttpServer;
import java.io.IOException;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.URI;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Map;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/** A loopback HTTP server whose routes a test sets, recording every request's range headers. */
final class TestServer implements AutoCloseable {
    record Request(String path, String range, String ifRange) {}

    private static final Pattern RANGE = Pattern.compile("bytes=(\\d+)-");

    final List<Request> requests = Collections.synchronizedList(new ArrayList<>());
    final Map<String, HttpHandler> routes = new ConcurrentHashMap<>();
    private final HttpServer server;
    private final ExecutorService executor = Executors.newCachedThreadPool();

    TestServer() throws IOException {
        server = HttpServer.create(new InetSocketAddress(InetAddress.getLoopbackAddress(), 0), 0);
        server.setExecutor(executor);
        server.createContext("/", exchange -> {
            try (exchange) {
                String path = exchange.getRequestURI().getRawPath();
                requests.add(new Request(path, exchange.getRequestHeaders().getFirst("Range"),
                        exchange.getRequestHeaders().getFirst("If-Range")));
                HttpHandler route = routes.get(path);
                if (route == null) {
                    exchange.sendResponseHeaders(404, -1);
                } else {
                    route.handle(exchange);
                }
            }
            // A failure leaves the handler: the server then drops the connection, as a cut would.
        });
        server.start();
    }

    URI uri(String path) {
        return URI.create("http://127.0.0.1:" + server.getAddress().getPort() + path);
    }

    int port() {
        return server.getAddress().getPort();
    }

    /** The paths requested so far, in order. */
    List<String> paths() {
        synchronized (requests) {
            return requests.stream().map(Request::path).toList();
        }
    }

    /** A file as a well-behaved server serves it: with its ETag, honouring Range under a matching If-Range. */
    static HttpHandler file(byte[] body, String etag) {
        return exchange -> serve(exchange, body, etag, true);
    }

    static void serve(HttpExchange exchange, byte[] body, String etag, boolean honourRange) throws IOException {
        serve(exchange, body, etag, honourRange, true);
    }

    /** As above; a server that does not honour If-Range sends the range asked for even when its file changed. */
    static void serve(HttpExchange exchange, byte[] body, String etag, boolean honourRange, boolean honourIfRange)
            throws IOException {
        exchange.getResponseHeaders().set("ETag", etag);
        exchange.getResponseHeaders().set("Accept-Ranges", "bytes");
        String range = exchange.getRequestHeaders().getFirst("Range");
        String ifRange = exchange.getRequestHeaders().getFirst("If-Range");
        Matcher m = range == null ? null : RANGE.matcher(range);
        if (honourRange && m != null && m.matches() && (ifRange == null || !honourIfRange || ifRange.equals(etag))) {
            int start = Integer.parseInt(m.group(1));
            exchange.getResponseHeaders().set("Content-Range", "bytes " + start + "-" + (body.length - 1) + "/" + body.length);
            exchange.sendResponseHeaders(206, body.length - start);
            exchange.getResponseBody().write(body, start, body.length - start);
        } else {
            exchange.sendResponseHeaders(200, body.length);
            exchange.getResponseBody().write(body);
        }
    }

    /** Announces the whole body, sends {@code sent} bytes of it and cuts the connection. */
    static void cutShort(HttpExchange exchange, byte[] body, String etag, int sent) throws IOException {
        exchange.getResponseHeaders().set("ETag", etag);
        exchange.sendResponseHeaders(200, body.length);
        OutputStream out = exchange.getResponseBody();
        out.write(body, 0, sent);
        out.flush();
        // Closing a fixed-length body early makes the server drop the connection.
        throw new IOException("cut on purpose");
    }

    @Override
    public void close() {
        server.stop(0);
        executor.shutdownNow();
    }
}
