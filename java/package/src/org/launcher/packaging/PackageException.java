package org.launcher.packaging;

/**
 * A packaging step that cannot go on. The message names the option or the
 * file and the reason, and is shown to the user as it is.
 */
public final class PackageException extends Exception {
    private static final long serialVersionUID = 1L;

    /** Whether the request itself was wrong (a usage error) rather than a step failing. */
    private final boolean usage;

    private PackageException(String message, boolean usage, Throwable cause) {
        super(message, cause);
        this.usage = usage;
    }

    /** A wrong or missing option: the message names it. */
    public static PackageException usage(String message) {
        return new PackageException(message, true, null);
    }

    /** A step that failed: the message names the file and the reason. */
    public static PackageException failed(String message) {
        return new PackageException(message, false, null);
    }

    public static PackageException failed(String message, Throwable cause) {
        return new PackageException(message, false, cause);
    }

    public boolean isUsage() {
        return usage;
    }
}
