package org.launcher.update;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.AclEntry;
import java.nio.file.attribute.AclEntryFlag;
import java.nio.file.attribute.AclEntryPermission;
import java.nio.file.attribute.AclEntryType;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.security.KeyPair;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.EnumSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.stream.Stream;
import org.junit.jupiter.api.Assumptions;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;

class PublishTest {
    @TempDir
    Path root;
    private final ByteArrayOutputStream out = new ByteArrayOutputStream();
    private final ByteArrayOutputStream err = new ByteArrayOutputStream();

    private int run(String... args) {
        out.reset();
        err.reset();
        return Publish.run(args, new PrintStream(out, true, StandardCharsets.UTF_8), new PrintStream(err, true, StandardCharsets.UTF_8));
    }

    private String err() {
        return err.toString(StandardCharsets.UTF_8);
    }

    @Test
    void keygenManifestAndVerifyMakeAReleaseThatAnUpdaterAccepts() throws Exception {
        Path key = root.resolve("private.key");
        Path pub = root.resolve("public.key");
        assertEquals(0, run("keygen", key.toString(), pub.toString()), this::err);
        assertEquals(1, run("keygen", key.toString(), root.resolve("other").toString()), "a key was overwritten");
        assertTrue(err().contains("exists already"), this::err);

        Path v1 = root.resolve("v1");
        Path v2 = root.resolve("v2");
        UpdateFixture.writeTree(v1, Map.of("app.jar", "1".getBytes(), "lib/old.jar", "old".getBytes()));
        UpdateFixture.writeTree(v2, Map.of("app.jar", "2".getBytes(), "lib/new.jar", "new".getBytes()));
        assertEquals(0, run("manifest", "--key", key.toString(), "--app", "com.example.app", "--version", "1.0",
                "--sequence", "1", "--valid-days", "30", "--base", "https://example.com/1.0/", v1.toString(),
                root.resolve("m1.txt").toString()), this::err);
        // The key from standard input; the manifest written into the release directory leaves itself out.
        InputStream stdin = System.in;
        try {
            System.setIn(new ByteArrayInputStream(Files.readAllBytes(key)));
            assertEquals(0, run("manifest", "--key", "-", "--app", "com.example.app", "--version", "2.0", "--sequence", "2",
                    "--expires", "2099-01-01T00:00:00Z", "--base", "https://example.com/2.0/",
                    "--previous", root.resolve("m1.txt").toString(), v2.toString(), v2.resolve("update-manifest.txt").toString()), this::err);
        } finally {
            System.setIn(stdin);
        }
        Path m2 = v2.resolve("update-manifest.txt");
        Manifest manifest = Manifest.verify(Files.readAllBytes(m2), Files.readAllBytes(v2.resolve("update-manifest.txt.sig")),
                List.of(Keys.publicKey(Files.readString(pub))), "m2");
        assertEquals(List.of("app.jar", "lib/new.jar"), manifest.files().stream().map(Manifest.FileEntry::path).toList());
        assertEquals(List.of("lib/old.jar"), manifest.removed());
        assertEquals(2, manifest.sequence());

        assertEquals(0, run("verify", "--public-key", pub.toString(), m2.toString(), v2.toString()), this::err);
        Files.writeString(v2.resolve("lib/new.jar"), "tampered");
        Files.writeString(v2.resolve("lib/old.jar"), "back");
        assertEquals(1, run("verify", "--public-key", pub.toString(), m2.toString(), v2.toString()));
        assertTrue(err().contains("lib/new.jar: 8 bytes, the manifest says 3"), this::err);
        assertTrue(err().contains("lib/old.jar: still there"), this::err);
        assertFalse(err().contains("lib/old.jar: not in the manifest"), "a removed file is named twice: " + err());
        Files.writeString(v2.resolve("lib/new.jar"), "new");
        Files.delete(v2.resolve("lib/old.jar"));
        Files.writeString(v2.resolve("lib/extra.jar"), "extra");
        assertEquals(1, run("verify", "--public-key", pub.toString(), m2.toString(), v2.toString()), "an unlisted file passed");
        assertTrue(err().contains("lib/extra.jar: not in the manifest"), this::err);
    }

    @Test
    void badUsageAndHostileReleasesAreRefused() throws Exception {
        Path key = root.resolve("k");
        run("keygen", key.toString(), root.resolve("p").toString());
        assertEquals(2, run("manifest", "--key", key.toString()));
        assertEquals(2, run("sign"));
        // A private key on the command line is no option at all.
        assertEquals(2, run("manifest", "--private-key-text", "MC4CAQAw", "a", "b"));
        Path release = root.resolve("r");
        UpdateFixture.writeTree(release, Map.of("app.jar", new byte[1], "update/sneaky.jar", new byte[1]));
        assertEquals(1, run("manifest", "--key", key.toString(), "--app", "a", "--version", "1", "--sequence", "1",
                "--valid-days", "1", "--base", "https://example.com/", release.toString(), root.resolve("m").toString()));
        assertTrue(err().contains("update/sneaky.jar\": \"update\" belongs to the launcher"), this::err);

        // A key file that is not there, or holds no key, is named with the reason.
        assertEquals(1, run("manifest", "--key", root.resolve("absent.key").toString(), "--app", "a", "--version", "1",
                "--sequence", "1", "--valid-days", "1", "--base", "https://example.com/", release.toString(), root.resolve("m").toString()));
        assertTrue(err().contains(root.resolve("absent.key") + ": no such file or directory"), this::err);
        Path notAKey = root.resolve("not-a-key.txt");
        Files.writeString(notAKey, "hello, world\n");
        assertEquals(1, run("manifest", "--key", notAKey.toString(), "--app", "a", "--version", "1", "--sequence", "1",
                "--valid-days", "1", "--base", "https://example.com/", release.toString(), root.resolve("m").toString()));
        assertTrue(err().contains(notAKey + ": not Base64 text"), this::err);
        assertEquals(1, run("verify", "--public-key", key.toString(), root.resolve("m").toString(), release.toString()));
        assertTrue(err().contains(key + ": not an Ed25519 public key"), this::err);
    }

    /** The release directories and keys of a publisher who shipped release 1 and now makes release 2. */
    private Path key;
    private Path pub;

    private void keys() {
        key = root.resolve("private.key");
        pub = root.resolve("public.key");
        assertEquals(0, run("keygen", key.toString(), pub.toString()), this::err);
    }

    private int manifest(Path signingKey, String app, String sequence, Path release, Path output, String... more) {
        List<String> args = new ArrayList<>(List.of("manifest", "--key", signingKey.toString(), "--app", app, "--version", sequence,
                "--sequence", sequence, "--valid-days", "30", "--base", "https://example.com/" + sequence + "/"));
        args.addAll(Arrays.asList(more));
        args.addAll(List.of(release.toString(), output.toString()));
        return run(args.toArray(String[]::new));
    }

    /** A hostile "last manifest", and what the refusal says. */
    interface Forge {
        void apply(Path m1, Path release1) throws Exception;
    }

    static Stream<Arguments> untrustedPreviousManifests() {
        return Stream.of(
            Arguments.of("without its signature", (Forge) (m1, r1) -> Files.delete(sig(m1)), "no signature beside it"),
            Arguments.of("edited after signing", (Forge) (m1, r1) ->
                Files.writeString(m1, Files.readString(m1).replace("app.jar", "runtime/bin/java.exe")),
                "does not match the manifest under any trusted key"),
            Arguments.of("signed by another key", (Forge) (m1, r1) -> {
                KeyPair other = Keys.generate();
                byte[] text = Files.readAllBytes(m1);
                Files.write(sig(m1), Keys.sign(text, other.getPrivate()));
            }, "does not match the manifest under any trusted key"),
            Arguments.of("of another application", (Forge) (m1, r1) -> {
                Path otherKey = m1.resolveSibling("private.key");
                Files.delete(m1);
                Files.delete(sig(m1));
                assertEquals(0, Publish.run(new String[] {"manifest", "--key", otherKey.toString(), "--app", "com.example.other",
                        "--version", "1", "--sequence", "1", "--valid-days", "1", "--base", "https://example.com/",
                        r1.toString(), m1.toString()}, QUIET, QUIET));
            }, "is the manifest of \"com.example.other\""),
            Arguments.of("of the same sequence", (Forge) (m1, r1) -> {
                Path signing = m1.resolveSibling("private.key");
                Files.delete(m1);
                Files.delete(sig(m1));
                assertEquals(0, Publish.run(new String[] {"manifest", "--key", signing.toString(), "--app", "com.example.app",
                        "--version", "2", "--sequence", "2", "--valid-days", "1", "--base", "https://example.com/",
                        r1.toString(), m1.toString()}, QUIET, QUIET));
            }, "its sequence 2 is not below this release's 2"));
    }

    private static final PrintStream QUIET = new PrintStream(OutputStream.nullOutputStream());

    static Path sig(Path manifest) {
        return manifest.resolveSibling(manifest.getFileName() + ".sig");
    }

    /**
     * Every file a "last manifest" lists and the release lacks becomes a
     * removal signed with the real key, so one that is not the publisher's
     * own earlier manifest for this application is refused, and nothing is
     * written.
     */
    @ParameterizedTest(name = "a previous manifest {0}")
    @MethodSource("untrustedPreviousManifests")
    void aPreviousManifestIsTrustedOnlyWhenItIsTheLastRelease(String name, Forge forge, String reason) throws Exception {
        keys();
        Path r1 = root.resolve("r1");
        Path r2 = root.resolve("r2");
        UpdateFixture.writeTree(r1, Map.of("app.jar", "1".getBytes(), "lib/old.jar", "old".getBytes()));
        UpdateFixture.writeTree(r2, Map.of("app.jar", "2".getBytes()));
        Path m1 = root.resolve("m1.txt");
        assertEquals(0, manifest(key, "com.example.app", "1", r1, m1), this::err);
        forge.apply(m1, r1);
        Path m2 = root.resolve("m2.txt");
        assertEquals(1, manifest(key, "com.example.app", "2", r2, m2, "--previous", m1.toString()), "accepted");
        assertTrue(err().contains(m1 + ": ") && err().contains(reason), this::err);
        assertFalse(Files.exists(m2) || Files.exists(sig(m2)), "a manifest was written");
    }

    /**
     * After a key rotation the last manifest carries the old key's signature:
     * --previous-key names it; without it the signing key's own public key
     * is the one checked, which then refuses.
     */
    @Test
    void aPreviousManifestSignedBeforeARotationIsCheckedWithThePreviousKey() throws Exception {
        keys();
        Path newKey = root.resolve("new.key");
        assertEquals(0, run("keygen", newKey.toString(), root.resolve("new.pub").toString()), this::err);
        Path r1 = root.resolve("r1");
        Path r2 = root.resolve("r2");
        UpdateFixture.writeTree(r1, Map.of("app.jar", "1".getBytes(), "lib/Old.jar", "old".getBytes(), "lib/gone.jar", "g".getBytes()));
        // A change of case only is the same file on Windows, not a removal (which would delete the new one).
        UpdateFixture.writeTree(r2, Map.of("app.jar", "2".getBytes(), "LIB/OLD.JAR", "new".getBytes()));
        Path m1 = root.resolve("m1.txt");
        assertEquals(0, manifest(key, "com.example.app", "1", r1, m1), this::err);
        Path m2 = root.resolve("m2.txt");
        assertEquals(1, manifest(newKey, "com.example.app", "2", r2, m2, "--previous", m1.toString()));
        assertTrue(err().contains("does not match"), this::err);
        assertEquals(0, manifest(newKey, "com.example.app", "2", r2, m2, "--previous", m1.toString(),
                "--previous-key", pub.toString(), "--remove", "docs"), this::err);
        Manifest made = Manifest.verify(Files.readAllBytes(m2), Files.readAllBytes(sig(m2)),
                List.of(Keys.publicKey(Files.readString(root.resolve("new.pub")))), "m2");
        assertEquals(List.of("docs", "lib/gone.jar"), made.removed());
        String report = out.toString(StandardCharsets.UTF_8);
        assertTrue(report.contains("\n  removes docs (--remove)\n"), report);
        assertTrue(report.contains("\n  removes lib/gone.jar (in " + m1 + ", not in " + r2 + ")\n"), report);
        assertEquals(2, report.split("removes ", -1).length - 1, report);
        assertEquals(2, run("manifest", "--previous-key", pub.toString(), "--key", key.toString(), "--app", "a", "--version", "1",
                "--sequence", "1", "--valid-days", "1", "--base", "https://example.com/", r2.toString(), m2.toString()));
    }

    /** Names are the same file when each UTF-16 unit upper-cases alike, as NTFS compares them. */
    @ParameterizedTest(name = "\"{0}\" and \"{1}\": {2}")
    @CsvSource({
        "lib/App.jar, LIB/APP.JAR, same",
        "caf\u00e9.txt, CAF\u00c9.TXT, same",
        "\u0441\u043b\u043e\u0432\u043e, \u0421\u041b\u041e\u0412\u041e, same",
        "stra\u00dfe.jar, STRASSE.jar, different",
        "\u212a.txt, k.txt, different",
        "\ufb01le, FILE, different",
        "\ud801\udc28, \ud801\udc00, different"})
    void namesAreComparedPerUtf16Unit(String a, String b, String expected) {
        assertEquals(expected, InstallPath.sameFileKey(a).equals(InstallPath.sameFileKey(b)) ? "same" : "different");
    }

    @Test
    void theSigningKeysPublicKeyIsDerivedFromIt() {
        for (int i = 0; i < 3; i++) {
            KeyPair pair = Keys.generate();
            assertArrayEquals(pair.getPublic().getEncoded(), Keys.publicKeyOf(pair.getPrivate()).getEncoded());
        }
    }

    /**
     * keygen creates the private key readable by its owner alone and writes
     * it through the file it created; a key that others may read is still
     * used for signing, with one line of warning.
     */
    @Test
    void thePrivateKeyIsTheOwnersAloneAndAReadableOneIsWarnedAbout() throws Exception {
        Assumptions.assumeTrue(root.getFileSystem().supportedFileAttributeViews().contains("posix"), "POSIX permissions");
        keys();
        assertEquals("rw-------", PosixFilePermissions.toString(Files.getPosixFilePermissions(key)));
        assertEquals(List.of(), PrivateKeyFile.otherReaders(key));
        Keys.privateKey(Files.readString(key));
        // A public key file in the way leaves no private key without its public one.
        assertEquals(1, run("keygen", root.resolve("second.key").toString(), pub.toString()));
        assertTrue(err().contains(pub + ": exists already"), this::err);
        assertFalse(Files.exists(root.resolve("second.key")));
        Path release = root.resolve("r");
        UpdateFixture.writeTree(release, Map.of("app.jar", new byte[1]));
        assertEquals(0, manifest(key, "a", "1", release, root.resolve("m.txt")), this::err);
        assertEquals("", err());
        for (String[] c : new String[][] {{"rw-r-----", "its group"}, {"rw----r--", "everyone"}, {"rw-r--r--", "its group, everyone"}}) {
            Files.setPosixFilePermissions(key, PosixFilePermissions.fromString(c[0]));
            Files.deleteIfExists(root.resolve("m.txt"));
            assertEquals(0, manifest(key, "a", "1", release, root.resolve("m.txt")), this::err);
            assertEquals("launcher-update: warning: " + key + ": the private key may be read by " + c[1]
                    + "; make it readable by its owner alone" + System.lineSeparator(), err());
        }
    }

    record Principal(String name) implements UserPrincipal {
        @Override
        public String getName() {
            return name;
        }
    }

    static AclEntry entry(AclEntryType type, String who, Set<AclEntryPermission> permissions, AclEntryFlag... flags) {
        return AclEntry.newBuilder().setType(type).setPrincipal(new Principal(who)).setPermissions(permissions)
                .setFlags(flags).build();
    }

    /**
     * Which entries of a Windows ACL let someone besides the key's owner read
     * it: those allowing read (or a change of the ACL or owner) to anyone
     * but the owner, SYSTEM and Administrators, and applying to the file.
     */
    @Test
    void anAclReaderOtherThanTheOwnerSystemAndAdministratorsIsReported() {
        Set<AclEntryPermission> read = EnumSet.of(AclEntryPermission.READ_DATA, AclEntryPermission.SYNCHRONIZE);
        Set<AclEntryPermission> all = EnumSet.allOf(AclEntryPermission.class);
        Set<UserPrincipal> trusted = Set.of(new Principal("HOST\\alice"));
        assertEquals(List.of(), PrivateKeyFile.otherReaders(PrivateKeyFile.ownerOnly(new Principal("HOST\\alice")), trusted));
        List<AclEntry> acl = List.of(
            entry(AclEntryType.ALLOW, "HOST\\alice", all),
            entry(AclEntryType.ALLOW, "NT AUTHORITY\\SYSTEM", all),
            entry(AclEntryType.ALLOW, "BUILTIN\\Administrators", all),
            entry(AclEntryType.ALLOW, "S-1-5-18", all),
            entry(AclEntryType.ALLOW, "BUILTIN\\Users", read, AclEntryFlag.INHERIT_ONLY, AclEntryFlag.FILE_INHERIT),
            entry(AclEntryType.DENY, "Everyone", read),
            entry(AclEntryType.ALLOW, "Everyone", EnumSet.of(AclEntryPermission.READ_ATTRIBUTES, AclEntryPermission.READ_ACL)),
            entry(AclEntryType.ALLOW, "NT AUTHORITY\\Authenticated Users", read, AclEntryFlag.FILE_INHERIT),
            entry(AclEntryType.ALLOW, "HOST\\mallory", EnumSet.of(AclEntryPermission.WRITE_ACL)),
            entry(AclEntryType.ALLOW, "CORP\\eve", EnumSet.of(AclEntryPermission.WRITE_OWNER)),
            entry(AclEntryType.ALLOW, "S-1-5-21-1-2-3-1001", read),
            entry(AclEntryType.ALLOW, "NT AUTHORITY\\Authenticated Users", all));
        assertEquals(List.of("NT AUTHORITY\\Authenticated Users", "HOST\\mallory", "CORP\\eve", "S-1-5-21-1-2-3-1001"),
                PrivateKeyFile.otherReaders(acl, trusted));
    }
}
