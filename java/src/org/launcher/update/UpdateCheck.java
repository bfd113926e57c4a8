package org.launcher.update;

/**
 * What {@link Updater#check()} found: the publisher's verified manifest, the
 * installed release's sequence number (0 when the installation has no
 * manifest yet), and whether the manifest is newer than the installation.
 */
public record UpdateCheck(Manifest manifest, long installedSequence, boolean isNewer) {
}
