package org.launcher.update;

import java.io.IOException;
import java.net.URI;
import java.net.http.HttpClient;
import java.net.http.HttpHeaders;
import java.net.http.HttpRequest;
import java.net.http.HttpResponse;
import java.net.http.HttpTimeoutException;
import java.nio.ByteBuffer;
import java.time.Duration;
import java.util.Collections;
import java.util.Iterator;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Optional;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.Flow;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;

/**
 * GET requests through the caller's HttpClient (its proxy, authenticator and
 * connect timeout), with this library's rules on top: HTTPS unless plain
 * HTTP was allowed, redirects followed only within the same host and never
 * from HTTPS down to HTTP, and a body that must keep arriving: a read that
 * waits longer than the timeout fails.
 */
final class Transport {
    private static final int MAX_REDIRECTS = 5;
    private static final int IN_FLIGHT = 16;

    private final HttpClient client;
    private final boolean allowPlainHttp;
    private final Duration timeout;

    Transport(HttpClient client, boolean allowPlainHttp, Duration timeout) {
        this.client = client;
        this.allowPlainHttp = allowPlainHttp;
        this.timeout = timeout;
    }

    /** A response whose status line and headers have arrived; the body is read with {@link #next()}. */
    final class Response implements AutoCloseable, Flow.Subscriber<List<ByteBuffer>> {
        final int status;
        final HttpHeaders headers;
        final URI uri;
        private final BlockingQueue<Object> arrived = new LinkedBlockingQueue<>();
        private volatile Flow.Subscription subscription;
        private Iterator<ByteBuffer> current = Collections.emptyIterator();
        private boolean ended;

        private Response(HttpResponse<Flow.Publisher<List<ByteBuffer>>> response) {
            this.status = response.statusCode();
            this.headers = response.headers();
            this.uri = response.uri();
            response.body().subscribe(this);
        }

        Optional<String> header(String name) {
            return headers.firstValue(name);
        }

        /** The next piece of the body, or null at its end. */
        ByteBuffer next() throws IOException {
            while (!current.hasNext()) {
                if (ended) return null;
                Object item;
                try {
                    item = arrived.poll(timeout.toNanos(), TimeUnit.NANOSECONDS);
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                    close();
                    throw new IOException("interrupted");
                }
                if (item == null) {
                    close();
                    throw new HttpTimeoutException("no data for " + seconds(timeout));
                }
                if (item == END) {
                    ended = true;
                } else if (item instanceof Throwable failure) {
                    ended = true;
                    throw failure instanceof IOException io ? io : new IOException(failure.getMessage(), failure);
                } else {
                    @SuppressWarnings("unchecked")
                    List<ByteBuffer> buffers = (List<ByteBuffer>) item;
                    current = buffers.iterator();
                    subscription.request(1);
                }
            }
            return current.next();
        }

        /** Stops the body's transfer, which closes or releases its connection. */
        @Override
        public void close() {
            ended = true;
            Flow.Subscription s = subscription;
            if (s != null) s.cancel();
        }

        @Override
        public void onSubscribe(Flow.Subscription s) {
            subscription = s;
            // A few pieces in flight keep the connection reading while this
            // side hashes and writes, without buffering the body in memory.
            s.request(IN_FLIGHT);
        }

        @Override
        public void onNext(List<ByteBuffer> buffers) {
            arrived.add(buffers);
        }

        @Override
        public void onError(Throwable failure) {
            arrived.add(failure);
        }

        @Override
        public void onComplete() {
            arrived.add(END);
        }
    }

    private static final Object END = new Object();

    /**
     * Sends a GET to {@code uri} with the given headers and returns the final
     * response after same-host redirects. {@code subject} names what is being
     * fetched in errors.
     */
    Response get(URI uri, Map<String, String> headers, String subject) throws UpdateException {
        checkScheme(uri, subject);
        URI target = uri;
        for (int redirects = 0; ; redirects++) {
            HttpRequest.Builder request = HttpRequest.newBuilder(target).GET().timeout(timeout);
            headers.forEach(request::header);
            HttpResponse<Flow.Publisher<List<ByteBuffer>>> response;
            try {
                response = client.send(request.build(), HttpResponse.BodyHandlers.ofPublisher());
            } catch (HttpTimeoutException e) {
                throw new UpdateException(subject, "no response from " + target + " within " + seconds(timeout), e);
            } catch (IOException e) {
                throw new UpdateException(subject, "request to " + target + " failed: " + e, e);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
                throw new UpdateException(subject, "interrupted");
            }
            Response answer = new Response(response);
            // A client that follows redirects itself has already gone there; its answer is not used.
            String refused = refusedRedirect(target, answer.uri);
            if (refused != null) {
                answer.close();
                throw new UpdateException(subject, refused);
            }
            int status = answer.status;
            if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) return answer;
            answer.close();
            String location = answer.header("Location").orElseThrow(() ->
                    new UpdateException(subject, "redirect " + status + " from " + uri + " without a Location"));
            URI next;
            try {
                next = answer.uri.resolve(location);
            } catch (IllegalArgumentException e) {
                throw new UpdateException(subject, "redirect to a malformed address \"" + Manifest.clip(location) + "\"");
            }
            refused = refusedRedirect(target, next);
            if (refused != null) throw new UpdateException(subject, refused);
            if (redirects == MAX_REDIRECTS) throw new UpdateException(subject, "more than " + MAX_REDIRECTS + " redirects from " + uri);
            checkScheme(next, subject);
            target = next;
        }
    }

    void checkScheme(URI uri, String subject) throws UpdateException {
        String scheme = uri.getScheme() == null ? "" : uri.getScheme().toLowerCase(Locale.ROOT);
        if (scheme.equals("https")) return;
        if (scheme.equals("http") && allowPlainHttp) return;
        throw new UpdateException(subject, uri + " is not an HTTPS address"
                + (scheme.equals("http") ? " (plain HTTP was not allowed)" : ""));
    }

    /**
     * Why a redirect from {@code from} to {@code to} is refused, or null when
     * it is followed: only within the same host, and never from HTTPS down.
     * The same for a redirect that the caller's client followed itself.
     */
    static String refusedRedirect(URI from, URI to) {
        if (!sameHost(to, from)) return "redirected from " + from + " to another host (" + to + "), which is refused";
        if ("https".equalsIgnoreCase(from.getScheme()) && !"https".equalsIgnoreCase(to.getScheme())) {
            return "redirected from HTTPS to " + to + ", which is refused";
        }
        return null;
    }

    private static boolean sameHost(URI a, URI b) {
        return a.getHost() != null && a.getHost().equalsIgnoreCase(b.getHost()) && a.getPort() == b.getPort();
    }

    static String seconds(Duration d) {
        return d.toMillis() % 1000 == 0 ? d.toSeconds() + " s" : d.toMillis() / 1000.0 + " s";
    }
}
