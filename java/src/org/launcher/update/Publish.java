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
import java.nio.file.attribute.PosixFilePermissions;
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
import java.util.stream.Stream;

/**
 * The publisher's command line, the jar's main class:
 * <pre>
 * keygen PRIVATE_KEY PUBLIC_KEY
 * manifest --key FILE|- --app ID --version TEXT --sequence N (--expires TIME | --valid-days N)
 *          --base URL [--remove PATH]... [--previous OLD_MANIFEST] RELEASE_DIR MANIFEST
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
            "           --base URL [--remove PATH]... [--previous OLD_MANIFEST] RELEASE_DIR MANIFEST",
            "      lists RELEASE_DIR's files in MANIFEST and signs it into MANIFEST.sig; the private key",
            "      comes from FILE or, for -, from standard input; --previous removes what the old",
            "      release had and this one has not",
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
                case "manifest" -> manifest(rest, out);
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
        KeyPair pair = Keys.generate();
        writeNew(privateFile, Keys.encode(pair.getPrivate()) + "\n", true);
        writeNew(publicFile, Keys.encode(pair.getPublic()) + "\n", false);
        out.println("public key (embed it in the application): " + Keys.encode(pair.getPublic()));
    }

    /** Writes a file that must not exist yet; a private one is created readable by its owner alone. */
    private static void writeNew(Path file, String text, boolean secret) throws IOException {
        try {
            if (secret && file.getFileSystem().supportedFileAttributeViews().contains("posix")) {
                Files.createFile(file, PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rw-------")));
            } else {
                Files.createFile(file);
            }
        } catch (FileAlreadyExistsException e) {
            throw new IOException(file + ": exists already; a key is never overwritten");
        }
        Files.writeString(file, text, StandardCharsets.US_ASCII, StandardOpenOption.TRUNCATE_EXISTING);
    }

    private static void manifest(List<String> args, PrintStream out)
            throws UsageException, IOException, GeneralSecurityException {
        Arguments a = Arguments.parse(args, Set.of("--key", "--app", "--version", "--sequence", "--expires",
                "--valid-days", "--base", "--remove", "--previous"), 2);
        PrivateKey key = readPrivateKey(a.one("--key"));
        Path release = Path.of(a.operands().get(0)).toAbsolutePath().normalize();
        Path output = Path.of(a.operands().get(1)).toAbsolutePath().normalize();
        Path signatureFile = output.resolveSibling(output.getFileName() + ".sig");
        Manifest.Builder builder = Manifest.newBuilder().appId(a.one("--app")).version(a.one("--version"))
                .sequence(parseLong(a.one("--sequence"), "--sequence")).expires(expiry(a))
                .base(URI.create(a.one("--base")));
        Set<String> listed = new HashSet<>();
        for (Path file : releaseFiles(release, Set.of(output, signatureFile))) {
            String path = release.relativize(file).toString().replace(file.getFileSystem().getSeparator(), "/");
            builder.file(path, Files.size(file), Staging.sha256(file));
            listed.add(InstallPath.key(path));
        }
        Set<String> removed = new HashSet<>();
        for (String path : a.all("--remove")) if (removed.add(InstallPath.key(path))) builder.remove(path);
        for (String previous : a.all("--previous")) {
            Path file = Path.of(previous);
            for (Manifest.FileEntry old : Manifest.parse(Files.readAllBytes(file), file.toString()).files()) {
                String k = InstallPath.key(old.path());
                if (!listed.contains(k) && removed.add(k)) builder.remove(old.path());
            }
        }
        Manifest manifest = builder.build();
        byte[] signature = Keys.sign(manifest.text(), key);
        Files.write(output, manifest.text());
        Files.write(signatureFile, signature);
        out.println("signed " + output + " (" + manifest.files().size() + " files, " + manifest.removed().size()
                + " removed, sequence " + manifest.sequence() + ", expires " + manifest.expires() + ") and " + signatureFile);
    }

    private static PrivateKey readPrivateKey(String source) throws IOException {
        byte[] bytes = source.equals("-") ? System.in.readAllBytes() : Files.readAllBytes(Path.of(source));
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
        Path root = dir.toAbsolutePath().normalize();
        Path self = manifestFile.toAbsolutePath().normalize();
        for (Path file : releaseFiles(root, Set.of(self, self.resolveSibling(self.getFileName() + ".sig")))) {
            String path = root.relativize(file).toString().replace(file.getFileSystem().getSeparator(), "/");
            String key = InstallPath.key(path);
            boolean removed = manifest.removed().stream().map(InstallPath::key).anyMatch(r -> key.equals(r) || key.startsWith(r + "/"));
            if (!known.contains(key) && !removed) problems.add(path + ": not in the manifest");
        }
        if (!problems.isEmpty()) throw new IOException(manifestFile + " does not match " + dir + ":\n  " + String.join("\n  ", problems));
        out.println("verified " + manifestFile + ": " + manifest.appId() + " " + manifest.version() + ", sequence "
                + manifest.sequence() + ", " + manifest.files().size() + " files match " + dir);
    }
}
