package org.launcher.update;

import java.io.FileNotFoundException;
import java.io.IOException;
import java.io.RandomAccessFile;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.channels.OverlappingFileLockException;
import java.nio.file.Path;
import java.util.HashMap;
import java.util.Map;

/**
 * This process's side of the installation's {@code update.lock}, whose bytes
 * are byte-range locks (LockFileEx on Windows): byte 0 is the launcher's
 * merge, byte 1 the running instances, byte 2 this library's staging.
 *
 * <p>Byte 1 is held shared from the first {@link Installation} of a
 * directory until the JVM ends, so that a merge never runs under an
 * application whose launcher was killed: the launcher merges only when it
 * gets byte 1 exclusively. Windows releases the lock when the process ends,
 * however it ends.
 *
 * <p>The file is opened once per process and never closed. On POSIX a
 * process's record locks on a file all go when any descriptor of that file
 * closes, so a second open and close would drop the hold; every lock here
 * goes through the one channel.
 */
final class InstallLock {
    static final String NAME = "update.lock";
    private static final long INSTANCE_BYTE = 1;
    private static final long STAGING_BYTE = 2;

    private static final Map<Path, InstallLock> HELD = new HashMap<>();

    private final Path file;
    private final FileChannel channel;
    private final boolean writable;

    private InstallLock(Path file, FileChannel channel, boolean writable) {
        this.file = file;
        this.channel = channel;
        this.writable = writable;
    }

    /** The lock of the installation in {@code directory}, byte 1 held shared from now on. */
    static InstallLock hold(Path directory) throws UpdateException {
        Path key;
        try {
            key = directory.toRealPath();
        } catch (IOException e) {
            throw new UpdateException(directory.toString(), "cannot be resolved: " + e, e);
        }
        synchronized (HELD) {
            InstallLock lock = HELD.get(key);
            if (lock == null) {
                lock = open(key.resolve(NAME));
                HELD.put(key, lock);
            }
            return lock;
        }
    }

    private static InstallLock open(Path file) throws UpdateException {
        // java.io's RandomAccessFile, not Files.newByteChannel: on Windows it
        // opens with FILE_SHARE_READ | FILE_SHARE_WRITE only, so nobody can
        // delete or rename the file while it is held (NIO would share delete
        // too, and a file put in its place would carry no locks), and without
        // security attributes, so the handle is not inheritable and no child
        // process (a helper that outlives the application) holds the lock.
        // "rw" creates the file where the launcher has not yet; a read-only
        // open is enough for the shared hold (an installation the user may
        // read but not change, which cannot be staged into anyway).
        RandomAccessFile opened;
        boolean writable = true;
        try {
            opened = new RandomAccessFile(file.toFile(), "rw");
        } catch (FileNotFoundException e) {
            writable = false;
            try {
                opened = new RandomAccessFile(file.toFile(), "r");
            } catch (FileNotFoundException again) {
                throw new UpdateException(file.toString(), "cannot be opened to hold the instance lock: " + e.getMessage(), e);
            }
        }
        FileChannel channel = opened.getChannel();
        try {
            channel.lock(INSTANCE_BYTE, 1, true);
        } catch (OverlappingFileLockException e) {
            // This JVM holds it already, through a channel opened under another path of the same directory.
            // That channel stays open, and so does this one: closing it would drop the other's lock on POSIX.
        } catch (IOException e) {
            closeQuietly(opened);
            throw new UpdateException(file.toString(), "the instance lock (byte 1, shared) cannot be taken: " + e, e);
        }
        return new InstallLock(file, channel, writable);
    }

    private static void closeQuietly(RandomAccessFile file) {
        try {
            file.close();
        } catch (IOException e) {
            // Nothing was locked through it.
        }
    }

    /** The exclusive hold of the staging byte, for the length of one stage. */
    final class StagingHold implements AutoCloseable {
        private final FileLock lock;

        private StagingHold(FileLock lock) {
            this.lock = lock;
        }

        @Override
        public void close() throws UpdateException {
            try {
                lock.release();
            } catch (IOException e) {
                throw new UpdateException(file.toString(), "the staging lock (byte 2) cannot be released: " + e, e);
            }
        }
    }

    /** Takes the staging byte exclusively, or fails at once with "another instance is staging". */
    StagingHold lockStaging() throws UpdateException {
        StagingHold hold = tryLockStaging();
        if (hold == null) throw new UpdateException(file.getParent().toString(), "another instance is staging");
        return hold;
    }

    /** Takes the staging byte exclusively, or returns null when another process or thread holds it. */
    StagingHold tryLockStaging() throws UpdateException {
        if (!writable) {
            throw new UpdateException(file.toString(), "is open only for reading, so staging cannot be locked "
                    + "(the installation's directory cannot be written)");
        }
        try {
            FileLock lock = channel.tryLock(STAGING_BYTE, 1, false);
            return lock == null ? null : new StagingHold(lock);
        } catch (OverlappingFileLockException e) {
            return null;  // another thread of this process stages
        } catch (IOException e) {
            throw new UpdateException(file.toString(), "the staging lock (byte 2) cannot be taken: " + e, e);
        }
    }
}
