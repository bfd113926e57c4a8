package org.launcher.instance;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.RandomAccessFile;
import java.util.Map;
import java.util.Objects;
import java.util.function.Consumer;

/**
 * The application's side of the launcher's single-instance option. When a
 * later start of the application finds it running, that start hands its
 * arguments and current directory to the running launcher and ends; the
 * launcher keeps them (at most 64 requests, 1 MiB) until the application
 * listens, and then gives them to it in order.
 *
 * <pre>{@code
 * Instance.onArguments(request -> SwingUtilities.invokeLater(() ->
 *         request.arguments().forEach(a -> open(request.currentDirectory().resolve(a)))));
 * }</pre>
 *
 * <p>The launcher names its pipe in the environment variable
 * {@value #PIPE_VARIABLE}, set for the first instance's runtime only.
 */
public final class Instance {
    /** The environment variable through which the launcher names its pipe. */
    public static final String PIPE_VARIABLE = "LAUNCHER_INSTANCE_PIPE";

    private static final Object LOCK = new Object();
    private static boolean listening;

    private Instance() {}

    /**
     * Takes the requests of later starts from now on: each is passed to
     * {@code consumer} on a daemon thread of the library's own, one at a
     * time, in the order the starts came, those that came before this call
     * first. A request is taken off the launcher's queue once the consumer
     * has returned (or thrown, which drops that request alone), so one
     * that the application had no time to take before it restarted for an
     * update comes again after the restart.
     *
     * @return false, doing nothing, when the application was not started by
     *         a launcher with the option on (the variable is not set)
     * @throws IllegalStateException when called a second time
     */
    public static boolean onArguments(Consumer<InstanceRequest> consumer) {
        return onArguments(consumer, System.getenv());
    }

    static boolean onArguments(Consumer<InstanceRequest> consumer, Map<String, String> environment) {
        Objects.requireNonNull(consumer, "consumer");
        String pipe = environment.get(PIPE_VARIABLE);
        if (pipe == null || pipe.isEmpty()) return false;
        synchronized (LOCK) {
            if (listening) throw new IllegalStateException("Instance.onArguments was called before");
            listening = true;
        }
        Thread thread = new Thread(() -> listen(pipe, consumer), "launcher-instance");
        thread.setDaemon(true);
        thread.start();
        return true;
    }

    // The pipe opens as a file; the launcher lets only this runtime reach it.
    private static void listen(String pipe, Consumer<InstanceRequest> consumer) {
        try (RandomAccessFile file = open(pipe)) {
            serve(new InputStream() {
                @Override public int read() throws IOException { return file.read(); }
                @Override public int read(byte[] b, int off, int len) throws IOException { return file.read(b, off, len); }
            }, new OutputStream() {
                @Override public void write(int b) throws IOException { file.write(b); }
            }, consumer);
        } catch (IOException e) {
            // The launcher has ended, or the pipe is not there: later starts
            // then start on their own.
        }
    }

    /**
     * Opens the pipe, trying again for up to 5 s while it is busy: right
     * after an update's restart the launcher may not have let go of the
     * runtime before this one yet.
     */
    private static RandomAccessFile open(String pipe) throws IOException {
        long deadline = System.nanoTime() + 5_000_000_000L;
        for (;;) {
            try {
                return new RandomAccessFile(pipe, "rw");
            } catch (java.io.FileNotFoundException e) {
                if (System.nanoTime() - deadline > 0) throw e;
                try {
                    Thread.sleep(50);
                } catch (InterruptedException interrupted) {
                    Thread.currentThread().interrupt();
                    throw e;
                }
            }
        }
    }

    /**
     * Passes each frame of {@code in} to the consumer and answers it with one
     * byte on {@code out}; returns at the end of {@code in}. A malformed frame
     * ends the connection (IOException): the launcher sends only checked ones.
     */
    static void serve(InputStream in, OutputStream out, Consumer<InstanceRequest> consumer) throws IOException {
        for (byte[] payload; (payload = InstanceFraming.readPayload(in)) != null; ) {
            InstanceRequest request = InstanceFraming.decode(payload);
            try {
                consumer.accept(request);
            } catch (RuntimeException e) {
                Thread current = Thread.currentThread();
                current.getUncaughtExceptionHandler().uncaughtException(current, e);
            }
            out.write(1);
            out.flush();
        }
    }
}
