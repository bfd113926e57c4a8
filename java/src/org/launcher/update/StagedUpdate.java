package org.launcher.update;

import java.util.List;

/**
 * A sealed update in the installation's {@code update} directory, ready for
 * the launcher: {@code downloaded} lists the paths fetched (or resumed) by
 * this call, {@code changed} every path that the update replaces, and
 * {@code removed} the paths it removes. {@code alreadyStaged} is true when
 * the same update was found sealed there and left as it was.
 */
public record StagedUpdate(Manifest manifest, List<String> changed, List<String> downloaded, List<String> removed,
                           long bytesDownloaded, boolean alreadyStaged) {
    public StagedUpdate {
        changed = List.copyOf(changed);
        downloaded = List.copyOf(downloaded);
        removed = List.copyOf(removed);
    }
}
