package org.launcher.update;

import java.io.IOException;
import java.net.URISyntaxException;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.security.CodeSource;
import java.util.Optional;

/**
 * An installation that the launcher runs: the directory that holds
 * {@code app.jar} and {@code runtime/bin/java.exe}, and where updates are
 * staged ({@code update/}) and the installed release's manifest is kept.
 * From the first one of a directory on, this process holds the
 * installation's instance lock (byte 1 of {@code update.lock}, shared) for
 * as long as the JVM runs, so that no launcher merges an update under it.
 */
public final class Installation {
    /** The exit status that asks the launcher to apply what is staged and start the application again. */
    public static final int UPDATE_REQUEST_STATUS = 69;
    /** The installed release's manifest, kept in the installation and replaced by each update. */
    public static final String MANIFEST_NAME = "update-manifest.txt";
    static final String STAGING_NAME = "update";
    static final String OUTCOME_NAME = "update.outcome";
    /** The application's mark that the update on probation works, read by the launcher. */
    static final String CONFIRMED_NAME = "update.confirmed";

    private final Path directory;
    private final InstallLock lock;

    private Installation(Path directory, InstallLock lock) {
        this.directory = directory;
        this.lock = lock;
    }

    /**
     * The installation in {@code directory}, after checking that it has the
     * launcher's layout; takes the instance lock (see above), creating
     * {@code update.lock} where the launcher has not yet.
     */
    public static Installation at(Path directory) throws UpdateException {
        Path dir = directory.toAbsolutePath().normalize();
        if (!Files.isDirectory(dir)) throw new UpdateException(dir.toString(), "not a directory");
        String missing = missingPart(dir);
        if (missing != null) throw new UpdateException(dir.toString(), "not an installation: it has no " + missing);
        return new Installation(dir, InstallLock.hold(dir));
    }

    /**
     * The installation that {@code anchor}, a class of the application, was
     * loaded from: the directory of {@code app.jar}, or of the directory
     * holding the jar ({@code lib/}) when the class came from a jar there.
     * Run from a classes directory (an IDE, a build tool), there is none, and
     * the error says so.
     */
    public static Installation locate(Class<?> anchor) throws UpdateException {
        CodeSource source = anchor.getProtectionDomain().getCodeSource();
        if (source == null || source.getLocation() == null) {
            throw new UpdateException(anchor.getName(), "not loaded from a file, so not from an installation");
        }
        Path code;
        try {
            code = Path.of(source.getLocation().toURI()).toAbsolutePath();
        } catch (URISyntaxException | IllegalArgumentException e) {
            throw new UpdateException(source.getLocation().toString(), "not a local file, so not an installation");
        }
        if (Files.isDirectory(code)) {
            throw new UpdateException(code.toString(), "running outside an installation: the classes come from a "
                    + "directory (an IDE or a build), not from app.jar");
        }
        Path dir = code.getParent();
        if (dir != null && Files.isRegularFile(dir.resolve("app.jar"))) return at(dir);
        Path up = dir == null ? null : dir.getParent();
        if (up != null && Files.isRegularFile(up.resolve("app.jar"))) return at(up);
        throw new UpdateException(code.toString(), "running outside an installation: no app.jar beside it or above it");
    }

    private static String missingPart(Path dir) {
        if (!Files.isRegularFile(dir.resolve("app.jar"))) return "app.jar";
        if (!Files.isRegularFile(dir.resolve("runtime").resolve("bin").resolve("java.exe"))) return "runtime\\bin\\java.exe";
        return null;
    }

    /** The installation's directory, absolute. */
    public Path directory() {
        return directory;
    }

    /** The manifest of the installed release, if the installation has one. */
    public Optional<Manifest> installedManifest() throws UpdateException {
        Path file = directory.resolve(MANIFEST_NAME);
        try {
            return Optional.of(Manifest.parse(Files.readAllBytes(file), file.toString()));
        } catch (NoSuchFileException e) {
            return Optional.empty();
        } catch (IOException e) {
            throw new UpdateException(file.toString(), "cannot be read: " + e, e);
        }
    }

    /**
     * Ends the application with {@link #UPDATE_REQUEST_STATUS}, so that the
     * launcher applies the staged update and starts it again. Close files and
     * end helper processes first. Does not return.
     */
    public static void exitToApplyUpdate() {
        System.exit(UPDATE_REQUEST_STATUS);
        throw new IllegalStateException("System.exit returned");
    }

    /**
     * Tells the launcher that this version works, so that it keeps it: when
     * the last update is on probation ({@link UpdateOutcome.State#ON_PROBATION}),
     * writes its seal line to {@code update.confirmed} (whole under a
     * temporary name, forced to the disk, then renamed into place), which
     * the launcher reads when this run ends or the next one starts.
     * Otherwise it does nothing, so call it at every start, once the
     * application is up (its main window shown): a version that gets that
     * far is not one to take back.
     *
     * @return whether an update on probation was confirmed
     */
    public boolean confirmUpdate() throws UpdateException {
        UpdateOutcome.Record record = UpdateOutcome.readRecord(this);
        if (record == null || !record.onProbation()) return false;
        Path mark = directory.resolve(CONFIRMED_NAME);
        Path temporary = directory.resolve(CONFIRMED_NAME + ".new");
        try {
            try (FileChannel out = FileChannel.open(temporary, StandardOpenOption.CREATE, StandardOpenOption.WRITE,
                    StandardOpenOption.TRUNCATE_EXISTING)) {
                ByteBuffer bytes = ByteBuffer.wrap((record.update() + "\n").getBytes(StandardCharsets.UTF_8));
                while (bytes.hasRemaining()) out.write(bytes);
                out.force(true);
            }
            Files.move(temporary, mark, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
        } catch (IOException e) {
            throw new UpdateException(mark.toString(), "cannot be written: " + e, e);
        }
        return true;
    }

    InstallLock lock() {
        return lock;
    }

    Path staging() {
        return directory.resolve(STAGING_NAME);
    }

    /** The file that a manifest path names; '/' separates on every platform. */
    Path resolve(String relative) {
        return directory.resolve(relative);
    }
}
