package org.drelocrypt;

import java.io.IOException;
import java.io.InputStream;
import java.net.URISyntaxException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.PosixFilePermissions;

/**
 * Loads the JNI library: from {@code java.library.path} when it is there
 * ({@code libdrelocrypt_jni.so}), else the copy this jar carries under
 * {@code META-INF/native/<os>-<arch>/}, extracted to a temporary file that
 * only this user can read, in a directory of its own, both removed again
 * once the library is loaded.  The JNI library needs {@code
 * libdrelotoken.so.1}: installed, beside the JNI library itself, or beside
 * this jar (loaded from there first when it is).
 */
final class NativeLoader {
    static final String NAME = "drelocrypt_jni";

    private NativeLoader() {}

    static void load() {
        try {
            System.loadLibrary(NAME);
            return;
        } catch (UnsatisfiedLinkError notOnPath) {
            // Not installed beside the JVM's libraries: the jar's copy.
        }
        String resource = "/META-INF/native/" + platform() + "/" + System.mapLibraryName(NAME);
        loadTokenLibraryBesideJar();
        try (InputStream in = NativeLoader.class.getResourceAsStream(resource)) {
            if (in == null) {
                throw new UnsatisfiedLinkError("dreloCrypt: no " + System.mapLibraryName(NAME)
                        + " on java.library.path and none for " + platform() + " in the jar");
            }
            Path dir = Files.createTempDirectory("drelocrypt-",
                    PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")));
            Path file = dir.resolve(System.mapLibraryName(NAME));
            try {
                Files.copy(in, file, StandardCopyOption.REPLACE_EXISTING);
                System.load(file.toString());
            } finally {
                // The loaded library stays mapped; its file is not needed.
                Files.deleteIfExists(file);
                Files.deleteIfExists(dir);
            }
        } catch (IOException e) {
            UnsatisfiedLinkError error = new UnsatisfiedLinkError(
                    "dreloCrypt: could not extract the JNI library: " + e.getMessage());
            error.initCause(e);
            throw error;
        }
    }

    /** "linux-x86_64" and the like: the folder of the jar's library. */
    static String platform() {
        String os = System.getProperty("os.name", "").toLowerCase(java.util.Locale.ROOT);
        String arch = System.getProperty("os.arch", "");
        if (os.startsWith("linux")) os = "linux";
        if (arch.equals("amd64")) arch = "x86_64";
        return os + "-" + arch;
    }

    private static void loadTokenLibraryBesideJar() {
        try {
            var source = NativeLoader.class.getProtectionDomain().getCodeSource();
            if (source == null) return;
            Path jar = Path.of(source.getLocation().toURI());
            Path dir = Files.isDirectory(jar) ? jar : jar.getParent();
            Path library = dir == null ? null : dir.resolve("libdrelotoken.so.1");
            if (library != null && Files.isRegularFile(library)) System.load(library.toString());
        } catch (URISyntaxException | SecurityException | IllegalArgumentException e) {
            // No location to look beside: the installed library is used.
        }
    }
}
