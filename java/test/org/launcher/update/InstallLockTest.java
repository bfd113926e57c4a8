package org.launcher.update;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Map;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** update.lock as another process sees it: another launcher, another instance of the application. */
class InstallLockTest {
    @TempDir
    Path root;

    private static String firstLine(Process process) throws Exception {
        return new BufferedReader(new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8)).readLine();
    }

    @Test
    void anInstallationHoldsTheInstanceByteSharedSoThatNoLauncherMergesUnderIt() throws Exception {
        UpdateFixture.writeTree(root, Map.of("app.jar", new byte[1], "runtime/bin/java.exe", new byte[1]));
        Path lock = root.resolve(InstallLock.NAME);
        // Before: nobody holds anything.
        Process free = LockProbe.start("probe", lock.toString());
        assertEquals("granted granted granted", firstLine(free));
        free.waitFor();

        Installation.at(root);
        Installation.at(root.resolve("runtime").resolve(".."));  // the same directory again takes nothing more
        // A merge (byte 1 exclusive) is refused; other instances (byte 1 shared) and the launcher's own update
        // byte are not.
        Process probe = LockProbe.start("probe", lock.toString());
        assertEquals("refused granted granted", firstLine(probe));
        assertEquals(0, probe.waitFor());
    }

    @Test
    void stagingWhileAnotherProcessStagesFailsAtOnceAndStagesNothing() throws Exception {
        try (UpdateFixture f = new UpdateFixture(root)) {
            f.publish();
            Updater updater = f.updater();
            UpdateCheck check = updater.check();
            Map<String, String> before = f.installationState();
            Process other = LockProbe.start("hold", f.install.resolve(InstallLock.NAME).toString(), "2");
            try {
                assertEquals("held", firstLine(other));
                UpdateException e = assertThrows(UpdateException.class, () -> updater.stage(check, UpdateProgress.NONE, () -> false));
                assertEquals("another instance is staging", e.reason());
                assertEquals(f.install.toString(), e.subject());
                assertEquals(before, f.installationState());
                assertTrue(f.server.paths().stream().noneMatch(p -> p.startsWith("/files/")), "downloaded while refused");
            } finally {
                other.getOutputStream().close();
                other.waitFor();
            }
            // Once the other has ended, staging goes ahead, and lets the byte go after.
            assertFalse(updater.stage(check, UpdateProgress.NONE, () -> false).alreadyStaged());
            Process after = LockProbe.start("hold", f.install.resolve(InstallLock.NAME).toString(), "2");
            assertEquals("held", firstLine(after));
            after.getOutputStream().close();
            after.waitFor();
            assertTrue(Files.exists(f.install.resolve("update/.sealed")));
        }
    }

    @Test
    void aSecondStageInThisProcessIsRefusedAsWell() throws Exception {
        try (UpdateFixture f = new UpdateFixture(root)) {
            f.publish();
            Updater updater = f.updater();
            UpdateCheck check = updater.check();
            UpdateException[] inner = new UpdateException[1];
            updater.stage(check, (done, total, file) -> {
                if (inner[0] != null) return;
                try {
                    f.updater().stage(check, UpdateProgress.NONE, () -> false);
                } catch (UpdateException e) {
                    inner[0] = e;
                }
            }, () -> false);
            assertEquals("another instance is staging", inner[0].reason());
            assertTrue(Files.exists(f.install.resolve("update/.sealed")));
        }
    }
}
