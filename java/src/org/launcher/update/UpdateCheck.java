package org.launcher.update;

/**
 * What {@link Updater#check()} found: the publisher's verified manifest, the
 * installed release's sequence number (the builder's floor when the
 * installation has no manifest), and whether the manifest is newer than the
 * installation. Only {@code check()} makes one, so that {@link Updater#stage}
 * is only ever handed a manifest whose signature was verified.
 */
public final class UpdateCheck {
    private final Manifest manifest;
    private final long installedSequence;
    private final boolean isNewer;

    UpdateCheck(Manifest manifest, long installedSequence, boolean isNewer) {
        this.manifest = manifest;
        this.installedSequence = installedSequence;
        this.isNewer = isNewer;
    }

    public Manifest manifest() {
        return manifest;
    }

    public long installedSequence() {
        return installedSequence;
    }

    public boolean isNewer() {
        return isNewer;
    }

    @Override
    public String toString() {
        return "UpdateCheck[" + manifest.sealLine() + ", installed " + installedSequence + (isNewer ? ", newer]" : "]");
    }
}
