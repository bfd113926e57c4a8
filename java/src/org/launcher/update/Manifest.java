package org.launcher.update;

import java.net.URI;
import java.net.URISyntaxException;
import java.nio.ByteBuffer;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.StandardCharsets;
import java.security.PublicKey;
import java.time.Instant;
import java.time.format.DateTimeParseException;
import java.util.ArrayList;
import java.util.Base64;
import java.util.Collection;
import java.util.Comparator;
import java.util.HashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Objects;
import java.util.regex.Pattern;

/**
 * A release as its publisher signed it: which application, which version,
 * its sequence number (higher is newer), until when it may be offered, where
 * its files are, and every file of the installation with its size and
 * SHA-256, plus the paths it removes.
 *
 * <p>The text is UTF-8, one LF-terminated line each:
 * <pre>
 * launcher-update-manifest 1
 * app com.example.myapp
 * version 2.3.1
 * sequence 42
 * expires 2027-03-01T00:00:00Z
 * base https://downloads.example.com/myapp/2.3.1/
 * file 1048576 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08 app.jar
 * remove lib/old.jar
 * </pre>
 * A path is the rest of its line, relative, separated by '/'. The signature
 * is a detached Ed25519 signature over exactly these bytes, kept beside it
 * as Base64 text.
 */
public final class Manifest {
    /** The first line of every manifest of this format. */
    public static final String FORMAT_LINE = "launcher-update-manifest 1";
    private static final String FORMAT_WORD = "launcher-update-manifest";
    /**
     * A manifest is small (about 10,000 files fit); anything larger is not
     * one. The cap also bounds how long a download of it may take.
     */
    static final int MAX_BYTES = 1 << 20;
    private static final Pattern TOKEN = Pattern.compile("[\\x21-\\x7e]{1,100}");
    private static final Pattern SHA256 = Pattern.compile("[0-9a-f]{64}");

    /** One file of the release: its path in the installation, size and SHA-256 (lower-case hex). */
    public record FileEntry(String path, long size, String sha256) {
        public FileEntry {
            Objects.requireNonNull(path);
            Objects.requireNonNull(sha256);
        }
    }

    private final byte[] text;
    private final String appId;
    private final String version;
    private final long sequence;
    private final Instant expires;
    private final URI base;
    private final List<FileEntry> files;
    private final List<String> removed;

    private Manifest(byte[] text, String appId, String version, long sequence, Instant expires, URI base,
                     List<FileEntry> files, List<String> removed) {
        this.text = text;
        this.appId = appId;
        this.version = version;
        this.sequence = sequence;
        this.expires = expires;
        this.base = base;
        this.files = List.copyOf(files);
        this.removed = List.copyOf(removed);
    }

    public String appId() { return appId; }
    public String version() { return version; }
    public long sequence() { return sequence; }
    public Instant expires() { return expires; }
    /** The address that the files' paths are resolved against; it ends with '/'. */
    public URI base() { return base; }
    /** Every file of the release, in path order. */
    public List<FileEntry> files() { return files; }
    /** The paths that the release removes from an installation, files or whole directories. */
    public List<String> removed() { return removed; }
    /** The exact signed bytes. */
    public byte[] text() { return text.clone(); }

    /** The line that seals a staged update of this release: "app version sequence". */
    public String sealLine() {
        return appId + " " + version + " " + sequence;
    }

    /**
     * Checks {@code signature} (Base64 text of a detached Ed25519 signature)
     * over {@code text} against every trusted key, then parses the text.
     * {@code source} names the manifest in errors.
     */
    public static Manifest verify(byte[] text, byte[] signature, Collection<PublicKey> trusted, String source)
            throws UpdateException {
        if (trusted.isEmpty()) throw new UpdateException(source, "no trusted public key was given");
        byte[] raw;
        try {
            raw = Base64.getDecoder().decode(new String(signature, StandardCharsets.US_ASCII).strip());
        } catch (IllegalArgumentException e) {
            throw new UpdateException(source, "the signature is not Base64 text");
        }
        if (!Keys.verifies(text, raw, trusted)) {
            throw new UpdateException(source, "the signature does not match the manifest under any trusted key");
        }
        return parse(text, source);
    }

    /**
     * Parses a manifest's text without checking a signature: for the copy
     * kept in the installation, which came there through a verified update.
     */
    public static Manifest parse(byte[] text, String source) throws UpdateException {
        return parse(text, source, MAX_BYTES);
    }

    /** Parses a text of at most {@code maxBytes}; the benchmark measures the parser beyond the cap. */
    static Manifest parse(byte[] text, String source, int maxBytes) throws UpdateException {
        return new Parser(text, source, maxBytes).parse();
    }

    /** A new builder, for publishers. */
    public static Builder newBuilder() {
        return new Builder();
    }

    /** Builds and formats a manifest; {@link #build()} checks it as a reader would. */
    public static final class Builder {
        private String appId;
        private String version;
        private long sequence;
        private Instant expires;
        private URI base;
        private final List<FileEntry> files = new ArrayList<>();
        private final List<String> removed = new ArrayList<>();

        private Builder() {}

        public Builder appId(String appId) { this.appId = appId; return this; }
        public Builder version(String version) { this.version = version; return this; }
        public Builder sequence(long sequence) { this.sequence = sequence; return this; }
        public Builder expires(Instant expires) { this.expires = expires; return this; }
        public Builder base(URI base) { this.base = base; return this; }
        public Builder file(String path, long size, String sha256) { files.add(new FileEntry(path, size, sha256)); return this; }
        public Builder remove(String path) { removed.add(path); return this; }

        /** Formats the manifest, files and removals in path order, and parses it back. */
        public Manifest build() throws UpdateException {
            StringBuilder out = new StringBuilder(FORMAT_LINE).append('\n');
            out.append("app ").append(appId).append('\n');
            out.append("version ").append(version).append('\n');
            out.append("sequence ").append(sequence).append('\n');
            out.append("expires ").append(expires).append('\n');
            out.append("base ").append(base).append('\n');
            files.stream().sorted(Comparator.comparing(FileEntry::path)).forEach(f ->
                    out.append("file ").append(f.size()).append(' ').append(f.sha256()).append(' ').append(f.path()).append('\n'));
            removed.stream().sorted().forEach(p -> out.append("remove ").append(p).append('\n'));
            return parse(out.toString().getBytes(StandardCharsets.UTF_8), "the new manifest");
        }
    }

    private static final class Parser {
        private final byte[] text;
        private final String source;
        private final int maxBytes;
        private final Map<String, String> header = new HashMap<>();
        private final List<FileEntry> files = new ArrayList<>();
        private final List<String> removed = new ArrayList<>();
        private final Map<String, String> seen = new HashMap<>();
        // Each path by its key, for the checks of one path against the others.
        private final Map<String, String> fileKeys = new LinkedHashMap<>();
        private final Map<String, String> removedKeys = new LinkedHashMap<>();
        private int lineNumber;

        Parser(byte[] text, String source, int maxBytes) {
            this.text = text;
            this.source = source;
            this.maxBytes = maxBytes;
        }

        Manifest parse() throws UpdateException {
            if (text.length > maxBytes) throw fail("larger than " + maxBytes + " bytes");
            String all;
            try {
                all = StandardCharsets.UTF_8.newDecoder().onMalformedInput(CodingErrorAction.REPORT)
                        .onUnmappableCharacter(CodingErrorAction.REPORT).decode(ByteBuffer.wrap(text)).toString();
            } catch (CharacterCodingException e) {
                throw fail("not UTF-8 text");
            }
            if (!all.endsWith("\n")) throw fail("the last line has no line feed");
            String[] lines = all.substring(0, all.length() - 1).split("\n", -1);
            String first = lines[0];
            if (!first.equals(FORMAT_LINE)) {
                throw fail(first.startsWith(FORMAT_WORD + " ") ? "format \"" + first + "\" is not known (this reader knows "
                        + FORMAT_LINE + ")" : "not a manifest (first line \"" + clip(first) + "\")");
            }
            for (lineNumber = 2; lineNumber <= lines.length; lineNumber++) line(lines[lineNumber - 1]);
            for (String key : List.of("app", "version", "sequence", "expires", "base")) {
                if (!header.containsKey(key)) throw new UpdateException(source, "no \"" + key + "\" line");
            }
            return build();
        }

        private void line(String line) throws UpdateException {
            if (line.endsWith("\r")) throw fail("a CR at the end of the line; lines end with LF alone");
            int space = line.indexOf(' ');
            String word = space < 0 ? line : line.substring(0, space);
            String rest = space < 0 ? "" : line.substring(space + 1);
            switch (word) {
                case "app", "version", "sequence", "expires", "base" -> {
                    if (header.putIfAbsent(word, rest) != null) throw fail("a second \"" + word + "\" line");
                }
                case "file" -> file(rest);
                case "remove" -> {
                    removedKeys.put(path(rest), rest);
                    removed.add(rest);
                }
                default -> throw fail("unknown line \"" + clip(line) + "\"");
            }
        }

        private void file(String rest) throws UpdateException {
            String[] parts = rest.split(" ", 3);
            if (parts.length != 3) throw fail("a file line is \"file SIZE SHA256 PATH\"");
            long size;
            try {
                size = Long.parseLong(parts[0]);
            } catch (NumberFormatException e) {
                throw fail("size \"" + clip(parts[0]) + "\" is not a number");
            }
            if (size < 0 || !parts[0].equals(Long.toString(size))) throw fail("size \"" + clip(parts[0]) + "\" is not a plain count");
            if (!SHA256.matcher(parts[1]).matches()) throw fail("\"" + clip(parts[1]) + "\" is not a SHA-256 in lower-case hex");
            fileKeys.put(path(parts[2]), parts[2]);
            files.add(new FileEntry(parts[2], size, parts[1]));
        }

        /** Refuses a path that is not plain, or that names the same file as an earlier one; returns its key. */
        private String path(String path) throws UpdateException {
            String problem = InstallPath.problem(path);
            if (problem != null) throw new UpdateException(source, "line " + lineNumber + ": path \"" + clip(path) + "\": " + problem);
            String key = InstallPath.key(path);
            String earlier = seen.putIfAbsent(key, path);
            if (earlier != null) {
                throw new UpdateException(source, "line " + lineNumber + ": path \"" + clip(path) + "\" is listed twice"
                        + (earlier.equals(path) ? "" : " (as \"" + clip(earlier) + "\"; Windows ignores case)"));
            }
            return key;
        }

        private Manifest build() throws UpdateException {
            String appId = header.get("app");
            String version = header.get("version");
            if (!TOKEN.matcher(appId).matches()) throw new UpdateException(source, "app id \"" + clip(appId) + "\" is not 1-100 printable ASCII characters without spaces");
            if (!TOKEN.matcher(version).matches()) throw new UpdateException(source, "version \"" + clip(version) + "\" is not 1-100 printable ASCII characters without spaces");
            long sequence;
            try {
                sequence = Long.parseLong(header.get("sequence"));
            } catch (NumberFormatException e) {
                throw new UpdateException(source, "sequence \"" + clip(header.get("sequence")) + "\" is not a number");
            }
            if (sequence < 1) throw new UpdateException(source, "sequence " + sequence + " is below 1");
            Instant expires;
            try {
                expires = Instant.parse(header.get("expires"));
            } catch (DateTimeParseException e) {
                throw new UpdateException(source, "expiry \"" + clip(header.get("expires")) + "\" is not a UTC time such as 2027-03-01T00:00:00Z");
            }
            URI base;
            try {
                base = new URI(header.get("base"));
            } catch (URISyntaxException e) {
                throw new UpdateException(source, "base \"" + clip(header.get("base")) + "\" is not an address");
            }
            if (!base.isAbsolute() || base.getHost() == null || !base.getRawPath().endsWith("/")
                    || base.getRawQuery() != null || base.getRawFragment() != null) {
                throw new UpdateException(source, "base \"" + clip(base.toString()) + "\" is not an absolute address of a directory (ending in '/')");
            }
            // A file below a removed path, or a removal below a file, would be
            // undone by the other; a file cannot also be a directory of another
            // file's path. Each path's parents are looked up by key, so the
            // checks take time in proportion to the text.
            for (Map.Entry<String, String> file : fileKeys.entrySet()) {
                String key = file.getKey();
                for (int slash = key.indexOf('/'); slash >= 0; slash = key.indexOf('/', slash + 1)) {
                    String parent = key.substring(0, slash);
                    String gone = removedKeys.get(parent);
                    if (gone != null) throw around(file.getValue(), gone);
                    String parentFile = fileKeys.get(parent);
                    if (parentFile != null) {
                        throw new UpdateException(source, "path \"" + clip(file.getValue()) + "\" lies inside the file \"" + clip(parentFile) + "\"");
                    }
                }
            }
            for (Map.Entry<String, String> gone : removedKeys.entrySet()) {
                String key = gone.getKey();
                for (int slash = key.indexOf('/'); slash >= 0; slash = key.indexOf('/', slash + 1)) {
                    String file = fileKeys.get(key.substring(0, slash));
                    if (file != null) throw around(file, gone.getValue());
                }
            }
            files.sort(Comparator.comparing(FileEntry::path));
            return new Manifest(text.clone(), appId, version, sequence, expires, base, files, removed);
        }

        private UpdateException around(String file, String gone) {
            return new UpdateException(source, "path \"" + clip(file) + "\" lies inside or around the removed path \"" + clip(gone) + "\"");
        }

        private UpdateException fail(String reason) {
            return new UpdateException(source, lineNumber > 0 ? "line " + lineNumber + ": " + reason : reason);
        }
    }

    /** A text shortened for a message, with control characters made visible. */
    static String clip(String text) {
        StringBuilder out = new StringBuilder();
        for (int i = 0; i < text.length() && out.length() < 120; i++) {
            char c = text.charAt(i);
            out.append(c < 0x20 || c == 0x7f ? String.format("\\x%02x", (int) c) : String.valueOf(c));
        }
        return out.length() < text.length() ? out + "..." : out.toString();
    }
}
