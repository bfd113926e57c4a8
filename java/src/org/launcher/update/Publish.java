package org.launcher.update;

import java.io.IOException;
import java.io.PrintStream;
import java.net.URI;
import java.nio.charset.StandardCharsets;
import java.nio.file.AccessDeniedException;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.NotDirectoryException;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.security.GeneralSecurityException;
import java.security.KeyPair;
import java.security.PrivateKey;
import java.security.PublicKey;
import java.time.Duration;
import java.time.Instant;
import java.time.format.DateTimeParseException;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;
import java.util.stream.Stream;

/**
 * The publisher's command line, the jar's main class:
 * <pre>
 * keygen PRIVATE_KEY PUBLIC_KEY
 * manifest --key FILE|- --app ID --version TEXT --sequence N (--expires TIME | --valid-days N)
 *          --base URL [--remove PATH]... [--previous OLD_MANIFEST [--previous-key FILE]...]
 *          RELEASE_DIR MANIFEST
 * verify --public-key FILE [--public-key FILE]... MANIFEST DIR
 * </pre>
 * The private key is read from a file, or from standard input for "-",
 * never from the command line, where other users and shell histories see it.
 */
public final class Publish {
    private static final String USAGE = String.join("\n",
            "usage: java -jar launcher-update.jar COMMAND ...",
            "  keygen PRIVATE_KEY PUBLIC_KEY",
            "      writes a new Ed25519 key pair (the private key readable by you alone)",
            "  manifest --key FILE|- --app ID --version TEXT --sequence N (--expires TIME | --valid-days N)",
            "           --base URL [--remove PATH]... [--previous OLD_MANIFEST [--previous-key FILE]...]",
            "           RELEASE_DIR MANIFEST",
            "      lists RELEASE_DIR's files in MANIFEST and signs it into MANIFEST.sig; the private key",
            "      comes from FILE or, for -, from standard input; --previous removes what the old",
            "      release had and this one has not, once OLD_MANIFEST.sig verifies under a",
            "      --previous-key (default: the public key of --key)",
            "  verify --public-key FILE [--public-key FILE]... MANIFEST DIR",
            "      checks MANIFEST.sig and that DIR holds exactly the listed bytes");

    private Publish() {}

    public static void main(String[] args) {
        System.exit(run(args, System.out, System.err));
    }

    /**
     * Runs one command without ending the process, for build tools that
     * publish in-process; returns 0 on success, 1 on a failure, 2 on a
     * usage error, having written the reports to {@code err}.
     */
    public static int run(String[] args, PrintStream out, PrintStream err) {
        try {
            if (args.length == 0) throw new UsageException("no command");
            List<String> rest = List.of(args).subList(1, args.length);
            switch (args[0]) {
                case "keygen" -> keygen(rest, out);
                case "manifest" -> manifest(rest, out, err);
                case "verify" -> verify(rest, out);
                case "--help", "-h", "help" -> out.println(USAGE);
                default -> throw new UsageException("unknown command \"" + args[0] + "\"");
            }
            return 0;
        } catch (UsageException e) {
            err.println("launcher-update: " + e.getMessage());
            err.println(USAGE);
            return 2;
        } catch (IOException | GeneralSecurityException | IllegalArgumentException e) {
            err.println("launcher-update: " + (e instanceof FileSystemException f ? describe(f) : e.getMessage()));
            return 1;
        }
    }

    /** A file system failure as "FILE: reason"; the JDK's own message is often the file alone. */
    static String describe(FileSystemException e) {
        String reason = e.getReason() != null ? e.getReason()
                : e instanceof NoSuchFileException ? "no such file or directory"
                : e instanceof AccessDeniedException ? "access denied"
                : e instanceof FileAlreadyExistsException ? "exists already"
                : e instanceof NotDirectoryException ? "not a directory"
                : e.getClass().getSimpleName();
        return e.getFile() + (e.getOtherFile() != null ? " -> " + e.getOtherFile() : "") + ": " + reason;
    }

    private static final class UsageException extends Exception {
        private static final long serialVersionUID = 1L;

        UsageException(String message) {
            super(message);
        }
    }

    /** Options of the form --name VALUE (repeatable ones keep every value) and the remaining operands. */
    private record Arguments(Map<String, List<String>> options, List<String> operands) {
        static Arguments parse(List<String> args, Set<String> names, int operands) throws UsageException {
            Map<String, List<String>> options = new HashMap<>();
            List<String> rest = new ArrayList<>();
            for (int i = 0; i < args.size(); i++) {
                String arg = args.get(i);
                if (arg.startsWith("--")) {
                    if (!names.contains(arg)) throw new UsageException("unknown option " + arg);
                    if (i + 1 == args.size()) throw new UsageException(arg + " needs a value");
                    options.computeIfAbsent(arg, k -> new ArrayList<>()).add(args.get(++i));
                } else {
                    rest.add(arg);
                }
            }
            if (rest.size() != operands) throw new UsageException("expected " + operands + " operands, got " + rest.size());
            return new Arguments(options, rest);
        }

        String one(String name) throws UsageException {
            List<String> values = options.getOrDefault(name, List.of());
            if (values.size() != 1) throw new UsageException(name + " must be given once");
            return values.get(0);
        }

        List<String> all(String name) {
            return options.getOrDefault(name, List.of());
        }
    }

    private static void keygen(List<String> args, PrintStream out) throws UsageException, IOException {
        Arguments a = Arguments.parse(args, Set.of(), 2);
        Path privateFile = Path.of(a.operands().get(0));
        Path publicFile = Path.of(a.operands().get(1));
        if (Files.exists(publicFile, LinkOption.NOFOLLOW_LINKS)) {
            throw new IOException(publicFile + ": exists already; a key is never overwritten");
        }
        KeyPair pair = Keys.generate();
        PrivateKeyFile.create(privateFile, Keys.encode(pair.getPrivate()) + "\n");
        writeNew(publicFile, Keys.encode(pair.getPublic()) + "\n");
        out.println("public key (embed it in the application): " + Keys.encode(pair.getPublic()));
    }

    /** Writes a file that must not exist yet. */
    private static void writeNew(Path file, String text) throws IOException {
        try {
            Files.writeString(file, text, StandardCharsets.US_ASCII, StandardOpenOption.CREATE_NEW, StandardOpenOption.WRITE);
        } catch (FileAlreadyExistsException e) {
            throw new IOException(file + ": exists already; a key is never overwritten");
        }
    }

    private static void manifest(List<String> args, PrintStream out, PrintStream err)
            throws UsageException, IOException, GeneralSecurityException {
        Arguments a = Arguments.parse(args, Set.of("--key", "--app", "--version", "--sequence", "--expires",
                "--valid-days", "--base", "--remove", "--previous", "--previous-key"), 2);
        if (a.all("--previous").isEmpty() && !a.all("--previous-key").isEmpty()) {
            throw new UsageException("--previous-key checks a --previous manifest, and none was given");
        }
        PrivateKey key = readPrivateKey(a.one("--key"), err);
        String appId = a.one("--app");
        long sequence = parseLong(a.one("--sequence"), "--sequence");
        Path release = Path.of(a.operands().get(0)).toAbsolutePath().normalize();
        Path output = Path.of(a.operands().get(1)).toAbsolutePath().normalize();
        Path signatureFile = output.resolveSibling(output.getFileName() + ".sig");
        Manifest.Builder builder = Manifest.newBuilder().appId(appId).version(a.one("--version"))
                .sequence(sequence).expires(expiry(a)).base(URI.create(a.one("--base")));
        Set<String> listed = new HashSet<>();
        for (Path file : releaseFiles(release, Set.of(output, signatureFile))) {
            String path = release.relativize(file).toString().replace(file.getFileSystem().getSeparator(), "/");
            builder.file(path, Files.size(file), Staging.sha256(file));
            listed.add(InstallPath.sameFileKey(path));
        }
        // Each removal once, with why it is there, for the report.
        Map<String, String> why = new TreeMap<>();
        Set<String> removed = new HashSet<>();
        for (String path : a.all("--remove")) {
            if (removed.add(InstallPath.sameFileKey(path))) {
                builder.remove(path);
                why.put(path, "--remove");
            }
        }
        List<PublicKey> previousKeys = new ArrayList<>();
        for (String file : a.all("--previous-key")) previousKeys.add(readPublicKey(file));
        if (previousKeys.isEmpty() && !a.all("--previous").isEmpty()) {
            try {
                previousKeys.add(Keys.publicKeyOf(key));
            } catch (IllegalStateException e) {
                throw new IOException(e.getMessage() + "; give the public key with --previous-key", e);
            }
        }
        for (String previous : a.all("--previous")) {
            Path file = Path.of(previous);
            for (Manifest.FileEntry old : previousManifest(file, previousKeys, appId, sequence).files()) {
                String k = InstallPath.sameFileKey(old.path());
                if (!listed.contains(k) && removed.add(k)) {
                    builder.remove(old.path());
                    why.put(old.path(), "in " + file + ", not in " + release);
                }
            }
        }
        Manifest manifest = builder.build();
        byte[] signature = Keys.sign(manifest.text(), key);
        Files.write(output, manifest.text());
        Files.write(signatureFile, signature);
        out.println("signed " + output + " (" + manifest.files().size() + " files, " + manifest.removed().size()
                + " removed, sequence " + manifest.sequence() + ", expires " + manifest.expires() + ") and " + signatureFile);
        for (String path : manifest.removed()) out.println("  removes " + path + " (" + why.get(path) + ")");
    }

    /**
     * The last release's manifest, trusted only as far as it is that: its
     * signature ({@code FILE.sig} beside it) verifies under one of {@code keys},
     * it is this application's, and its sequence is below the new one. Every
     * file it lists and the new release lacks becomes a signed removal, so a
     * manifest from anywhere else would delete whatever it names.
     */
    private static Manifest previousManifest(Path file, List<PublicKey> keys, String appId, long sequence)
            throws IOException {
        Path signatureFile = file.resolveSibling(file.getFileName() + ".sig");
        if (!Files.exists(signatureFile)) {
            throw new IOException(file + ": no signature beside it (" + signatureFile.getFileName()
                    + "); give --previous the manifest as it was published, with its signature");
        }
        Manifest old;
        try {
            old = Manifest.verify(Files.readAllBytes(file), Files.readAllBytes(signatureFile), keys, file.toString());
        } catch (UpdateException e) {
            throw new IOException(e.getMessage() + " (--previous is checked with each --previous-key,"
                    + " or without one with the public key of --key)", e);
        }
        if (!old.appId().equals(appId)) {
            throw new IOException(file + ": is the manifest of \"" + old.appId() + "\", not of \"" + appId + "\"");
        }
        if (old.sequence() >= sequence) {
            throw new IOException(file + ": its sequence " + old.sequence() + " is not below this release's " + sequence);
        }
        return old;
    }

    /** Whether {@code key} or one of its parent directories is among the removed keys. */
    private static boolean underRemoval(String key, Set<String> removedKeys) {
        if (removedKeys.contains(key)) return true;
        for (int slash = key.indexOf('/'); slash >= 0; slash = key.indexOf('/', slash + 1)) {
            if (removedKeys.contains(key.substring(0, slash))) return true;
        }
        return false;
    }

    /** Reads the private key from a file, warning when others may read it, or from standard input for "-". */
    private static PrivateKey readPrivateKey(String source, PrintStream err) throws IOException {
        byte[] bytes;
        if (source.equals("-")) {
            bytes = System.in.readAllBytes();
        } else {
            Path file = Path.of(source);
            bytes = Files.readAllBytes(file);
            List<String> others = PrivateKeyFile.otherReaders(file);
            if (!others.isEmpty()) {
                err.println("launcher-update: warning: " + file + ": the private key may be read by "
                        + String.join(", ", others) + "; make it readable by its owner alone");
            }
        }
        try {
            return Keys.privateKey(new String(bytes, StandardCharsets.US_ASCII));
        } catch (IllegalArgumentException e) {
            throw new IOException((source.equals("-") ? "the private key from standard input" : source) + ": " + e.getMessage(), e);
        }
    }

    private static PublicKey readPublicKey(String file) throws IOException {
        try {
            return Keys.publicKey(Files.readString(Path.of(file), StandardCharsets.US_ASCII));
        } catch (IllegalArgumentException e) {
            throw new IOException(file + ": " + e.getMessage(), e);
        }
    }

    private static Instant expiry(Arguments a) throws UsageException {
        boolean fixed = !a.all("--expires").isEmpty();
        if (fixed == !a.all("--valid-days").isEmpty()) throw new UsageException("give either --expires or --valid-days");
        if (!fixed) return Instant.now().plus(Duration.ofDays(parseLong(a.one("--valid-days"), "--valid-days")));
        try {
            return Instant.parse(a.one("--expires"));
        } catch (DateTimeParseException e) {
            throw new UsageException("--expires takes a UTC time such as 2027-03-01T00:00:00Z");
        }
    }

    private static long parseLong(String text, String name) throws UsageException {
        try {
            return Long.parseLong(text);
        } catch (NumberFormatException e) {
            throw new UsageException(name + " takes a number, not \"" + text + "\"");
        }
    }

    /**
     * The release's regular files in name order, without the manifest being
     * written and the installed manifest's copy. A link is refused: what it
     * points to would differ from machine to machine.
     */
    private static List<Path> releaseFiles(Path release, Set<Path> leaveOut) throws IOException {
        if (!Files.isDirectory(release)) throw new IOException(release + ": not a directory");
        List<Path> files = new ArrayList<>();
        try (Stream<Path> walk = Files.walk(release)) {
            for (Path p : (Iterable<Path>) walk.sorted()::iterator) {
                if (p.equals(release) || leaveOut.contains(p) || p.equals(release.resolve(Installation.MANIFEST_NAME))) continue;
                if (Files.isSymbolicLink(p)) throw new IOException(p + ": a link; a release holds files and directories only");
                if (Files.isRegularFile(p, LinkOption.NOFOLLOW_LINKS)) files.add(p);
            }
        }
        return files;
    }

    private static void verify(List<String> args, PrintStream out) throws UsageException, IOException {
        Arguments a = Arguments.parse(args, Set.of("--public-key"), 2);
        if (a.all("--public-key").isEmpty()) throw new UsageException("--public-key must be given");
        List<PublicKey> keys = new ArrayList<>();
        for (String file : a.all("--public-key")) keys.add(readPublicKey(file));
        Path manifestFile = Path.of(a.operands().get(0));
        Path dir = Path.of(a.operands().get(1));
        Manifest manifest = Manifest.verify(Files.readAllBytes(manifestFile),
                Files.readAllBytes(manifestFile.resolveSibling(manifestFile.getFileName() + ".sig")), keys, manifestFile.toString());
        List<String> problems = new ArrayList<>();
        if (!Instant.now().isBefore(manifest.expires())) problems.add("the manifest expired at " + manifest.expires());
        for (Manifest.FileEntry file : manifest.files()) {
            Path p = dir.resolve(file.path());
            if (!Files.isRegularFile(p, LinkOption.NOFOLLOW_LINKS)) {
                problems.add(file.path() + ": missing");
            } else if (Files.size(p) != file.size()) {
                problems.add(file.path() + ": " + Files.size(p) + " bytes, the manifest says " + file.size());
            } else if (!Staging.sha256(p).equals(file.sha256())) {
                problems.add(file.path() + ": SHA-256 is " + Staging.sha256(p) + ", the manifest says " + file.sha256());
            }
        }
        for (String gone : manifest.removed()) {
            if (Files.exists(dir.resolve(gone), LinkOption.NOFOLLOW_LINKS)) problems.add(gone + ": still there, the manifest removes it");
        }
        // What DIR holds beyond the manifest would be installed by an installer made from it, and never updated.
        Set<String> known = new HashSet<>();
        for (Manifest.FileEntry file : manifest.files()) known.add(InstallPath.key(file.path()));
        Set<String> removedKeys = new HashSet<>();
        for (String gone : manifest.removed()) removedKeys.add(InstallPath.key(gone));
        Path root = dir.toAbsolutePath().normalize();
        Path self = manifestFile.toAbsolutePath().normalize();
        for (Path file : releaseFiles(root, Set.of(self, self.resolveSibling(self.getFileName() + ".sig")))) {
            String path = root.relativize(file).toString().replace(file.getFileSystem().getSeparator(), "/");
            String key = InstallPath.key(path);
            if (!known.contains(key) && !underRemoval(key, removedKeys)) problems.add(path + ": not in the manifest");
        }
        if (!problems.isEmpty()) throw new IOException(manifestFile + " does not match " + dir + ":\n  " + String.join("\n  ", problems));
        out.println("verified " + manifestFile + ": " + manifest.appId() + " " + manifest.version() + ", sequence "
                + manifest.sequence() + ", " + manifest.files().size() + " files match " + dir);
    }
}
