package org.launcher.update;

import java.io.RandomAccessFile;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;

/**
 * A second process on an installation's update.lock, as another launcher or
 * another instance of the library would be:
 *   probe FILE          prints, for byte 1 exclusive, byte 1 shared and
 *                       byte 0 exclusive, "granted" or "refused"
 *   hold FILE BYTE      holds BYTE exclusively, prints "held", and lets go
 *                       when its standard input ends
 */
final class LockProbe {
    public static void main(String[] args) throws Exception {
        try (RandomAccessFile file = new RandomAccessFile(args[1], "rw"); FileChannel channel = file.getChannel()) {
            if (args[0].equals("probe")) {
                List<String> answers = new ArrayList<>();
                for (long[] request : new long[][] {{1, 0}, {1, 1}, {0, 0}}) {
                    FileLock lock = channel.tryLock(request[0], 1, request[1] == 1);
                    answers.add(lock == null ? "refused" : "granted");
                    if (lock != null) lock.release();
                }
                System.out.println(String.join(" ", answers));
            } else {
                FileLock lock = channel.tryLock(Long.parseLong(args[2]), 1, false);
                System.out.println(lock == null ? "refused" : "held");
                System.out.flush();
                while (System.in.read() >= 0) TimeUnit.MILLISECONDS.sleep(1);
            }
        }
    }

    /** Starts this class in a new JVM; its output is read through the returned process. */
    static Process start(String... args) throws Exception {
        Path classes = Path.of(LockProbe.class.getProtectionDomain().getCodeSource().getLocation().toURI());
        List<String> command = new ArrayList<>(List.of(Path.of(System.getProperty("java.home"), "bin", "java").toString(),
                "-cp", classes.toString(), LockProbe.class.getName()));
        command.addAll(List.of(args));
        return new ProcessBuilder(command).redirectError(ProcessBuilder.Redirect.INHERIT).start();
    }

    private LockProbe() {}
}
