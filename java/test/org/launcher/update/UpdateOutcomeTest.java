package org.launcher.update;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Map;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class UpdateOutcomeTest {
    @TempDir
    Path root;

    private Installation installation(String outcome, String sealed) throws Exception {
        UpdateFixture.writeTree(root, Map.of("app.jar", new byte[1], "runtime/bin/java.exe", new byte[1]));
        if (outcome != null) Files.writeString(root.resolve("update.outcome"), outcome);
        if (sealed != null) {
            Files.createDirectories(root.resolve("update"));
            Files.writeString(root.resolve("update/.sealed"), sealed + "\n");
        }
        return Installation.at(root);
    }

    static Stream<Arguments> records() {
        String head = "launcher-update-outcome 1\n";
        return Stream.of(
            Arguments.of("nothing at all", null, null, UpdateOutcome.State.NONE, 0, ""),
            Arguments.of("sealed, not yet tried", null, "app 2 2", UpdateOutcome.State.PENDING, 0, ""),
            Arguments.of("applied", head + "result=applied\nupdate=app 2 2\nattempts=0\nreason=\n", null,
                UpdateOutcome.State.APPLIED, 0, ""),
            Arguments.of("rolled back, staged again", head + "result=rolled-back\nupdate=app 2 2\nattempts=2\n"
                + "reason=launcher: move C:\\A\\update\\app.jar -> C:\\A\\app.jar: (32) in use\n", "app 2 2",
                UpdateOutcome.State.ROLLED_BACK, 2, "launcher: move C:\\A\\update\\app.jar -> C:\\A\\app.jar: (32) in use"),
            Arguments.of("deferred", head + "result=deferred\nupdate=app 2 2\nattempts=1\nreason=another instance runs\n",
                "app 2 2", UpdateOutcome.State.PENDING, 1, "another instance runs"),
            Arguments.of("applied, and a newer one sealed since", head + "result=applied\nupdate=app 2 2\nattempts=0\nreason=\n",
                "app 3 3", UpdateOutcome.State.PENDING, 0, ""),
            Arguments.of("unknown keys of a newer launcher", head + "took=3.2 s\nresult=applied\nupdate=app 2 2\nattempts=0\nreason=\n",
                null, UpdateOutcome.State.APPLIED, 0, ""));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("records")
    void readsTheLaunchersRecordAndTheStagingState(String name, String outcome, String sealed, UpdateOutcome.State state,
                                                   int attempts, String reason) throws Exception {
        UpdateOutcome o = UpdateOutcome.read(installation(outcome, sealed));
        assertEquals(state, o.state());
        assertEquals(attempts, o.attempts());
        assertEquals(reason, o.reason());
        assertEquals(sealed == null ? "" : sealed, o.staged());
    }

    /** The probation records as the launcher writes them, statuses in decimal or hex, read back whole. */
    @Test
    void probationAndRevertAreReadBackWithTheirStatuses() throws Exception {
        String head = "launcher-update-outcome 1\n";
        UpdateOutcome trial = UpdateOutcome.read(installation(head + "result=on-probation\nupdate=app 2 2\nattempts=0\n"
                + "reason=\nstarts=1\nstatuses=0xC0000005\n", null));
        assertEquals(UpdateOutcome.State.ON_PROBATION, trial.state());
        assertEquals(1, trial.failedStarts());
        assertEquals(java.util.List.of(0xC0000005L), trial.statuses());

        String reason = "launcher: update reverted after 2 failed starts (statuses 1, 0xFFFFFFFF)";
        UpdateOutcome back = UpdateOutcome.read(installation(head + "result=reverted\nupdate=app 2 2\nattempts=0\nreason="
                + reason + "\nstarts=2\nstatuses=1,0xFFFFFFFF\nreverted=app 2 2\n", "app 2 2"));
        assertEquals(UpdateOutcome.State.REVERTED, back.state(), "the same release staged again is not pending");
        assertEquals("app 2 2", back.update());
        assertEquals(reason, back.reason());
        assertEquals(2, back.failedStarts());
        assertEquals(java.util.List.of(1L, 0xFFFFFFFFL), back.statuses());

        Files.writeString(root.resolve("update.outcome"), head + "result=reverted\nstatuses=1,-2\n");
        UpdateException e = assertThrows(UpdateException.class, () -> UpdateOutcome.read(Installation.at(root)));
        assertTrue(e.reason().contains("status \"-2\" is not an exit status"), e::getMessage);
    }

    /**
     * The confirmation marks only an update on probation, with its seal line, and leaves no temporary file;
     * at any other time it does nothing, so it is safe at every start.
     */
    @Test
    void confirmUpdateMarksOnlyAnUpdateOnProbation() throws Exception {
        String head = "launcher-update-outcome 1\n";
        Installation applied = installation(head + "result=applied\nupdate=app 2 2\nattempts=0\nreason=\n", null);
        assertFalse(applied.confirmUpdate());
        assertFalse(Files.exists(root.resolve("update.confirmed")));
        Files.delete(root.resolve("update.outcome"));
        assertFalse(applied.confirmUpdate(), "no record at all");

        Files.writeString(root.resolve("update.outcome"), head + "result=on-probation\nupdate=app 3 3\nattempts=0\n"
                + "reason=\nstarts=1\nstatuses=3\n");
        assertTrue(applied.confirmUpdate());
        assertTrue(applied.confirmUpdate(), "twice is as once");
        assertEquals("app 3 3\n", Files.readString(root.resolve("update.confirmed")));
        assertFalse(Files.exists(root.resolve("update.confirmed.new")));
    }

    @Test
    void anUnknownFirstLineIsRefused() throws Exception {
        Installation i = installation("launcher-update-outcome 2\nresult=applied\n", null);
        UpdateException e = assertThrows(UpdateException.class, () -> UpdateOutcome.read(i));
        assertTrue(e.subject().endsWith("update.outcome"));
        assertTrue(e.reason().contains("unknown format \"launcher-update-outcome 2\""), e::getMessage);
    }

    /** Seal files that the application wrote itself, and the line the launcher reads from each (and records). */
    static Stream<Arguments> seals() {
        return Stream.of(
            Arguments.of("app 2 2\r\n", "app 2 2"),
            Arguments.of("app 2 2", "app 2 2"),
            Arguments.of("app 2 2\nanother line\n", "app 2 2"),
            Arguments.of("x".repeat(300) + "\n", "x".repeat(256)));
    }

    @ParameterizedTest(name = "{1}")
    @MethodSource("seals")
    void theSealIsReadAsTheLauncherReadsIt(String sealFile, String line) throws Exception {
        Installation i = installation("launcher-update-outcome 1\nresult=rolled-back\nupdate=" + line
                + "\nattempts=1\nreason=in use\n", null);
        Files.createDirectories(root.resolve("update"));
        Files.writeString(root.resolve("update/.sealed"), sealFile);
        UpdateOutcome o = UpdateOutcome.read(i);
        assertEquals(line, o.staged());
        assertEquals(UpdateOutcome.State.ROLLED_BACK, o.state(), "the rolled-back update, staged again, taken for a new one");
    }
}
