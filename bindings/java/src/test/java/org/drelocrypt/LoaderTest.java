package org.drelocrypt;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * How a JVM finds the JNI library: the jar's copy, extracted to a private
 * file that is gone once loaded, or the one on java.library.path.  Each case
 * runs in a JVM of its own (system property drelo.jar names the jar).
 */
class LoaderTest {
    static final String JAR = System.getProperty("drelo.jar");

    /** Runs a JVM that opens a token and prints where its JNI library was mapped from. */
    static List<String> run(Path tmp, String... jvmOptions) throws IOException, InterruptedException {
        Path probe = tmp.resolve("Probe.java");
        Files.writeString(probe, "public class Probe { public static void main(String[] a) throws Exception {\n"
                + "  System.out.println(org.drelocrypt.Drelo.decode(\"" + Fixtures.TOKEN_MODE_0 + "\",\n"
                + "      org.drelocrypt.DecodeOptions.defaults().modes(0)).query());\n"
                + "  for (String l : java.nio.file.Files.readAllLines(java.nio.file.Path.of(\"/proc/self/maps\")))\n"
                + "    if (l.contains(\"drelocrypt_jni\")) { System.out.println(l.substring(l.indexOf('/'))); break; }\n"
                + "}}\n");
        List<String> cmd = new ArrayList<>(List.of(Path.of(System.getProperty("java.home"), "bin", "java").toString()));
        cmd.addAll(List.of(jvmOptions));
        cmd.addAll(List.of("-cp", JAR, probe.toString()));
        Process p = new ProcessBuilder(cmd).redirectErrorStream(true).start();
        String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        assertEquals(0, p.waitFor(), out);
        return List.of(out.split("\n"));
    }

    @Test
    void withoutTheLibraryOnThePathTheJarsCopyIsUsedAndRemoved(@TempDir Path tmp) throws Exception {
        Path scratch = Files.createDirectory(tmp.resolve("scratch"));
        List<String> out = run(tmp, "-Djava.io.tmpdir=" + scratch, "-Djava.library.path=" + tmp);
        assertEquals(Fixtures.QUERY, out.get(0));
        assertTrue(out.get(1).startsWith(scratch.toString()), out.get(1));
        assertTrue(out.get(1).endsWith("(deleted)"), out.get(1));
        try (Stream<Path> left = Files.list(scratch)) {
            assertEquals(0, left.count(), "files left in java.io.tmpdir");
        }
    }

    @Test
    void aLibraryOnJavaLibraryPathIsPreferred(@TempDir Path tmp) throws Exception {
        Path dir = Files.createDirectory(tmp.resolve("lib"));
        try (var jar = new java.util.jar.JarFile(JAR)) {
            var entry = jar.getEntry("META-INF/native/linux-x86_64/libdrelocrypt_jni.so");
            Files.copy(jar.getInputStream(entry), dir.resolve("libdrelocrypt_jni.so"));
        }
        List<String> out = run(tmp, "-Djava.library.path=" + dir);
        assertEquals(Fixtures.QUERY, out.get(0));
        assertEquals(dir.resolve("libdrelocrypt_jni.so").toString(), out.get(1));
    }
}
