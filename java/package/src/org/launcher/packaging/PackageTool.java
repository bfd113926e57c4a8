package org.launcher.packaging;

import java.io.PrintStream;
import java.util.Arrays;
import java.util.List;

/**
 * The jar's command line: {@code package [options]} and {@code --help}.
 * Exit status 0 when everything was written, 2 for a wrong or missing
 * option (nothing written), 1 when a step failed (nothing written).
 */
public final class PackageTool {
    private PackageTool() {}

    public static void main(String[] args) {
        System.exit(run(args, System.out, System.err));
    }

    public static int run(String[] args, PrintStream out, PrintStream err) {
        List<String> list = Arrays.asList(args);
        if (list.isEmpty() || list.contains("--help") || list.contains("-h")) {
            out.print(PackageOptions.helpText());
            return list.isEmpty() ? 2 : 0;
        }
        if (!list.get(0).equals("package")) {
            err.println("launcher-package: unknown command " + list.get(0) + "; the command is package (see --help)");
            return 2;
        }
        try {
            Packager.run(PackageOptions.parse(list.subList(1, list.size())), out);
            return 0;
        } catch (PackageException e) {
            err.println("launcher-package: " + e.getMessage());
            return e.isUsage() ? 2 : 1;
        }
    }
}
