package org.launcher.update;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.net.URI;
import java.net.URISyntaxException;
import java.net.http.HttpClient;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.FileVisitResult;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.SimpleFileVisitor;
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.BasicFileAttributes;
import java.security.PublicKey;
import java.time.Clock;
import java.time.Duration;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Objects;
import java.util.Optional;
import java.util.Set;
import java.util.function.BooleanSupplier;

/**
 * Checks for and stages updates of one installation from its publisher's
 * signed manifest. Build one with {@link #newBuilder()}; it holds no state
 * between calls and may be used from any one thread at a time.
 *
 * <pre>{@code
 * Updater updater = Updater.newBuilder()
 *         .installation(Installation.locate(MyApp.class))
 *         .manifest(URI.create("https://downloads.example.com/myapp/update-manifest.txt"))
 *         .trust(Keys.publicKey("MCowBQYDK2VwAyEA..."))
 *         .build();
 * UpdateCheck check = updater.check();
 * if (check.isNewer()) {
 *     updater.stage(check, UpdateProgress.NONE, () -> false);
 *     Installation.exitToApplyUpdate();
 * }
 * }</pre>
 */
public final class Updater {
    private static final int MAX_SIGNATURE_BYTES = 4096;

    private final Installation installation;
    private final URI manifestUri;
    private final URI signatureUri;
    private final List<PublicKey> trusted;
    private final String appId;
    private final Clock clock;
    private final Long sequenceFloor;
    private final Transport transport;

    private Updater(Builder b) {
        this.installation = b.installation;
        this.manifestUri = b.manifestUri;
        this.signatureUri = b.signatureUri != null ? b.signatureUri : URI.create(b.manifestUri + ".sig");
        this.trusted = List.copyOf(b.trusted);
        this.appId = b.appId;
        this.clock = b.clock;
        this.sequenceFloor = b.sequenceFloor;
        this.transport = new Transport(b.client != null ? b.client : HttpClient.newBuilder()
                .followRedirects(HttpClient.Redirect.NEVER).connectTimeout(b.timeout).build(), b.allowPlainHttp, b.timeout);
    }

    public static Builder newBuilder() {
        return new Builder();
    }

    /** The settings of an {@link Updater}; installation, manifest address and one trusted key are required. */
    public static final class Builder {
        private Installation installation;
        private URI manifestUri;
        private URI signatureUri;
        private final List<PublicKey> trusted = new ArrayList<>();
        private String appId;
        private HttpClient client;
        private boolean allowPlainHttp;
        private Duration timeout = Duration.ofSeconds(30);
        private Clock clock = Clock.systemUTC();
        private Long sequenceFloor;

        private Builder() {}

        public Builder installation(Installation installation) { this.installation = installation; return this; }

        /** Where the manifest is published; its signature is expected at the same address with ".sig" appended. */
        public Builder manifest(URI manifestUri) { this.manifestUri = manifestUri; return this; }

        /** Where the signature is, when not beside the manifest. */
        public Builder signature(URI signatureUri) { this.signatureUri = signatureUri; return this; }

        /** A key whose signature is accepted; give the old and the new key while rotating. */
        public Builder trust(PublicKey key) { trusted.add(Objects.requireNonNull(key)); return this; }

        /**
         * The application's id, which every manifest must carry. Without it,
         * the installed manifest's id is required; an installation without one
         * then cannot be updated.
         */
        public Builder appId(String appId) { this.appId = appId; return this; }

        /**
         * The client for every request, with the proxy, authenticator and
         * connect timeout the application needs. It must have
         * {@code followRedirects(NEVER)} ({@link #build()} refuses another):
         * this library follows a redirect itself, and only within the same
         * host, checking every hop, where a client that follows them shows
         * only where it ended. Default: a client with the system's proxy
         * settings and no redirects.
         */
        public Builder httpClient(HttpClient client) { this.client = client; return this; }

        /** Allows http:// addresses, which carry no protection of their own; for tests on loopback. */
        public Builder allowPlainHttp(boolean allow) { this.allowPlainHttp = allow; return this; }

        /**
         * How long a response's headers, and then each piece of a body, may
         * take (default 30 s). A whole request may take this plus its size at
         * 64 KiB/s: a manifest (at most 1 MiB) 16 s more, a file of 64 MiB
         * 1,024 s more.
         */
        public Builder timeout(Duration timeout) { this.timeout = timeout; return this; }

        /** The clock that decides whether a manifest has expired. */
        public Builder clock(Clock clock) { this.clock = clock; return this; }

        /**
         * The lowest sequence number accepted, for an installation that has
         * no {@code update-manifest.txt}: without it, and without that file,
         * {@link Updater#check()} fails, since any signed manifest that has
         * not expired, an older release's too, would otherwise be taken for
         * newer. With the file, the higher of the two counts.
         */
        public Builder sequenceFloor(long floor) { this.sequenceFloor = floor; return this; }

        public Updater build() {
            if (installation == null) throw new IllegalStateException("no installation");
            if (manifestUri == null) throw new IllegalStateException("no manifest address");
            if (trusted.isEmpty()) throw new IllegalStateException("no trusted public key");
            if (client != null && client.followRedirects() != HttpClient.Redirect.NEVER) {
                throw new IllegalStateException("the HTTP client follows redirects itself (" + client.followRedirects()
                        + "); give it followRedirects(NEVER), this library follows them within the same host");
            }
            return new Updater(this);
        }
    }

    public Installation installation() {
        return installation;
    }

    /**
     * Downloads the manifest and its signature and verifies them: a trusted
     * key's signature, this application's id, not expired, and a sequence
     * number not below the installed one (an older manifest is a replay).
     * Says whether it is newer than the installation. An update of this
     * application sealed in {@code update} at or below the installed
     * sequence, which the launcher would apply as a downgrade, is cleared
     * (unless another instance is staging, which clears it itself). A
     * release at or below the sequence of one that the launcher reverted
     * ({@link UpdateOutcome.State#REVERTED}) is not newer.
     */
    public UpdateCheck check() throws UpdateException {
        return check(() -> false);
    }

    /**
     * {@link #check()}, with a way to stop it.
     *
     * @param cancelled asked between reads and while a response is awaited;
     *                  when it says true the call fails with "cancelled"
     */
    public UpdateCheck check(BooleanSupplier cancelled) throws UpdateException {
        Objects.requireNonNull(cancelled);
        // What is installed first: a downgrade sealed beside it is cleared even when the publisher cannot be reached.
        Optional<Manifest> installed = installation.installedManifest();
        String expected = appId != null ? appId : installed.map(Manifest::appId).orElseThrow(() -> new UpdateException(
                installation.directory().toString(), "has no " + Installation.MANIFEST_NAME + " and no application id was given"));
        if (installed.isPresent() && !installed.get().appId().equals(expected)) {
            throw new UpdateException(installation.directory().resolve(Installation.MANIFEST_NAME).toString(),
                    "is for the application \"" + installed.get().appId() + "\", not \"" + expected + "\"");
        }
        long installedSequence;
        if (installed.isPresent()) {
            installedSequence = Math.max(installed.get().sequence(), sequenceFloor != null ? sequenceFloor : 0);
        } else if (sequenceFloor != null) {
            installedSequence = sequenceFloor;
        } else {
            throw new UpdateException(installation.directory().resolve(Installation.MANIFEST_NAME).toString(),
                    "is missing, so the installed release is not known and any signed manifest, an older one too, "
                    + "would pass for newer (ship it in the installation, or give Updater.Builder.sequenceFloor)");
        }
        clearStaleStaged(expected, installedSequence);

        byte[] text = fetchSmall(manifestUri, Manifest.MAX_BYTES, "the manifest", cancelled);
        byte[] signature = fetchSmall(signatureUri, MAX_SIGNATURE_BYTES, "the manifest's signature", cancelled);
        Manifest manifest = Manifest.verify(text, signature, trusted, manifestUri.toString());
        if (!manifest.appId().equals(expected)) {
            throw new UpdateException(manifestUri.toString(), "is for the application \"" + manifest.appId()
                    + "\", not \"" + expected + "\"");
        }
        checkNotExpired(manifest);
        if (manifest.sequence() < installedSequence) {
            throw new UpdateException(manifestUri.toString(), "sequence " + manifest.sequence() + " is below the installed "
                    + installedSequence + ": an old manifest replayed");
        }
        if (installed.isPresent() && manifest.sequence() == installed.get().sequence() && !Arrays.equals(text, installed.get().text())) {
            throw new UpdateException(manifestUri.toString(), "sequence " + manifest.sequence()
                    + " is the installed one, but the manifest differs from the installed one");
        }
        // The launcher reverted a release that failed to start: it and those below it are not offered again.
        UpdateOutcome.Record record = UpdateOutcome.readRecord(installation);
        Long reverted = record == null ? null : sealedSequence(record.reverted(), expected);
        long below = reverted == null ? installedSequence : Math.max(installedSequence, reverted);
        return new UpdateCheck(manifest, installedSequence, manifest.sequence() > below);
    }

    /** Clears an update of {@code appId} sealed at or below {@code floor}: applied, it would be a downgrade. */
    @SuppressWarnings("try")
    private void clearStaleStaged(String appId, long floor) throws UpdateException {
        Long staged = sealedSequence(Staging.readSeal(installation.staging()), appId);
        if (staged == null || staged > floor) return;
        try (InstallLock.StagingHold hold = installation.lock().tryLockStaging()) {
            if (hold == null) return;
            // Read again under the lock: another instance may have sealed a newer one meanwhile.
            staged = sealedSequence(Staging.readSeal(installation.staging()), appId);
            if (staged != null && staged <= floor) clearStaging(installation.staging());
        }
    }

    /** The sequence of a seal line "app version sequence" of {@code appId}, or null for any other line. */
    private static Long sealedSequence(String sealed, String appId) {
        if (sealed == null) return null;
        String[] parts = sealed.split(" ");
        if (parts.length != 3 || !parts[0].equals(appId)) return null;
        try {
            return Long.parseLong(parts[2]);
        } catch (NumberFormatException e) {
            return null;  // not a seal this library wrote
        }
    }

    private void checkNotExpired(Manifest manifest) throws UpdateException {
        if (!clock.instant().isBefore(manifest.expires())) {
            throw new UpdateException(manifestUri.toString(), "expired at " + manifest.expires()
                    + " (a mirror that stopped updating, or a replay)");
        }
    }

    /**
     * Stages the checked update for the launcher: downloads the files that
     * differ from the installation (by SHA-256) into {@code update.partial},
     * resuming what an earlier call left, verifies each by size and SHA-256
     * (as it arrives, and again from the disk once in place), writes the
     * removal list and then the seal, and renames the folder to
     * {@code update} in one step. Until that rename nothing is staged that the
     * launcher would apply. An {@code update} left by an earlier attempt,
     * unsealed or sealed with a lower sequence, is cleared first; the same
     * release sealed there is left as it is once its files hash right
     * (else it is staged again).
     *
     * <p>Only one process stages an installation at a time (byte 2 of
     * {@code update.lock}, exclusive); another one fails at once with
     * "another instance is staging". What the launcher would refuse is
     * refused here, before anything is downloaded: a file where the update
     * needs a directory, a directory where it puts a file, a removal that
     * passes through a link. So is a release that {@code update.outcome}
     * records as rolled back: offered again, it would fail again.
     *
     * @param check     what {@link #check()} returned; one that is not newer is refused
     * @param progress  told after each piece read
     * @param cancelled asked between reads; when it says true the call fails
     *                  with "cancelled", and a later call resumes
     */
    @SuppressWarnings("try")
    public StagedUpdate stage(UpdateCheck check, UpdateProgress progress, BooleanSupplier cancelled) throws UpdateException {
        Manifest manifest = check.manifest();
        if (!check.isNewer()) throw new UpdateException(manifestUri.toString(), "is not newer than the installation");
        checkNotExpired(manifest);
        UpdateOutcome.Record record = UpdateOutcome.readRecord(installation);
        if (record != null && record.rolledBack(manifest.sealLine())) {
            throw new UpdateException(manifestUri.toString(), "release \"" + manifest.sealLine() + "\" was rolled back by the "
                    + "launcher (" + record.attempts() + " failed attempts so far: " + record.reason() + "); it is not "
                    + "offered again, only a release with a higher sequence is staged");
        }
        try (InstallLock.StagingHold hold = installation.lock().lockStaging()) {
            return stageLocked(manifest, progress, cancelled);
        }
    }

    private StagedUpdate stageLocked(Manifest manifest, UpdateProgress progress, BooleanSupplier cancelled)
            throws UpdateException {
        Path update = installation.staging();
        Path partial = installation.directory().resolve(Staging.PARTIAL_NAME);
        String sealed = Staging.readSeal(update);
        List<String> removed = presentRemovals(manifest.removed());
        // Any file below a file is to be staged (it cannot be in place), so the
        // parents of all are checked, before anything is read below them.
        checkParents(manifest.files(), removed);
        if (manifest.sealLine().equals(sealed)) {
            List<Manifest.FileEntry> staged = intactStage(update, manifest, cancelled);
            if (staged != null) {
                checkDestinations(staged, removed);
                return new StagedUpdate(manifest, List.of(), List.of(), List.of(), 0, true);
            }
        } else {
            refuseOlderThanStaged(manifest, sealed);
        }
        clearStaging(update);

        List<Manifest.FileEntry> changed = changedFiles(installation, manifest, cancelled);
        checkDestinations(changed, removed);

        Downloads downloads = new Downloads(transport, manifest.base(), partial.resolve(Staging.DOWNLOADS_NAME),
                progress, cancelled, changed.stream().mapToLong(Manifest.FileEntry::size).sum());
        List<String> downloaded = new ArrayList<>();
        byte[] buffer = new byte[Staging.BUFFER];
        try {
            makeDirectory(partial);
            dropStrays(partial, changed);
            List<Manifest.FileEntry> moved = new ArrayList<>();
            for (Manifest.FileEntry file : changed) {
                Path target = partial.resolve(file.path());
                if (sameFile(target, file, buffer)) {
                    downloads.skip(file);
                    continue;
                }
                Path done = downloads.fetch(file);
                Files.createDirectories(target.getParent());
                Files.move(done, target, StandardCopyOption.REPLACE_EXISTING);
                downloaded.add(file.path());
                moved.add(file);
            }
            // The launcher moves staged files in without reading them. A download's
            // hash was taken from the bytes as they arrived, so each is hashed again
            // as it lies on the disk: whatever wrote into it meanwhile is not sealed.
            for (Manifest.FileEntry file : moved) {
                Path target = partial.resolve(file.path());
                if (!sameFile(target, file, buffer)) {
                    Staging.deleteTree(target);
                    throw new UpdateException(target.toString(), "changed on the disk after its download (it is not "
                            + "the manifest's " + file.size() + " bytes with SHA-256 " + file.sha256() + "); nothing was "
                            + "sealed, and the next attempt downloads it again");
                }
            }
            seal(partial, manifest, removed);
            if (Files.exists(update, LinkOption.NOFOLLOW_LINKS)) {
                throw new UpdateException(update.toString(), "appeared while the update was being staged");
            }
            Staging.renameDirectory(partial, update);
            Staging.forceDirectory(installation.directory());
        } catch (UpdateException e) {
            throw e;
        } catch (AtomicMoveNotSupportedException e) {
            throw new UpdateException(partial.toString(), "cannot be renamed to " + update + " in one step", e);
        } catch (IOException e) {
            throw new UpdateException(partial.toString(), "staging failed: " + e, e);
        }
        return new StagedUpdate(manifest, changed.stream().map(Manifest.FileEntry::path).toList(), downloaded, removed,
                downloads.fetchedBytes(), false);
    }

    /**
     * The files of the release sealed in {@code update}, when it is whole:
     * every file there has the manifest's size and SHA-256, and every file
     * missing there is in the installation as the manifest lists it. Null
     * when anything differs: that stage is not offered, it is staged again.
     */
    private List<Manifest.FileEntry> intactStage(Path update, Manifest manifest, BooleanSupplier cancelled)
            throws UpdateException {
        List<Manifest.FileEntry> staged = new ArrayList<>();
        byte[] buffer = new byte[Staging.BUFFER];
        for (Manifest.FileEntry file : manifest.files()) {
            if (cancelled.getAsBoolean()) throw new UpdateException(file.path(), "cancelled");
            Path there = update.resolve(file.path());
            if (Files.exists(there, LinkOption.NOFOLLOW_LINKS)) {
                if (!sameFile(there, file, buffer)) return null;
                staged.add(file);
            } else if (!sameFile(installation.resolve(file.path()), file, buffer)) {
                return null;
            }
        }
        return staged;
    }

    /**
     * Refuses what the launcher's plan would refuse, so that nothing is
     * staged that would only be rolled back: an entry that is not a directory
     * where a staged file needs one (links followed, as the launcher does).
     * A path that the update removes counts as absent.
     */
    private void checkParents(List<Manifest.FileEntry> files, List<String> removed) throws UpdateException {
        Map<String, Boolean> absentLevels = new HashMap<>();
        for (Manifest.FileEntry file : files) {
            String[] parts = file.path().split("/");
            boolean absent = false;
            StringBuilder relative = new StringBuilder();
            for (int i = 0; i < parts.length - 1 && !absent; i++) {
                if (i > 0) relative.append('/');
                relative.append(parts[i]);
                String level = relative.toString();
                Boolean known = absentLevels.get(InstallPath.sameFileKey(level));
                if (known == null) {
                    known = removedByUpdate(level, removed) || !directoryAt(level, file.path());
                    absentLevels.put(InstallPath.sameFileKey(level), known);
                }
                absent = known;
            }
        }
    }

    /**
     * The other refusal of the launcher's plan: a directory (not a link to
     * one, which is replaced as the link) where a staged file goes, unless
     * the update removes it. Called after {@link #checkParents}.
     */
    private void checkDestinations(List<Manifest.FileEntry> files, List<String> removed) throws UpdateException {
        for (Manifest.FileEntry file : files) {
            if (removedByUpdate(file.path(), removed)) continue;
            Path destination = installation.resolve(file.path());
            try {
                BasicFileAttributes attrs = Files.readAttributes(destination, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
                if (attrs.isDirectory() && !Staging.isLink(attrs)) {
                    throw new UpdateException(destination.toString(), "is a directory, where the update puts a file; "
                            + "the launcher would refuse the update");
                }
            } catch (NoSuchFileException e) {
                // Created by the update.
            } catch (UpdateException e) {
                throw e;
            } catch (IOException e) {
                throw new UpdateException(destination.toString(), "cannot be read: " + e, e);
            }
        }
    }

    /** Whether a directory stands at {@code level} (links followed); false when nothing does; refused when a file does. */
    private boolean directoryAt(String level, String file) throws UpdateException {
        Path path = installation.resolve(level);
        try {
            if (Files.readAttributes(path, BasicFileAttributes.class).isDirectory()) return true;
        } catch (NoSuchFileException e) {
            return false;
        } catch (IOException e) {
            throw new UpdateException(path.toString(), "cannot be read: " + e, e);
        }
        throw new UpdateException(path.toString(), "is a file, where the update needs the directory of \"" + file
                + "\"; the launcher would refuse the update");
    }

    /** Whether {@code path} is one of the removals or lies below one, compared as the launcher compares names. */
    private static boolean removedByUpdate(String path, List<String> removed) {
        String key = InstallPath.sameFileKey(path);
        for (String root : removed) {
            String rootKey = InstallPath.sameFileKey(root);
            if (key.equals(rootKey) || key.startsWith(rootKey + "/")) return true;
        }
        return false;
    }

    /** Makes {@code dir} a directory of its own: a link or file standing there is deleted as itself first. */
    private static void makeDirectory(Path dir) throws IOException {
        try {
            BasicFileAttributes attrs = Files.readAttributes(dir, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
            if (attrs.isDirectory() && !Staging.isLink(attrs)) return;
            Staging.deleteTree(dir);
        } catch (NoSuchFileException e) {
            // Made below.
        }
        Files.createDirectory(dir);
    }

    /**
     * The removals that name something in the installation, without those
     * inside another removal: the launcher is given only what is there, each
     * once. A removal that passes through a link (any component but its
     * last; the last is removed as the link) is refused, as the launcher
     * refuses it: it would remove something outside the installation.
     */
    private List<String> presentRemovals(List<String> paths) throws UpdateException {
        List<String> present = new ArrayList<>();
        for (String path : paths) {
            String key = InstallPath.sameFileKey(path);
            boolean inside = paths.stream().anyMatch(other -> key.startsWith(InstallPath.sameFileKey(other) + "/"));
            if (!inside && presentWithoutLinks(path)) present.add(path);
        }
        return present;
    }

    /** Whether the removal {@code path} names an entry, each component on the way read without following links. */
    private boolean presentWithoutLinks(String path) throws UpdateException {
        String[] parts = path.split("/");
        Path current = installation.directory();
        try {
            for (int i = 0; i < parts.length; i++) {
                current = current.resolve(parts[i]);
                BasicFileAttributes attrs = Files.readAttributes(current, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
                if (i == parts.length - 1) return true;
                if (Staging.isLink(attrs)) {
                    throw new UpdateException(current.toString(), "is a link, and the update's removal \"" + path
                            + "\" passes through it; the launcher would refuse the update");
                }
                if (!attrs.isDirectory()) return false;  // a file: nothing below it to remove
            }
            return false;
        } catch (NoSuchFileException e) {
            return false;
        } catch (UpdateException e) {
            throw e;
        } catch (IOException e) {
            throw new UpdateException(current.toString(), "cannot be read: " + e, e);
        }
    }

    /** The manifest's files that the installation does not hold byte for byte, decided by size and SHA-256. */
    static List<Manifest.FileEntry> changedFiles(Installation installation, Manifest manifest, BooleanSupplier cancelled)
            throws UpdateException {
        List<Manifest.FileEntry> changed = new ArrayList<>();
        byte[] buffer = new byte[Staging.BUFFER];
        for (Manifest.FileEntry file : manifest.files()) {
            if (cancelled.getAsBoolean()) throw new UpdateException(file.path(), "cancelled");
            if (!sameFile(installation.resolve(file.path()), file, buffer)) changed.add(file);
        }
        return changed;
    }

    /** Whether {@code path} is a regular file with the entry's size and SHA-256. */
    private static boolean sameFile(Path path, Manifest.FileEntry file, byte[] buffer) throws UpdateException {
        try {
            BasicFileAttributes attributes = Files.readAttributes(path, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
            return attributes.isRegularFile() && attributes.size() == file.size()
                    && Staging.sha256(path, buffer).equals(file.sha256());
        } catch (NoSuchFileException e) {
            return false;
        } catch (IOException e) {
            throw new UpdateException(path.toString(), "cannot be read: " + e, e);
        }
    }

    /** A sealed update of this application with a sequence at or above the manifest's would be replaced by an older one. */
    private void refuseOlderThanStaged(Manifest manifest, String sealed) throws UpdateException {
        Long staged = sealedSequence(sealed, manifest.appId());
        if (staged != null && staged >= manifest.sequence()) {
            throw new UpdateException(manifestUri.toString(), "sequence " + manifest.sequence() + " is not above the update already staged ("
                    + sealed + "): an old manifest replayed");
        }
    }

    /**
     * Clears what stands at {@code update}: a link is deleted as a link; a
     * directory first loses its seal, so that from then on the launcher would
     * not apply it at a plain start, then is moved aside in one step and
     * deleted there.
     */
    private void clearStaging(Path update) throws UpdateException {
        Path stale = installation.directory().resolve(Staging.STALE_NAME);
        try {
            Staging.deleteTree(stale);
            BasicFileAttributes attributes;
            try {
                attributes = Files.readAttributes(update, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
            } catch (NoSuchFileException e) {
                return;
            }
            // A link (a junction too) is deleted as a link; nothing is deleted through it.
            if (!attributes.isDirectory() || Staging.isLink(attributes)) {
                Staging.deleteTree(update);
                return;
            }
            Files.deleteIfExists(update.resolve(Staging.SEAL_NAME));
            Staging.renameDirectory(update, stale);
            Staging.deleteTree(stale);
        } catch (IOException e) {
            throw new UpdateException(update.toString(), "the earlier staged update cannot be cleared: " + e, e);
        }
    }

    /**
     * Deletes what an earlier attempt left in the partial stage that this
     * update does not stage (another release's files), so that only planned
     * files are sealed. Downloads in progress stay: they are named by their
     * content's hash and resumed. A link (a junction too) is deleted as a
     * link, never entered: nothing outside the stage is deleted or written
     * through it.
     */
    private static void dropStrays(Path partial, List<Manifest.FileEntry> changed) throws IOException {
        Set<String> planned = new HashSet<>();
        // Compared as the launcher and NTFS compare names: a leftover that the
        // coarse key would take for a planned file ("STRASSE.jar" for
        // "straße.jar") is another file, and would be merged too.
        for (Manifest.FileEntry file : changed) planned.add(InstallPath.sameFileKey(file.path()));
        Strays strays = new Strays(partial, planned);
        Files.walkFileTree(partial, strays);
        for (Path stray : strays.found) Staging.deleteTree(stray);
        Files.createDirectories(partial);
    }

    /**
     * Collects a partial stage's entries that are not planned, and every link
     * in it, without entering a link. A directory that holds no planned file
     * is one: left, it would be staged empty, and the launcher would create
     * it, even where the update removes that path.
     */
    static final class Strays extends SimpleFileVisitor<Path> {
        private final Path partial;
        private final Path downloads;
        private final Set<String> planned;
        private final Set<String> plannedDirectories = new HashSet<>();
        final List<Path> found = new ArrayList<>();

        Strays(Path partial, Set<String> planned) {
            this.partial = partial;
            this.downloads = partial.resolve(Staging.DOWNLOADS_NAME);
            this.planned = planned;
            for (String key : planned) {
                for (int slash = key.indexOf('/'); slash >= 0; slash = key.indexOf('/', slash + 1)) {
                    plannedDirectories.add(key.substring(0, slash));
                }
            }
        }

        @Override
        public FileVisitResult preVisitDirectory(Path dir, BasicFileAttributes attrs) {
            // The walk does not follow symbolic links, but it enters a junction, which it sees as a directory.
            if (Staging.isLink(attrs) || !dir.equals(partial) && !dir.equals(downloads)
                    && !plannedDirectories.contains(InstallPath.sameFileKey(relative(dir)))) {
                found.add(dir);
                return FileVisitResult.SKIP_SUBTREE;
            }
            return dir.equals(downloads) ? FileVisitResult.SKIP_SUBTREE : FileVisitResult.CONTINUE;
        }

        @Override
        public FileVisitResult visitFile(Path file, BasicFileAttributes attrs) {
            if (!planned.contains(InstallPath.sameFileKey(relative(file)))) found.add(file);
            return FileVisitResult.CONTINUE;
        }

        private String relative(Path entry) {
            return partial.relativize(entry).toString().replace('\\', '/');
        }
    }

    /** The last steps before the rename: the manifest's copy, the removal list, then the seal, each forced to disk. */
    private static void seal(Path partial, Manifest manifest, List<String> removed) throws IOException {
        Staging.deleteTree(partial.resolve(Staging.DOWNLOADS_NAME));
        Staging.writeDurably(partial.resolve(Installation.MANIFEST_NAME), manifest.text());
        Path removal = partial.resolve(Staging.REMOVE_NAME);
        if (removed.isEmpty()) {
            Files.deleteIfExists(removal);
        } else {
            StringBuilder list = new StringBuilder();
            for (String path : removed) list.append(path).append('\n');
            Staging.writeDurably(removal, list.toString().getBytes(StandardCharsets.UTF_8));
        }
        Staging.forceDirectory(partial);
        Staging.writeDurably(partial.resolve(Staging.SEAL_NAME), (manifest.sealLine() + "\n").getBytes(StandardCharsets.UTF_8));
        Staging.forceDirectory(partial);
    }

    /** What the launcher reported about the last update, and whether one is staged. */
    public UpdateOutcome lastOutcome() throws UpdateException {
        return UpdateOutcome.read(installation);
    }

    private byte[] fetchSmall(URI uri, int limit, String what, BooleanSupplier cancelled) throws UpdateException {
        String subject = what + " " + uri;
        try (Transport.Response response = transport.get(uri, Map.of(), subject, limit, cancelled)) {
            if (response.status != 200) throw new UpdateException(subject, "HTTP status " + response.status);
            ByteArrayOutputStream out = new ByteArrayOutputStream();
            try {
                for (ByteBuffer piece; (piece = response.next()) != null; ) {
                    if (out.size() + piece.remaining() > limit) throw new UpdateException(subject, "larger than " + limit + " bytes");
                    byte[] bytes = new byte[piece.remaining()];
                    piece.get(bytes);
                    out.write(bytes);
                }
            } catch (UpdateException e) {
                throw e;
            } catch (IOException e) {
                throw new UpdateException(subject, "download failed: " + e.getMessage(), e);
            }
            return out.toByteArray();
        }
    }

    static URI fileUri(URI base, String path) throws UpdateException {
        try {
            return base.resolve(new URI(null, null, path, null).getRawPath());
        } catch (URISyntaxException | IllegalArgumentException e) {
            throw new UpdateException(path, "has no address below " + base);
        }
    }
}
