package org.launcher.packaging;

import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;

/**
 * The launchers this jar carries (launcher.exe, launcher-console.exe) and
 * the branding tool that gives a copy the application's name, icon,
 * version and options: the jar's own tool for the build machine (Linux
 * x86-64 or Windows x64), or the one given with --brand.
 */
public final class Launchers {
    static final String RESOURCES = "/org/launcher/packaging/bin/";

    private final Path brand;
    private final String help;

    private Launchers(Path brand, String help) {
        this.brand = brand;
        this.help = help;
    }

    /** Unpacks what is needed into TOOLS and asks the branding tool what it offers. */
    public static Launchers prepare(Path tools, Path givenBrand) throws PackageException {
        Path brand = givenBrand;
        if (brand == null) {
            String os = System.getProperty("os.name").toLowerCase(Locale.ROOT);
            String arch = System.getProperty("os.arch").toLowerCase(Locale.ROOT);
            boolean x64 = arch.equals("amd64") || arch.equals("x86_64");
            String name = os.startsWith("windows") && x64 ? "brand.exe" : os.startsWith("linux") && x64 ? "brand" : null;
            if (name == null) {
                throw PackageException.usage("this jar carries the branding tool for Linux x86-64 and Windows x64 only; on "
                        + System.getProperty("os.name") + " " + arch + " build brand from the release's sources"
                        + " (tools/brand) and give it with --brand PATH");
            }
            brand = unpack(name, tools);
        } else if (!Files.isExecutable(brand)) {
            throw PackageException.usage("--brand " + brand + ": not an executable file");
        }
        return new Launchers(brand, capture(List.of(brand.toString(), "--help"), "--brand " + brand + " --help"));
    }

    /** Whether the branding tool takes FLAG (as its --help lists it). */
    public boolean supports(String flag) {
        return help.contains(flag + " ") || help.contains(flag + ",") || help.contains(flag + "\n");
    }

    /** The jar's copy of a launcher ("launcher.exe" or "launcher-console.exe"), unpacked into TOOLS. */
    public static Path launcher(String name, Path tools) throws PackageException {
        return unpack(name, tools);
    }

    /** Brands INPUT into OUTPUT with ARGUMENTS (the options before the two files). */
    public void brand(List<String> arguments, Path input, Path output) throws PackageException {
        List<String> argv = new ArrayList<>();
        argv.add(brand.toString());
        argv.addAll(arguments);
        argv.add("--");
        argv.add(input.toString());
        argv.add(output.toString());
        capture(argv, "branding " + output.getFileName());
    }

    /** What the branding tool prints about FILE. */
    public String print(Path file) throws PackageException {
        return capture(List.of(brand.toString(), "--print", file.toString()), "brand --print " + file);
    }

    private static Path unpack(String name, Path tools) throws PackageException {
        Path file = tools.resolve(name);
        if (Files.exists(file)) return file;
        try (InputStream in = Launchers.class.getResourceAsStream(RESOURCES + name)) {
            if (in == null) throw PackageException.failed("this jar holds no " + name + " (a jar built without the release's executables)");
            Files.createDirectories(tools);
            Files.copy(in, file, StandardCopyOption.REPLACE_EXISTING);
            if (!name.endsWith(".exe") || !System.getProperty("os.name").startsWith("Windows")) {
                try {
                    Files.setPosixFilePermissions(file, PosixFilePermissions.fromString("rwxr-xr-x"));
                } catch (UnsupportedOperationException e) {
                    // A file system without POSIX modes (Windows) runs it as it is.
                }
            }
        } catch (IOException e) {
            throw PackageException.failed("cannot unpack " + name + " into " + tools + ": " + e.getMessage(), e);
        }
        return file;
    }

    /** Runs ARGV, its standard error joined to its output; the output, or a failure naming STEP with it. */
    static String capture(List<String> argv, String step) throws PackageException {
        try {
            Process p = new ProcessBuilder(argv).redirectErrorStream(true).redirectInput(ProcessBuilder.Redirect.PIPE).start();
            p.getOutputStream().close();
            String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
            int status = p.waitFor();
            if (status != 0) throw PackageException.failed(step + " failed (status " + status + "): " + out.strip());
            return out;
        } catch (IOException e) {
            throw PackageException.failed(step + ": cannot run " + argv.get(0) + ": " + e.getMessage(), e);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw PackageException.failed(step + ": interrupted", e);
        }
    }
}
