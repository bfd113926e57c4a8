package org.launcher.update;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * What became of the last update, from the launcher's record
 * ({@code update.outcome}, written after every attempt of its transactional
 * mode) and from what is staged now.
 *
 * @param state      what the application should make of it
 * @param update     the seal line of the update the record is about ("" for an unsealed one, or when there is no record)
 * @param attempts   the failed attempts of that update so far
 * @param reason     the launcher's report for a rolled-back, deferred or reverted update, else ""
 * @param staged     the seal line of the update sealed in {@code update} now, or "" when none is
 * @param failedStarts for an update on probation or reverted: its failed starts so far, else 0
 * @param statuses   the exit statuses of those failed starts, in order (unsigned 32-bit values)
 */
public record UpdateOutcome(State state, String update, int attempts, String reason, String staged, int failedStarts,
                            List<Long> statuses) {
    public UpdateOutcome {
        statuses = List.copyOf(statuses);
    }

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
        PENDING,
        /**
         * The last update was applied and is on trial: the launcher keeps the previous version until this one
         * confirms itself ({@link Installation#confirmUpdate()}, a run that ends with 0 or 69, or one that lasts
         * long enough), and brings it back after too many failed starts.
         */
        ON_PROBATION,
        /** The last update failed to start too often and the previous version is back; it is never applied again. */
        REVERTED
    }

    /** Reads the installation's record and staging state. */
    public static UpdateOutcome read(Installation installation) throws UpdateException {
        String staged = stagedSeal(installation.staging());
        Record record = readRecord(installation);
        if (record == null) {
            return new UpdateOutcome(staged.isEmpty() ? State.NONE : State.PENDING, "", 0, "", staged, 0, List.of());
        }
        State state = switch (record.result) {
            case "applied" -> State.APPLIED;
            case "rolled-back" -> State.ROLLED_BACK;
            case "on-probation" -> State.ON_PROBATION;
            case "reverted" -> State.REVERTED;
            default -> State.PENDING;
        };
        // A newer update sealed since the record was written is what is pending now (a reverted one is never
        // applied again, so it is not pending).
        if (!staged.isEmpty() && !staged.equals(record.update) && !staged.equals(record.reverted)) state = State.PENDING;
        return new UpdateOutcome(state, record.update, record.attempts, record.reason, staged, record.starts,
                record.statuses);
    }

    /**
     * The launcher's record as written: result "applied", "rolled-back", "deferred", "on-probation" or "reverted";
     * {@code reverted} is the seal line of the last update the launcher reverted ("" for none).
     */
    record Record(String result, String update, int attempts, String reason, int starts, List<Long> statuses,
                  String reverted) {
        boolean rolledBack(String seal) {
            return result.equals("rolled-back") && update.equals(seal);
        }

        boolean onProbation() {
            return result.equals("on-probation");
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
        int attempts = count(values, "attempts", file);
        int starts = count(values, "starts", file);
        if (!List.of("applied", "rolled-back", "deferred", "on-probation", "reverted").contains(result)) {
            throw new UpdateException(file.toString(), "unknown result \"" + Manifest.clip(result) + "\"");
        }
        List<Long> statuses = new ArrayList<>();
        String listed = values.getOrDefault("statuses", "");
        for (String status : listed.isEmpty() ? new String[0] : listed.split(",", -1)) {
            try {
                long value = status.startsWith("0x") ? Long.parseLong(status.substring(2), 16) : Long.parseLong(status);
                if (value < 0 || value > 0xFFFFFFFFL) throw new NumberFormatException();
                statuses.add(value);
            } catch (NumberFormatException e) {
                throw new UpdateException(file.toString(), "status \"" + Manifest.clip(status) + "\" is not an exit status");
            }
        }
        return new Record(result, values.getOrDefault("update", ""), attempts, values.getOrDefault("reason", ""), starts,
                List.copyOf(statuses), values.getOrDefault("reverted", ""));
    }

    private static int count(Map<String, String> values, String key, Path file) throws UpdateException {
        try {
            int count = Integer.parseInt(values.getOrDefault(key, "0"));
            if (count < 0) throw new NumberFormatException();
            return count;
        } catch (NumberFormatException e) {
            throw new UpdateException(file.toString(), key + " \"" + Manifest.clip(values.get(key)) + "\" is not a number");
        }
    }

    private static String stagedSeal(Path update) throws UpdateException {
        String seal = Staging.readSeal(update);
        return seal == null ? "" : seal;
    }
}
