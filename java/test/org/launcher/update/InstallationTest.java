package org.launcher.update;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Map;
import java.util.jar.JarEntry;
import java.util.jar.JarOutputStream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

class InstallationTest {
    @TempDir
    Path root;

    /** Copies this test's class into a jar at {@code jar} and loads it from there, as an installed application's class. */
    private Class<?> loadedFrom(Path jar) throws Exception {
        Files.createDirectories(jar.getParent());
        String name = InstallationTest.class.getName().replace('.', '/') + ".class";
        try (JarOutputStream out = new JarOutputStream(Files.newOutputStream(jar))) {
            out.putNextEntry(new JarEntry(name));
            try (var in = InstallationTest.class.getClassLoader().getResourceAsStream(name)) {
                in.transferTo(out);
            }
        }
        URLClassLoader loader = new URLClassLoader(new URL[] {jar.toUri().toURL()}, null);
        return Class.forName(InstallationTest.class.getName(), false, loader);
    }

    @Test
    void isFoundFromTheJarOfTheApplicationsClassBesideOrAboveIt() throws Exception {
        // A space and a '#' must survive the jar's URL.
        Path install = root.resolve("My App #1");
        UpdateFixture.writeTree(install, Map.of("runtime/bin/java.exe", new byte[1]));
        assertEquals(install, Installation.locate(loadedFrom(install.resolve("app.jar"))).directory());
        assertEquals(install, Installation.locate(loadedFrom(install.resolve("lib/plugin.jar"))).directory());
    }

    @Test
    void outsideAnInstallationSaysSo() throws Exception {
        // Classes from a directory: how an IDE runs the application.
        UpdateException ide = assertThrows(UpdateException.class, () -> Installation.locate(InstallationTest.class));
        assertTrue(ide.reason().startsWith("running outside an installation: the classes come from a directory"), ide::getMessage);
        UpdateException loose = assertThrows(UpdateException.class, () -> Installation.locate(loadedFrom(root.resolve("x/y/lone.jar"))));
        assertTrue(loose.reason().contains("no app.jar beside it or above it"), loose::getMessage);
    }

    @Test
    void anIncompleteLayoutIsNamed() throws Exception {
        Files.write(root.resolve("app.jar"), new byte[1]);
        UpdateException e = assertThrows(UpdateException.class, () -> Installation.at(root));
        assertEquals("not an installation: it has no runtime\\bin\\java.exe", e.reason());
        assertEquals(root.toString(), e.subject());
    }
}
