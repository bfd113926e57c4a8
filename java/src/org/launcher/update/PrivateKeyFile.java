package org.launcher.update;

import com.sun.nio.file.ExtendedOpenOption;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.channels.SeekableByteChannel;
import java.nio.channels.FileChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.FileStore;
import java.nio.file.Files;
import java.nio.file.OpenOption;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.AclEntry;
import java.nio.file.attribute.AclEntryFlag;
import java.nio.file.attribute.AclEntryPermission;
import java.nio.file.attribute.AclEntryType;
import java.nio.file.attribute.AclFileAttributeView;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.PosixFileAttributeView;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.nio.file.attribute.UserPrincipalLookupService;
import java.nio.file.attribute.UserPrincipalNotFoundException;
import java.util.ArrayList;
import java.util.EnumSet;
import java.util.HashSet;
import java.util.List;
import java.util.Locale;
import java.util.Set;

/**
 * A private key's file: created readable by its owner alone, and checked
 * for readers besides the owner before it is used. On POSIX the permissions
 * are rw-------; where the file system keeps ACLs instead (Windows), one
 * entry for the owner and no inherited ones, since a folder's inherited
 * entries (below C:\, Authenticated Users: Modify) would let every user of
 * the machine read it.
 */
final class PrivateKeyFile {
    private PrivateKeyFile() {}

    /** Principals that may read every file anyway, by their names and SIDs as the JDK gives them. */
    private static final Set<String> ALWAYS_TRUSTED = Set.of(
            "NT AUTHORITY\\SYSTEM", "S-1-5-18", "BUILTIN\\ADMINISTRATORS", "S-1-5-32-544", "OWNER RIGHTS", "S-1-3-4");

    /** What reads a file, or can give itself the right to. */
    private static final Set<AclEntryPermission> READING = EnumSet.of(
            AclEntryPermission.READ_DATA, AclEntryPermission.WRITE_ACL, AclEntryPermission.WRITE_OWNER);

    /**
     * Creates {@code file}, which must not exist, readable and writable by
     * its owner alone, checks that nobody else may read it, and only then
     * writes {@code text} through the same open channel; a file that others
     * could read is deleted again, unwritten.
     */
    static void create(Path file, String text) throws IOException {
        Path parent = file.toAbsolutePath().getParent();
        FileStore store = Files.getFileStore(parent);
        Set<OpenOption> options = new HashSet<>(Set.of(StandardOpenOption.CREATE_NEW, StandardOpenOption.WRITE));
        List<FileAttribute<?>> attributes = new ArrayList<>();
        UserPrincipal user = null;
        if (store.supportsFileAttributeView(PosixFileAttributeView.class)) {
            attributes.add(PosixFilePermissions.asFileAttribute(EnumSet.of(PosixFilePermission.OWNER_READ, PosixFilePermission.OWNER_WRITE)));
        } else if (store.supportsFileAttributeView(AclFileAttributeView.class)) {
            user = currentUser(file);
            attributes.add(aclAttribute(ownerOnly(user)));
            // Until the ACL is known to be the owner's alone, nobody else may
            // open the file: a handle opened under an inherited entry would
            // keep its access after the entry is gone.
            options.addAll(List.of(ExtendedOpenOption.NOSHARE_READ, ExtendedOpenOption.NOSHARE_WRITE,
                    ExtendedOpenOption.NOSHARE_DELETE));
        } else {
            throw new IOException(file + ": its file system keeps no permissions, so a private key there could be "
                    + "read by anyone; put it on another volume");
        }
        SeekableByteChannel channel;
        try {
            channel = Files.newByteChannel(file, options, attributes.toArray(FileAttribute<?>[]::new));
        } catch (FileAlreadyExistsException e) {
            throw new IOException(file + ": exists already; a key is never overwritten");
        }
        boolean written = false;
        try {
            if (user != null) {
                // A DACL given at creation may still get the folder's inheritable
                // entries merged into it; set it again, exactly.
                Files.getFileAttributeView(file, AclFileAttributeView.class).setAcl(ownerOnly(user));
            }
            List<String> others = otherReaders(file);
            if (!others.isEmpty()) {
                throw new IOException(file + ": could not be made readable by its owner alone (" + String.join(", ", others)
                        + " may read it); the key was not written");
            }
            ByteBuffer bytes = ByteBuffer.wrap(text.getBytes(StandardCharsets.US_ASCII));
            while (bytes.hasRemaining()) channel.write(bytes);
            if (channel instanceof FileChannel f) f.force(true);
            written = true;
        } finally {
            channel.close();
            // No half-written key, nor an empty file others may read, stays behind.
            if (!written) Files.deleteIfExists(file);
        }
    }

    /**
     * Who besides the file's owner may read {@code file}: on POSIX "its
     * group" and "everyone" by the permission bits, with an ACL the names
     * that {@link #otherReaders(List, Set)} gives, the owner and the user
     * running this trusted; nothing where the file system keeps neither.
     */
    static List<String> otherReaders(Path file) throws IOException {
        FileStore store = Files.getFileStore(file);
        List<String> others = new ArrayList<>();
        if (store.supportsFileAttributeView(PosixFileAttributeView.class)) {
            Set<PosixFilePermission> permissions = Files.getPosixFilePermissions(file);
            if (permissions.contains(PosixFilePermission.GROUP_READ)) others.add("its group");
            if (permissions.contains(PosixFilePermission.OTHERS_READ)) others.add("everyone");
        } else if (store.supportsFileAttributeView(AclFileAttributeView.class)) {
            AclFileAttributeView view = Files.getFileAttributeView(file, AclFileAttributeView.class);
            Set<UserPrincipal> trusted = new HashSet<>(Set.of(view.getOwner()));
            try {
                trusted.add(currentUser(file));
            } catch (IOException e) {
                // Without the user's principal only the owner counts as trusted.
            }
            others.addAll(otherReaders(view.getAcl(), trusted));
        }
        return others;
    }

    /**
     * The principals, by name, that an ACL allows to read a file or to change
     * its ACL or owner (and so to read it), other than {@code trusted} (the
     * owner, the user running this), SYSTEM and Administrators. An entry that only passes to children
     * (INHERIT_ONLY) does not apply to the file itself. Deny entries are not
     * weighed against allow entries: an allowed reader is reported even when
     * an earlier entry may deny it, which errs towards a warning.
     */
    static List<String> otherReaders(List<AclEntry> acl, Set<UserPrincipal> trusted) {
        List<String> others = new ArrayList<>();
        for (AclEntry entry : acl) {
            if (entry.type() != AclEntryType.ALLOW || entry.flags().contains(AclEntryFlag.INHERIT_ONLY)) continue;
            if (entry.permissions().stream().noneMatch(READING::contains)) continue;
            UserPrincipal who = entry.principal();
            if (trusted.contains(who) || ALWAYS_TRUSTED.contains(who.getName().toUpperCase(Locale.ROOT))) continue;
            if (!others.contains(who.getName())) others.add(who.getName());
        }
        return others;
    }

    /** One entry: everything allowed to {@code owner}, inherited by nothing. */
    static List<AclEntry> ownerOnly(UserPrincipal owner) {
        return List.of(AclEntry.newBuilder().setType(AclEntryType.ALLOW).setPrincipal(owner)
                .setPermissions(EnumSet.allOf(AclEntryPermission.class)).build());
    }

    private static FileAttribute<List<AclEntry>> aclAttribute(List<AclEntry> acl) {
        return new FileAttribute<>() {
            @Override
            public String name() {
                return "acl:acl";
            }

            @Override
            public List<AclEntry> value() {
                return acl;
            }
        };
    }

    /**
     * The user this process runs as, looked up by name: with the domain
     * first (USERDOMAIN), so that a domain account is not mistaken for a
     * local one of the same name.
     */
    private static UserPrincipal currentUser(Path file) throws IOException {
        UserPrincipalLookupService users = file.getFileSystem().getUserPrincipalLookupService();
        String name = System.getProperty("user.name");
        String domain = System.getenv("USERDOMAIN");
        if (domain != null && !domain.isEmpty()) {
            try {
                return users.lookupPrincipalByName(domain + "\\" + name);
            } catch (UserPrincipalNotFoundException e) {
                // Fall back to the name alone.
            }
        }
        return users.lookupPrincipalByName(name);
    }
}
