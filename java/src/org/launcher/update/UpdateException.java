package org.launcher.update;

import java.io.IOException;

/**
 * A failed update step. The message names the file or address the step was
 * working on and the reason, as {@code "lib/extra.jar: SHA-256 is 3a.., the
 * manifest says 9f.."}; {@link #subject()} and {@link #reason()} give the two
 * parts apart.
 */
public class UpdateException extends IOException {
    private static final long serialVersionUID = 1L;

    private final String subject;
    private final String reason;

    public UpdateException(String subject, String reason) {
        this(subject, reason, null);
    }

    public UpdateException(String subject, String reason, Throwable cause) {
        super(subject + ": " + reason, cause);
        this.subject = subject;
        this.reason = reason;
    }

    /** The file, directory or address that the failed step was about. */
    public String subject() {
        return subject;
    }

    /** Why the step failed, without the subject. */
    public String reason() {
        return reason;
    }
}
