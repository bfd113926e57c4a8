package org.launcher.update;

import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.DirectoryNotEmptyException;
import java.nio.file.FileSystemException;
import java.nio.file.FileVisitResult;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.SimpleFileVisitor;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.DosFileAttributeView;
import java.nio.file.attribute.PosixFileAttributeView;
import java.nio.file.attribute.PosixFilePermission;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.time.Duration;
import java.util.HexFormat;
import java.util.Set;

/**
 * The file-system steps of staging: durable writes, hashing, and removing a
 * tree that may hold read-only entries and links, never following a link.
 */
final class Staging {
    /** Where a stage is assembled, beside {@code update}; renamed to it once sealed. */
    static final String PARTIAL_NAME = "update.partial";
    /** Where an earlier, unsealed {@code update} is moved in one step before it is deleted. */
    static final String STALE_NAME = "update.stale";
    /** Inside the partial stage: downloads in progress, named by their expected SHA-256. */
    static final String DOWNLOADS_NAME = ".downloads";
    static final String REMOVE_NAME = ".remove";
    static final String SEAL_NAME = ".sealed";

    static final int BUFFER = 1 << 16;

    private Staging() {}

    /** The SHA-256 of a file's bytes, lower-case hex; a link is followed (a publisher's release tree may hold them). */
    static String sha256(Path file) throws IOException {
        MessageDigest digest = newDigest();
        try (InputStream in = Files.newInputStream(file)) {
            digest(in, new byte[BUFFER], digest);
        }
        return HexFormat.of().formatHex(digest.digest());
    }

    /**
     * The SHA-256 of a file of the installation or of the stage, never
     * through a link: the open fails on a link (POSIX) or opens the link
     * itself (Windows). Reads through the caller's buffer: deciding over
     * thousands of small files allocates once.
     */
    static String sha256(Path file, byte[] buffer) throws IOException {
        MessageDigest digest = newDigest();
        try (InputStream in = Files.newInputStream(file, LinkOption.NOFOLLOW_LINKS)) {
            digest(in, buffer, digest);
        }
        return HexFormat.of().formatHex(digest.digest());
    }

    private static void digest(InputStream in, byte[] buffer, MessageDigest digest) throws IOException {
        for (int n; (n = in.read(buffer)) > 0; ) digest.update(buffer, 0, n);
    }

    /** Whether {@code path}, read without following links, is a regular file; false when nothing is there. */
    static boolean isRegularFile(Path path) throws IOException {
        try {
            return Files.readAttributes(path, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS).isRegularFile();
        } catch (NoSuchFileException e) {
            return false;
        }
    }

    /** Feeds the first {@code length} bytes of a file to {@code digest}, never through a link. */
    static void digestPrefix(Path file, long length, MessageDigest digest) throws IOException {
        byte[] buffer = new byte[BUFFER];
        try (InputStream in = Files.newInputStream(file, LinkOption.NOFOLLOW_LINKS)) {
            long left = length;
            while (left > 0) {
                int n = in.read(buffer, 0, (int) Math.min(buffer.length, left));
                if (n < 0) throw new IOException("shorter than " + length + " bytes");
                digest.update(buffer, 0, n);
                left -= n;
            }
        }
    }

    /** The longest seal line the launcher reads; it cuts a longer one here. */
    static final int MAX_SEAL_BYTES = 256;

    /**
     * The seal line of what is staged in {@code update}, read as the launcher
     * reads it (the first line, without its LF or CR LF, at most
     * {@link #MAX_SEAL_BYTES} bytes), or null when nothing sealed is there.
     */
    static String readSeal(Path update) throws UpdateException {
        Path seal = update.resolve(SEAL_NAME);
        try {
            if (!Files.isDirectory(update, LinkOption.NOFOLLOW_LINKS)) return null;
            byte[] bytes = Files.readAllBytes(seal);
            int end = 0;
            while (end < bytes.length && bytes[end] != '\n') end++;
            if (end > 0 && bytes[end - 1] == '\r') end--;
            return new String(bytes, 0, Math.min(end, MAX_SEAL_BYTES), StandardCharsets.UTF_8);
        } catch (NoSuchFileException e) {
            return null;
        } catch (IOException e) {
            throw new UpdateException(seal.toString(), "cannot be read: " + e, e);
        }
    }

    static MessageDigest newDigest() {
        try {
            return MessageDigest.getInstance("SHA-256");
        } catch (NoSuchAlgorithmException e) {
            throw new IllegalStateException("this Java runtime has no SHA-256", e);
        }
    }

    /** Writes a whole file and forces it to disk before returning; a link standing there is not written through. */
    static void writeDurably(Path file, byte[] bytes) throws IOException {
        Files.createDirectories(file.getParent());
        try (FileChannel out = FileChannel.open(file, StandardOpenOption.CREATE, StandardOpenOption.WRITE,
                StandardOpenOption.TRUNCATE_EXISTING, LinkOption.NOFOLLOW_LINKS)) {
            ByteBuffer buffer = ByteBuffer.wrap(bytes);
            while (buffer.hasRemaining()) out.write(buffer);
            out.force(true);
        }
    }

    /**
     * Forces a directory's entries to disk where the platform can (POSIX);
     * Windows cannot open a directory as a channel, and its renames are
     * journalled by NTFS, so there it is skipped.
     */
    static void forceDirectory(Path dir) {
        try (FileChannel channel = FileChannel.open(dir, StandardOpenOption.READ)) {
            channel.force(true);
        } catch (IOException | UnsupportedOperationException e) {
            // Not supported here: nothing more can be done.
        }
    }

    /** How long a rename that another process blocks is tried again, in all; the launcher waits as long. */
    static final Duration RENAME_PATIENCE = Duration.ofSeconds(10);

    /**
     * Renames a directory in one step. On Windows a virus scanner or the
     * search indexer often holds a file just written for a moment, which
     * makes the rename fail with access denied; that is retried, with pauses
     * of 10 ms growing to 250 ms, for at most {@link #RENAME_PATIENCE}, and
     * the final error says how long it waited. A missing source or an
     * existing target fails at once.
     */
    static void renameDirectory(Path from, Path to) throws IOException {
        long deadline = System.nanoTime() + RENAME_PATIENCE.toNanos();
        long pause = 10;
        while (true) {
            try {
                Files.move(from, to, StandardCopyOption.ATOMIC_MOVE);
                return;
            } catch (AtomicMoveNotSupportedException e) {
                throw e;
            } catch (FileSystemException e) {
                // The platforms word the momentary causes differently (a sharing
                // violation, access denied); the lasting ones are these two.
                if (Files.exists(to, LinkOption.NOFOLLOW_LINKS) || !Files.exists(from, LinkOption.NOFOLLOW_LINKS)) throw e;
                if (System.nanoTime() > deadline) {
                    throw new FileSystemException(from.toString(), to.toString(), e.getReason() + " (gave up after "
                            + RENAME_PATIENCE.toSeconds() + " s)");
                }
                try {
                    Thread.sleep(pause);
                } catch (InterruptedException interrupted) {
                    Thread.currentThread().interrupt();
                    throw e;
                }
                pause = Math.min(pause * 2, 250);
            }
        }
    }

    /**
     * Removes {@code root} and everything below it. A link, at the root or
     * inside, is deleted as a link: its target is never entered. Read-only
     * entries are made writable first, since Windows refuses to delete them.
     * Nothing there is no failure.
     */
    static void deleteTree(Path root) throws IOException {
        // One walk, never following links, and every decision taken from the
        // attributes it read of the entry (without following): reading the
        // root first and walking after would act on what may since have been
        // swapped. Without FOLLOW_LINKS the walk reports a symbolic link as a
        // file. A junction, though, is a directory to it, which it would
        // enter: it is deleted as a link before anything below it is visited.
        Files.walkFileTree(root, new SimpleFileVisitor<>() {
            @Override
            public FileVisitResult preVisitDirectory(Path dir, BasicFileAttributes attrs) throws IOException {
                if (isLink(attrs)) {
                    deleteEntry(dir, attrs);
                    return FileVisitResult.SKIP_SUBTREE;
                }
                makeWritable(dir, attrs);
                return FileVisitResult.CONTINUE;
            }

            @Override
            public FileVisitResult visitFile(Path file, BasicFileAttributes attrs) throws IOException {
                deleteEntry(file, attrs);
                return FileVisitResult.CONTINUE;
            }

            @Override
            public FileVisitResult visitFileFailed(Path file, IOException failure) throws IOException {
                if (failure instanceof NoSuchFileException) return FileVisitResult.CONTINUE;  // gone already
                throw failure;
            }

            @Override
            public FileVisitResult postVisitDirectory(Path dir, IOException failure) throws IOException {
                if (failure != null) throw failure;
                // Made writable on the way in.
                deleteEntry(dir, null);
                return FileVisitResult.CONTINUE;
            }
        });
    }

    /**
     * Whether an entry read without following links is a link: a symbolic
     * link, or on Windows any other reparse point on a directory (a
     * junction), which the JDK reports as a directory that is also "other".
     */
    static boolean isLink(BasicFileAttributes attrs) {
        return attrs.isSymbolicLink() || (attrs.isDirectory() && attrs.isOther());
    }

    /** Deletes one entry, made writable first unless {@code attrs} is null (done already). */
    private static void deleteEntry(Path entry, BasicFileAttributes attrs) throws IOException {
        if (attrs != null) makeWritable(entry, attrs);
        try {
            Files.delete(entry);
        } catch (NoSuchFileException e) {
            // Gone already.
        } catch (DirectoryNotEmptyException e) {
            throw new IOException(entry + ": still not empty after its entries were removed", e);
        }
    }

    /**
     * Clears what would keep the entry from being deleted, on the entry itself,
     * never on a link's target: on Windows the read-only attribute; on POSIX a
     * directory's own lack of write permission, which guards what it holds.
     * {@code attrs} are the entry's, read without following links.
     */
    private static void makeWritable(Path entry, BasicFileAttributes attrs) throws IOException {
        if (attrs.isSymbolicLink()) return;
        PosixFileAttributeView posix = Files.getFileAttributeView(entry, PosixFileAttributeView.class, LinkOption.NOFOLLOW_LINKS);
        if (posix != null) {
            if (!attrs.isDirectory()) return;
            Set<PosixFilePermission> permissions = posix.readAttributes().permissions();
            if (permissions.addAll(Set.of(PosixFilePermission.OWNER_READ, PosixFilePermission.OWNER_WRITE,
                    PosixFilePermission.OWNER_EXECUTE))) {
                posix.setPermissions(permissions);
            }
            return;
        }
        DosFileAttributeView dos = Files.getFileAttributeView(entry, DosFileAttributeView.class, LinkOption.NOFOLLOW_LINKS);
        if (dos != null && dos.readAttributes().isReadOnly()) dos.setReadOnly(false);
    }
}
