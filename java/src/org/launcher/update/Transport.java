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
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.Flow;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;
import java.util.function.BooleanSupplier;

/**
 * GET requests through the caller's HttpClient (its proxy, authenticator and
 * connect timeout), with this library's rules on top: HTTPS unless plain
 * HTTP was allowed, redirects followed only within the same host and never
 * from HTTPS down to HTTP, and a body that must keep arriving: a read that
 * waits longer than the timeout fails, and so does a whole request that
 * takes longer than the timeout plus its size at {@link #MIN_RATE}. The
 * caller's cancel is asked at least every {@link #CANCEL_POLL} while a
 * request waits.
 */
final class Transport {
    private static final int MAX_REDIRECTS = 5;
    private static final int IN_FLIGHT = 16;
    /**
     * The slowest transfer accepted, in bytes per second: a server that
     * trickles a byte now and then, each within the timeout, would otherwise
     * hold a call for as long as it likes.
     */
    static final long MIN_RATE = 64 << 10;
    /** How long a wait runs before the cancel is asked again. */
    static final Duration CANCEL_POLL = Duration.ofMillis(100);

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
        private final Deadline deadline;
        private volatile Flow.Subscription subscription;
        private Iterator<ByteBuffer> current = Collections.emptyIterator();
        private boolean ended;

        private Response(HttpResponse<Flow.Publisher<List<ByteBuffer>>> response, Deadline deadline) {
            this.status = response.statusCode();
            this.headers = response.headers();
            this.uri = response.uri();
            // An announced length below the most expected shortens the deadline to what it needs.
            long length = announcedLength(response.headers());
            this.deadline = length >= 0 ? deadline.forAtMost(length) : deadline;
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
                    item = await();
                } catch (IOException e) {
                    close();
                    throw e;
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

        /**
         * The next item of the body, waiting in slices so that the cancel is
         * asked now and then: no item within the timeout, or none before the
         * deadline, fails.
         */
        private Object await() throws IOException {
            long idleEnd = System.nanoTime() + timeout.toNanos();
            while (true) {
                deadline.check();
                long now = System.nanoTime();
                if (now - idleEnd >= 0) throw new HttpTimeoutException("no data for " + seconds(timeout));
                long wait = Math.min(Math.min(idleEnd - now, deadline.nanosLeft(now)), CANCEL_POLL.toNanos());
                Object item;
                try {
                    item = arrived.poll(wait, TimeUnit.NANOSECONDS);
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                    throw new IOException("interrupted");
                }
                if (item != null) return item;
            }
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

    /** The Content-Length, or -1 when there is none or it is not a number. */
    private static long announcedLength(HttpHeaders headers) {
        Optional<String> text = headers.firstValue("Content-Length");
        try {
            return text.isPresent() ? Long.parseLong(text.get().strip()) : -1;
        } catch (NumberFormatException e) {
            return -1;
        }
    }

    /**
     * When a request must have ended: its start, plus the timeout, plus the
     * time its size takes at {@link #MIN_RATE}; and the caller's cancel.
     */
    final class Deadline {
        private final long start;
        private final long end;
        private final long bytes;
        private final BooleanSupplier cancelled;
        private final String subject;

        private Deadline(long start, long bytes, BooleanSupplier cancelled, String subject) {
            this.start = start;
            this.bytes = bytes;
            this.cancelled = cancelled;
            this.subject = subject;
            // Each part at most a quarter of the range, so that the sum cannot overflow.
            long limit = Long.MAX_VALUE / 4;
            double transfer = Math.max(0, bytes) * 1e9 / MIN_RATE;
            this.end = start + Math.min(timeout.toNanos(), limit) + (transfer >= limit ? limit : (long) Math.ceil(transfer));
        }

        /** The same deadline for a body of at most {@code fewer} bytes, when that is fewer. */
        Deadline forAtMost(long fewer) {
            return fewer < bytes ? new Deadline(start, fewer, cancelled, subject) : this;
        }

        long nanosLeft(long now) {
            return Math.max(0, end - now);
        }

        /** Fails when the caller cancelled or the deadline has passed. */
        void check() throws IOException {
            if (cancelled.getAsBoolean()) throw new UpdateException(subject, "cancelled");
            if (System.nanoTime() - end >= 0) {
                throw new HttpTimeoutException("not complete within " + seconds(Duration.ofNanos(end - start))
                        + " (the timeout of " + seconds(timeout) + " plus " + bytes + " bytes at "
                        + (MIN_RATE >> 10) + " KiB/s)");
            }
        }
    }

    /**
     * Sends a GET to {@code uri} with the given headers and returns the final
     * response after same-host redirects. {@code subject} names what is being
     * fetched in errors. The whole request, redirects and body included, must
     * end within the timeout plus {@code maxBytes} at {@link #MIN_RATE}, and
     * fails with "cancelled" once {@code cancelled} says so.
     */
    Response get(URI uri, Map<String, String> headers, String subject, long maxBytes, BooleanSupplier cancelled)
            throws UpdateException {
        checkScheme(uri, subject);
        Deadline deadline = new Deadline(System.nanoTime(), maxBytes, cancelled, subject);
        URI target = uri;
        for (int redirects = 0; ; redirects++) {
            HttpRequest.Builder request = HttpRequest.newBuilder(target).GET().timeout(timeout);
            headers.forEach(request::header);
            Response answer = new Response(send(request.build(), target, deadline, subject), deadline);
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

    /**
     * Sends one request and waits for its status line and headers, asking
     * the deadline (and through it the cancel) between slices of the wait;
     * a request given up on is cancelled, which aborts its exchange.
     */
    private HttpResponse<Flow.Publisher<List<ByteBuffer>>> send(HttpRequest request, URI target, Deadline deadline,
                                                                String subject) throws UpdateException {
        CompletableFuture<HttpResponse<Flow.Publisher<List<ByteBuffer>>>> pending =
                client.sendAsync(request, HttpResponse.BodyHandlers.ofPublisher());
        try {
            while (true) {
                try {
                    deadline.check();
                    return pending.get(Math.min(deadline.nanosLeft(System.nanoTime()), CANCEL_POLL.toNanos()), TimeUnit.NANOSECONDS);
                } catch (TimeoutException e) {
                    // Not yet: ask the deadline and the cancel again.
                }
            }
        } catch (UpdateException e) {
            pending.cancel(true);
            throw e;
        } catch (HttpTimeoutException e) {
            pending.cancel(true);
            throw new UpdateException(subject, "no response from " + target + ": " + e.getMessage(), e);
        } catch (IOException e) {
            pending.cancel(true);
            throw new UpdateException(subject, "request to " + target + " failed: " + e, e);
        } catch (ExecutionException e) {
            Throwable cause = e.getCause();
            if (cause instanceof HttpTimeoutException) {
                throw new UpdateException(subject, "no response from " + target + " within " + seconds(timeout), cause);
            }
            throw new UpdateException(subject, "request to " + target + " failed: " + cause, cause);
        } catch (InterruptedException e) {
            pending.cancel(true);
            Thread.currentThread().interrupt();
            throw new UpdateException(subject, "interrupted");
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
