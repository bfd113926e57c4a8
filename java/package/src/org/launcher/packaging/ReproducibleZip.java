package org.launcher.packaging;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.time.LocalDateTime;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.stream.Stream;
import java.util.zip.CRC32;
import java.util.zip.Deflater;

/**
 * A zip of one folder that is the same byte for byte whenever the folder's
 * files are: entries in name order (of their paths as Java orders strings),
 * a folder entry for each directory, every time stamp the same local time,
 * UTF-8 names, no extra fields (owner, permissions, other times).
 *
 * Each file is deflated in blocks of BLOCK bytes on several threads, each
 * block primed with the 32 KiB before it and ended with a sync flush (the
 * last with the stream's end), so the blocks join into one deflate stream.
 * The output depends on the bytes alone, never on the threads' timing.
 */
public final class ReproducibleZip {
    private static final int BLOCK = 1 << 20;
    private static final int WINDOW = 32 * 1024;
    /** zlib's level: 1 deflates a runtime in half the time of 6, for about 5 % more bytes. */
    private static final int LEVEL = 1;

    private ReproducibleZip() {}

    /** One entry: its name in the zip, and its file (null for a folder). */
    private record Entry(String name, Path file) {}

    /** Writes ZIP with the tree below FOLDER as entries below PREFIX/, each dated TIME. */
    public static void write(Path folder, String prefix, LocalDateTime time, Path zip) throws IOException {
        List<Entry> entries = entries(folder, prefix);
        int threads = Math.max(1, Math.min(8, Runtime.getRuntime().availableProcessors()));
        ExecutorService pool = Executors.newFixedThreadPool(threads, r -> {
            Thread t = new Thread(r, "zip-deflate");
            t.setDaemon(true);
            return t;
        });
        try (OutputStream out = new java.io.BufferedOutputStream(Files.newOutputStream(zip), 1 << 16)) {
            new Writer(out, pool, dosTime(time)).write(entries);
        } finally {
            pool.shutdownNow();
        }
    }

    private static List<Entry> entries(Path folder, String prefix) throws IOException {
        List<Entry> entries = new ArrayList<>();
        entries.add(new Entry(prefix + "/", null));
        try (Stream<Path> walk = Files.walk(folder)) {
            for (Path p : (Iterable<Path>) walk::iterator) {
                if (p.equals(folder)) continue;
                if (Files.isSymbolicLink(p)) throw new IOException(p + ": a link; an installation holds files and folders only");
                String name = prefix + "/" + folder.relativize(p).toString().replace('\\', '/');
                boolean dir = Files.isDirectory(p, LinkOption.NOFOLLOW_LINKS);
                entries.add(new Entry(dir ? name + "/" : name, dir ? null : p));
            }
        }
        entries.sort((a, b) -> a.name().compareTo(b.name()));
        if (entries.size() > 0xFFFF) throw new IOException(folder + ": more than 65535 entries for one zip");
        return entries;
    }

    /** MS-DOS date (high 16 bits) and time (low 16 bits) of TIME, as a zip stores them. */
    static long dosTime(LocalDateTime t) {
        long date = ((long) (t.getYear() - 1980) << 9) | (t.getMonthValue() << 5) | t.getDayOfMonth();
        long clock = (t.getHour() << 11) | (t.getMinute() << 5) | (t.getSecond() / 2);
        return date << 16 | clock;
    }

    /** The writer: local headers and data in order, then the central directory. */
    private static final class Writer {
        private final OutputStream out;
        private final ExecutorService pool;
        private final long dosTime;
        private final ByteArrayOutputStream central = new ByteArrayOutputStream();
        private long offset;

        Writer(OutputStream out, ExecutorService pool, long dosTime) {
            this.out = out;
            this.pool = pool;
            this.dosTime = dosTime;
        }

        /** A block to deflate: the file's bytes from START for LENGTH, primed with what precedes it. */
        private record Block(int entry, byte[] data, int start, int length, boolean last) {}

        void write(List<Entry> entries) throws IOException {
            for (int i = 0; i < entries.size(); i++) {
                Entry e = entries.get(i);
                if (e.file() == null) {
                    header(e.name(), 0, 0, 0, 0, true);
                    continue;
                }
                byte[] data = Files.readAllBytes(e.file());
                CRC32 crc = new CRC32();
                crc.update(data);
                // One file at a time, its blocks on every thread: the large
                // files (the JVM's library, the modules image) take the time.
                List<byte[]> parts = new ArrayList<>();
                int blocks = Math.max(1, (data.length + BLOCK - 1) / BLOCK);
                List<Future<byte[]>> futures = new ArrayList<>();
                for (int b = 0; b < blocks; b++) {
                    int start = b * BLOCK, length = Math.min(BLOCK, data.length - start);
                    Block block = new Block(i, data, start, length, b == blocks - 1);
                    futures.add(pool.submit(() -> deflate(block)));
                }
                long compressed = 0;
                for (Future<byte[]> f : futures) {
                    byte[] part = get(f);
                    parts.add(part);
                    compressed += part.length;
                }
                if (data.length > 0xFFFFFFFEL || compressed > 0xFFFFFFFEL || offset > 0xFFFFFFFEL) {
                    throw new IOException(e.file() + ": too large for a zip without its 64-bit extension");
                }
                header(e.name(), crc.getValue(), compressed, data.length, 8, false);
                for (byte[] part : parts) {
                    out.write(part);
                    offset += part.length;
                }
            }
            long centralOffset = offset;
            central.writeTo(out);
            ByteArrayOutputStream end = new ByteArrayOutputStream();
            le32(end, 0x06054b50);
            le16(end, 0);
            le16(end, 0);
            le16(end, entries.size());
            le16(end, entries.size());
            le32(end, central.size());
            le32(end, centralOffset);
            le16(end, 0);
            end.writeTo(out);
        }

        private static byte[] get(Future<byte[]> f) throws IOException {
            try {
                return f.get();
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
                throw new IOException("interrupted while zipping", e);
            } catch (ExecutionException e) {
                throw new IOException("zipping failed: " + e.getCause(), e.getCause());
            }
        }

        /** The raw deflate of one block: the last ends the stream, the others end at a byte boundary. */
        private static byte[] deflate(Block b) {
            Deflater d = new Deflater(LEVEL, true);
            try {
                if (b.start() > 0) {
                    int from = Math.max(0, b.start() - WINDOW);
                    d.setDictionary(Arrays.copyOfRange(b.data(), from, b.start()));
                }
                d.setInput(b.data(), b.start(), b.length());
                ByteArrayOutputStream out = new ByteArrayOutputStream(b.length() / 2 + 64);
                byte[] buffer = new byte[64 * 1024];
                if (b.last()) {
                    d.finish();
                    while (!d.finished()) out.write(buffer, 0, d.deflate(buffer));
                } else {
                    int n;
                    do {
                        n = d.deflate(buffer, 0, buffer.length, Deflater.SYNC_FLUSH);
                        out.write(buffer, 0, n);
                    } while (n == buffer.length);
                }
                return out.toByteArray();
            } finally {
                d.end();
            }
        }

        /** A local header now, and its central directory record for later. */
        private void header(String name, long crc, long compressed, long size, int method, boolean folder) throws IOException {
            byte[] bytes = name.getBytes(StandardCharsets.UTF_8);
            ByteArrayOutputStream local = new ByteArrayOutputStream();
            le32(local, 0x04034b50);
            common(local, bytes, crc, compressed, size, method);
            local.write(bytes);
            le32(central, 0x02014b50);
            le16(central, 20);
            common(central, bytes, crc, compressed, size, method);
            le16(central, 0);
            le16(central, 0);
            le16(central, 0);
            le32(central, folder ? 0x10 : 0);
            le32(central, offset);
            central.write(bytes);
            local.writeTo(out);
            offset += local.size();
        }

        /** Version needed, UTF-8 flag, method, time, CRC, sizes, name length, no extra field. */
        private void common(ByteArrayOutputStream o, byte[] name, long crc, long compressed, long size, int method) {
            le16(o, 20);
            le16(o, 0x0800);
            le16(o, method);
            le32(o, dosTime);
            le32(o, crc);
            le32(o, compressed);
            le32(o, size);
            le16(o, name.length);
            le16(o, 0);
        }
    }

    private static void le16(ByteArrayOutputStream o, int v) {
        o.write(v & 0xFF);
        o.write((v >>> 8) & 0xFF);
    }

    private static void le32(ByteArrayOutputStream o, long v) {
        le16(o, (int) (v & 0xFFFF));
        le16(o, (int) ((v >>> 16) & 0xFFFF));
    }
}
