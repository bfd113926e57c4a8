package org.launcher.update;

/**
 * Told how a stage is getting on, from the staging thread, after each piece
 * read from the network. Keep it short; a user interface hands the numbers
 * to its own thread (for Swing, {@code SwingUtilities.invokeLater}).
 */
@FunctionalInterface
public interface UpdateProgress {
    /**
     * @param done  bytes of the update's downloads that are on disk, resumed ones included
     * @param total bytes of all of the update's downloads
     * @param file  the manifest path of the file being downloaded
     */
    void progress(long done, long total, String file);

    /** Reports nothing. */
    UpdateProgress NONE = (done, total, file) -> { };
}
