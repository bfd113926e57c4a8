package org.launcher.packaging;

import java.io.IOException;
import java.io.OutputStream;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.time.LocalDateTime;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;
import java.util.zip.ZipEntry;
import java.util.zip.ZipOutputStream;

/**
 * A zip of one folder that is the same byte for byte whenever the folder's
 * files are: entries in name order (of their paths as Java orders strings),
 * a folder entry for each directory, every time stamp the same local time
 * (no extended time fields, no owner or permission fields), UTF-8 names.
 */
public final class ReproducibleZip {
    private ReproducibleZip() {}

    /** Writes ZIP with the tree below FOLDER as entries below PREFIX/, each dated TIME. */
    public static void write(Path folder, String prefix, LocalDateTime time, Path zip) throws IOException {
        List<String> names = new ArrayList<>();
        try (Stream<Path> walk = Files.walk(folder)) {
            for (Path p : (Iterable<Path>) walk::iterator) {
                if (p.equals(folder)) continue;
                String name = prefix + "/" + folder.relativize(p).toString().replace('\\', '/');
                if (Files.isSymbolicLink(p)) throw new IOException(p + ": a link; an installation holds files and folders only");
                names.add(Files.isDirectory(p, LinkOption.NOFOLLOW_LINKS) ? name + "/" : name);
            }
        }
        names.add(prefix + "/");
        names.sort(null);
        try (OutputStream file = Files.newOutputStream(zip); ZipOutputStream out = new ZipOutputStream(file)) {
            out.setLevel(9);
            for (String name : names) {
                ZipEntry entry = new ZipEntry(name);
                entry.setTimeLocal(time);
                out.putNextEntry(entry);
                if (!name.endsWith("/")) Files.copy(folder.resolve(name.substring(prefix.length() + 1)), out);
                out.closeEntry();
            }
        }
    }
}
