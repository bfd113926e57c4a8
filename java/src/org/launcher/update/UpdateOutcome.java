package org.launcher.update;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.util.HashMap;
import java.util.Map;

/**
 * What became of the last update, from the launcher's record
 * ({@code update.outcome}, written after every attempt of its transactional
 * mode) and from what is staged now.
 *
 * @param state      what the application should make of it
 * @param update     the seal line of the update the record is about ("" for an unsealed one, or when there is no record)
 * @param attempts   the failed attempts of that update so far
 * @param reason     the launcher's report for a rolled-back or deferred attempt, else ""
 * @param staged     the seal line of the update sealed in {@code update} now, or "" when none is
 */
public record UpdateOutcome(State state, String update, int attempts, String reason, String staged) {
    /** The first line of the launcher's record in the version this reader knows. */
    static final String FORMAT_LINE = "launcher-update-outcome 1";

    public enum State {
        /** No record and nothing staged: no update has been tried here. */
        NONE,
        /** The last attempted update was applied whole. */
        APPLIED,
        /** The last attempt was undone: the installation is the old one, the update is staged again. */
        ROLLED_BACK,
        /** An update is staged and waits for the launcher (the next start, or a restart). */
        PENDING
    }

    /** Reads the installation's record and staging state. */
    public static UpdateOutcome read(Installation installation) throws UpdateException {
        String staged = stagedSeal(installation.staging());
        Record record = readRecord(installation);
        if (record == null) return new UpdateOutcome(staged.isEmpty() ? State.NONE : State.PENDING, "", 0, "", staged);
        State state = switch (record.result) {
            case "applied" -> State.APPLIED;
            case "rolled-back" -> State.ROLLED_BACK;
            default -> State.PENDING;
        };
        // A newer update sealed since the record was written is what is pending now.
        if (!staged.isEmpty() && !staged.equals(record.update)) state = State.PENDING;
        return new UpdateOutcome(state, record.update, record.attempts, record.reason, staged);
    }

    /** The launcher's record as written: result "applied", "rolled-back" or "deferred". */
    record Record(String result, String update, int attempts, String reason) {
        boolean rolledBack(String seal) {
            return result.equals("rolled-back") && update.equals(seal);
        }
    }

    /** The installation's record, or null when there is none. */
    static Record readRecord(Installation installation) throws UpdateException {
        Path file = installation.directory().resolve(Installation.OUTCOME_NAME);
        String text;
        try {
            text = new String(Files.readAllBytes(file), StandardCharsets.UTF_8);
        } catch (NoSuchFileException e) {
            return null;
        } catch (IOException e) {
            throw new UpdateException(file.toString(), "cannot be read: " + e, e);
        }
        String[] lines = text.split("\n", -1);
        if (!lines[0].equals(FORMAT_LINE)) {
            throw new UpdateException(file.toString(), "unknown format \"" + Manifest.clip(lines[0]) + "\" (this reader knows "
                    + FORMAT_LINE + ")");
        }
        Map<String, String> values = new HashMap<>();
        for (int i = 1; i < lines.length; i++) {
            int equals = lines[i].indexOf('=');
            // Unknown keys are a newer launcher's; the first of a key counts.
            if (equals > 0) values.putIfAbsent(lines[i].substring(0, equals), lines[i].substring(equals + 1));
        }
        String result = values.getOrDefault("result", "");
        int attempts;
        try {
            attempts = Integer.parseInt(values.getOrDefault("attempts", "0"));
        } catch (NumberFormatException e) {
            throw new UpdateException(file.toString(), "attempts \"" + Manifest.clip(values.get("attempts")) + "\" is not a number");
        }
        if (!result.equals("applied") && !result.equals("rolled-back") && !result.equals("deferred")) {
            throw new UpdateException(file.toString(), "unknown result \"" + Manifest.clip(result) + "\"");
        }
        return new Record(result, values.getOrDefault("update", ""), attempts, values.getOrDefault("reason", ""));
    }

    private static String stagedSeal(Path update) throws UpdateException {
        String seal = Staging.readSeal(update);
        return seal == null ? "" : seal;
    }
}
