package org.launcher.instance;

import java.nio.file.Path;
import java.util.List;

/**
 * What a later start of the application handed to the running instance: the
 * arguments it was given (those the launcher forwards, split as the C runtime
 * splits a command line) and the directory it was started in, against which
 * relative arguments resolve.
 *
 * @param currentDirectory the later start's current directory
 * @param arguments        its forwarded arguments, in order; empty when it had none
 */
public record InstanceRequest(Path currentDirectory, List<String> arguments) {
    public InstanceRequest {
        if (currentDirectory == null) throw new NullPointerException("currentDirectory");
        arguments = List.copyOf(arguments);
    }
}
