import java.nio.file.Paths;

// The test's driver for the user's guide's SelfUpdate class: stages the two
// files named on the command line, as an application would after a
// download. stageAndRestart ends the process with 69; returning is a fault.
public final class Main {
    public static void main(String[] args) throws Exception {
        SelfUpdate.stageAndRestart(Paths.get(args[0]), Paths.get(args[1]));
        System.err.println("stageAndRestart returned instead of exiting");
        System.exit(1);
    }
}
