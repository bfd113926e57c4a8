package org.launcher.update;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.nio.file.FileSystemException;
import java.nio.file.FileVisitResult;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.FileTime;
import java.util.List;
import java.util.Set;
import java.util.concurrent.CompletableFuture;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

class StagingTest {
    @TempDir
    Path root;

    private static boolean chattr(String flag, Path dir) throws Exception {
        try {
            return new ProcessBuilder("chattr", flag, dir.toString()).redirectErrorStream(true).start().waitFor() == 0;
        } catch (java.io.IOException e) {
            return false;
        }
    }

    @Test
    void aRenameThatIsRefusedForAMomentIsTriedAgain() throws Exception {
        // An immutable directory refuses renames inside it, even to root, as a scanner's open handle does on Windows.
        Path install = Files.createDirectories(root.resolve("install"));
        Files.createDirectories(install.resolve("update.partial"));
        assumeTrue(chattr("+i", install), "no immutable attribute (chattr +i) here to block a rename with");
        CompletableFuture<Void> release = CompletableFuture.runAsync(() -> {
            try {
                Thread.sleep(300);
                chattr("-i", install);
            } catch (Exception e) {
                throw new IllegalStateException(e);
            }
        });
        try {
            Staging.renameDirectory(install.resolve("update.partial"), install.resolve("update"));
        } finally {
            release.join();
            chattr("-i", install);
        }
        assertTrue(Files.isDirectory(install.resolve("update")));
    }

    @Test
    void aRenameOntoSomethingThereFailsAtOnce() throws Exception {
        Path from = Files.createDirectories(root.resolve("update.partial"));
        Path to = Files.createDirectories(root.resolve("update"));
        Files.writeString(to.resolve("x"), "x");
        long start = System.nanoTime();
        FileSystemException e = assertThrows(FileSystemException.class, () -> Staging.renameDirectory(from, to));
        assertFalse(e.getMessage().contains("gave up"), e::getMessage);
        assertTrue(System.nanoTime() - start < 1_000_000_000L, "a lasting cause was retried");
    }

    /** What the JDK on Windows reports for a junction read without following links: a directory that is also "other". */
    private static final BasicFileAttributes JUNCTION = new BasicFileAttributes() {
        @Override public FileTime lastModifiedTime() { return FileTime.fromMillis(0); }
        @Override public FileTime lastAccessTime() { return FileTime.fromMillis(0); }
        @Override public FileTime creationTime() { return FileTime.fromMillis(0); }
        @Override public boolean isRegularFile() { return false; }
        @Override public boolean isDirectory() { return true; }
        @Override public boolean isSymbolicLink() { return false; }
        @Override public boolean isOther() { return true; }
        @Override public long size() { return 0; }
        @Override public Object fileKey() { return null; }
    };

    @Test
    void aJunctionInsideThePartialStageIsDroppedAsALinkNeverEntered() throws Exception {
        // Entered, the walk would take the files of the junction's target for strays and delete them,
        // and downloads would be written through a junction at .downloads.
        Path partial = Files.createDirectories(root.resolve("update.partial"));
        Updater.Strays strays = new Updater.Strays(partial, Set.of("lib/a.jar"));
        for (Path junction : List.of(partial, partial.resolve("lib"), partial.resolve(".downloads"))) {
            assertEquals(FileVisitResult.SKIP_SUBTREE, strays.preVisitDirectory(junction, JUNCTION), junction::toString);
        }
        assertEquals(List.of(partial, partial.resolve("lib"), partial.resolve(".downloads")), strays.found);
    }
}
