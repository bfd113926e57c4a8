package org.launcher.update;

import java.io.IOException;
import java.io.InputStream;
import java.net.URI;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.BasicFileAttributes;
import java.security.MessageDigest;
import java.util.HexFormat;
import java.util.Locale;
import java.util.Map;
import java.util.Optional;
import java.util.concurrent.CompletableFuture;
import java.util.function.BooleanSupplier;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * The downloads of one stage. Each file goes to a file named by its
 * expected SHA-256 in the downloads folder, with the server's validator
 * (a strong ETag, else Last-Modified) beside it, so that an interrupted
 * download resumes with Range and If-Range, and one whose server copy has
 * changed meanwhile starts again. Its size caps what is accepted; it is
 * forced to disk before it counts as done.
 */
final class Downloads {
    private static final Pattern CONTENT_RANGE = Pattern.compile("bytes (\\d{1,18})-(\\d{1,18})/(\\d{1,18}|\\*)");

    private final Transport transport;
    private final URI base;
    private final Path folder;
    private final UpdateProgress progress;
    private final BooleanSupplier cancelled;
    private final long total;
    private long done;
    private long fetched;

    Downloads(Transport transport, URI base, Path folder, UpdateProgress progress, BooleanSupplier cancelled, long total) {
        this.transport = transport;
        this.base = base;
        this.folder = folder;
        this.progress = progress;
        this.cancelled = cancelled;
        this.total = total;
    }

    long fetchedBytes() {
        return fetched;
    }

    /** Counts a file that is already staged as done. */
    void skip(Manifest.FileEntry file) {
        done += file.size();
        progress.progress(done, total, file.path());
    }

    /** Downloads one file, resuming where it can, and returns the verified download. */
    Path fetch(Manifest.FileEntry file) throws IOException {
        makeFolder();
        Path part = folder.resolve(file.sha256());
        Path validatorFile = folder.resolve(file.sha256() + ".validator");
        long have = resumable(part, validatorFile, file.size());
        done += have;
        progress.progress(done, total, file.path());
        if (have == file.size() && Staging.isRegularFile(part)) {
            if (Staging.sha256(part, new byte[Staging.BUFFER]).equals(file.sha256())) return part;
            done -= have;
            have = restart(part, validatorFile);
        }
        MessageDigest digest = Staging.newDigest();
        long length;
        try {
            length = transfer(file, part, validatorFile, have, digest);
        } catch (UnusableResume e) {
            // Kept, the download would be resumed with the same answer at
            // every later attempt: it starts again, at once.
            done -= have;
            restart(part, validatorFile);
            digest = Staging.newDigest();
            length = transfer(file, part, validatorFile, 0, digest);
        }
        if (length < file.size()) {
            throw new UpdateException(file.path(), "the server ended the file after " + length + " of " + file.size()
                    + " bytes (the download resumes from there next time)");
        }
        String actual = HexFormat.of().formatHex(digest.digest());
        if (!actual.equals(file.sha256())) {
            restart(part, validatorFile);
            done -= length;
            throw new UpdateException(file.path(), "SHA-256 of the download is " + actual + ", the manifest says " + file.sha256());
        }
        Files.deleteIfExists(validatorFile);
        return part;
    }

    /**
     * Makes the downloads folder a directory of its own: whatever else
     * stands there (a link, a junction, a file) is deleted as itself first,
     * so that nothing is ever written through it.
     */
    private void makeFolder() throws IOException {
        try {
            BasicFileAttributes attrs = Files.readAttributes(folder, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
            if (attrs.isDirectory() && !Staging.isLink(attrs)) return;
            Staging.deleteTree(folder);
        } catch (NoSuchFileException e) {
            // Made below.
        }
        Files.createDirectory(folder);
    }

    /**
     * How many bytes of an earlier attempt can be resumed. A download
     * without a validator cannot; neither can one where the download or its
     * validator is not a regular file (a link is deleted as the link, never
     * read or written through).
     */
    private static long resumable(Path part, Path validatorFile, long size) throws IOException {
        BasicFileAttributes attrs;
        try {
            attrs = Files.readAttributes(part, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
        } catch (NoSuchFileException e) {
            return restart(part, validatorFile);
        }
        if (!attrs.isRegularFile() || attrs.size() > size || !Staging.isRegularFile(validatorFile)) {
            return restart(part, validatorFile);
        }
        return attrs.size();
    }

    private static long restart(Path part, Path validatorFile) throws IOException {
        Staging.deleteTree(part);
        Staging.deleteTree(validatorFile);
        return 0;
    }

    /** An answer to a resume that cannot be used: a wrong or unreadable range, several ranges, 416. */
    private static final class UnusableResume extends UpdateException {
        private static final long serialVersionUID = 1L;

        UnusableResume(String subject, String reason) {
            super(subject, reason);
        }
    }

    /**
     * One request for the file from byte {@code have} on, its body appended
     * to the download and fed to {@code digest} (after the bytes kept from
     * earlier). Returns the download's length afterwards: the whole size, or
     * less when the server ended early without a failure of the connection.
     */
    private long transfer(Manifest.FileEntry file, Path part, Path validatorFile, long have, MessageDigest digest)
            throws IOException {
        String validator = have > 0 ? readValidator(validatorFile) : "";
        if (validator == null) throw new UnusableResume(file.path(), "the saved validator is not a header's value");
        Map<String, String> headers = have > 0 ? Map.of("Range", "bytes=" + have + "-", "If-Range", validator) : Map.of();
        URI uri = Updater.fileUri(base, file.path());
        // The whole size bounds the deadline: a server may answer a resume with the whole file.
        try (Transport.Response response = transport.get(uri, headers, file.path(), file.size(), cancelled)) {
            long start = startOf(response, file, have, uri);
            // A whole body where a resume was asked for: the server ignores
            // ranges, or its copy changed since (If-Range). Start again.
            done -= have - start;
            long expected = file.size() - start;
            Optional<Long> length = response.header("Content-Length").map(Downloads::parseLength);
            if (length.isPresent() && length.get() > expected) {
                throw new UpdateException(file.path(), "the server sends " + length.get() + " bytes from byte " + start
                        + ", more than the " + file.size() + " bytes of the manifest");
            }
            saveValidator(response, validatorFile);
            if (start > 0) Staging.digestPrefix(part, start, digest);
            return writeBody(response, file, part, start, digest);
        }
    }

    /** The saved validator, or null when it could not be sent as a header (the request would throw). */
    private static String readValidator(Path validatorFile) throws IOException {
        byte[] bytes;
        try (InputStream in = Files.newInputStream(validatorFile, LinkOption.NOFOLLOW_LINKS)) {
            bytes = in.readNBytes(MAX_VALIDATOR_BYTES + 1);
        }
        if (bytes.length == 0 || bytes.length > MAX_VALIDATOR_BYTES) return null;
        for (byte b : bytes) if (b < 0x20 && b != '\t' || b == 0x7f) return null;
        return new String(bytes, StandardCharsets.UTF_8);
    }

    /** A validator is a header's value; a longer file is not one this class wrote. */
    private static final int MAX_VALIDATOR_BYTES = 8192;

    /** Where the response's body starts in the file: {@code have} for a fitting 206, 0 for a 200. */
    private static long startOf(Transport.Response response, Manifest.FileEntry file, long have, URI uri) throws UpdateException {
        if (response.status == 200) return 0;
        if (have > 0 && response.status == 416) {
            throw new UnusableResume(file.path(), "the server answered a resume from byte " + have + " with HTTP status 416");
        }
        if (response.status != 206 || have == 0) {
            throw new UpdateException(file.path(), "HTTP status " + response.status + " from " + uri);
        }
        String range = response.header("Content-Range").orElse("");
        Matcher m = CONTENT_RANGE.matcher(range);
        // Each number has at most 18 digits, so it fits a long.
        if (!m.matches() || Long.parseLong(m.group(1)) != have || Long.parseLong(m.group(2)) < have
                || Long.parseLong(m.group(2)) >= file.size()
                || response.header("Content-Type").orElse("").toLowerCase(Locale.ROOT).startsWith("multipart/")) {
            throw new UnusableResume(file.path(), "the server answered a resume from byte " + have + " with the range \""
                    + Manifest.clip(range) + "\"");
        }
        if (!m.group(3).equals("*") && Long.parseLong(m.group(3)) != file.size()) {
            throw new UnusableResume(file.path(), "the server's file has " + m.group(3) + " bytes, the manifest says " + file.size());
        }
        return have;
    }

    private static Long parseLength(String text) {
        try {
            return Long.parseLong(text.strip());
        } catch (NumberFormatException e) {
            return -1L;
        }
    }

    /** Keeps the response's validator for a later If-Range, or none when it has no strong one. */
    private static void saveValidator(Transport.Response response, Path validatorFile) throws IOException {
        Optional<String> etag = response.header("ETag").filter(tag -> !tag.startsWith("W/"));
        Optional<String> validator = etag.isPresent() ? etag : response.header("Last-Modified");
        if (validator.isPresent()) {
            Staging.writeDurably(validatorFile, validator.get().getBytes(StandardCharsets.UTF_8));
        } else {
            Files.deleteIfExists(validatorFile);
        }
    }

    private long writeBody(Transport.Response response, Manifest.FileEntry file, Path part, long start,
                           MessageDigest digest) throws IOException {
        long written = start;
        try (FileChannel out = FileChannel.open(part, StandardOpenOption.CREATE, StandardOpenOption.WRITE,
                LinkOption.NOFOLLOW_LINKS)) {
            out.truncate(start);
            out.position(start);
            Flusher flusher = new Flusher(out);
            try {
                for (ByteBuffer piece; (piece = response.next()) != null; ) {
                    if (cancelled.getAsBoolean()) throw new UpdateException(file.path(), "cancelled");
                    int n = piece.remaining();
                    if (written + n > file.size()) {
                        // The first bytes may be right, but a server that sends more is not trusted to resume.
                        out.truncate(0);
                        throw new UpdateException(file.path(), "the server sent more than the " + file.size()
                                + " bytes of the manifest");
                    }
                    digest.update(piece.duplicate());
                    while (piece.hasRemaining()) out.write(piece);
                    written += n;
                    fetched += n;
                    done += n;
                    flusher.wrote(n);
                    progress.progress(done, total, file.path());
                }
            } catch (UpdateException e) {
                flusher.finish();
                throw e;
            } catch (IOException e) {
                flusher.finish();
                throw new UpdateException(file.path(), "the download stopped after " + written + " of " + file.size()
                        + " bytes: " + e.getMessage() + " (it resumes from there next time)", e);
            }
            flusher.finish();
        }
        return written;
    }

    /**
     * Forces a download to disk while it is still arriving: every 32 MiB a
     * background force starts (unless one still runs), so that the disk
     * writes overlap the network reads and the last force, which alone
     * must be waited for, has little left to write.
     */
    private static final class Flusher {
        private static final long STEP = 32 << 20;
        private final FileChannel out;
        private long unforced;
        private CompletableFuture<Void> running = CompletableFuture.completedFuture(null);

        Flusher(FileChannel out) {
            this.out = out;
        }

        void wrote(int n) {
            unforced += n;
            if (unforced >= STEP && running.isDone()) {
                unforced = 0;
                running = CompletableFuture.runAsync(() -> {
                    try {
                        out.force(false);
                    } catch (IOException e) {
                        // The final force reports what is wrong with the file.
                    }
                });
            }
        }

        /** Waits for a background force, then forces the whole file, its metadata included. */
        void finish() throws IOException {
            running.join();
            out.force(true);
        }
    }
}
