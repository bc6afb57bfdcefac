package org.drelocrypt;

import static org.drelocrypt.Fixtures.OPEN_1;
import static org.drelocrypt.Fixtures.QUERY;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.concurrent.Callable;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;

/**
 * Arguments meant to break the binding: huge texts, many threads at once,
 * long loops of good and failing calls.  Each gives its result or its
 * exception; the process neither dies nor grows.  (The suite runs under
 * -Xcheck:jni, which reports any JNI call made with an exception pending.)
 */
class HostileTest {
    /** The resident memory of this process, in bytes. */
    static long residentBytes() throws IOException {
        String[] statm = Files.readString(Path.of("/proc/self/statm")).trim().split(" ");
        return Long.parseLong(statm[1]) * 4096;
    }

    /** One round of every kind of call, good and failing. */
    static void everyKindOfCall(int i) {
        String q = QUERY + "&I=" + i;
        String t1 = Drelo.encode(q, Fixtures.MODE_1);
        assertEquals(q, Drelo.decode(t1, OPEN_1).query());
        byte[] b0 = Drelo.encode(q.getBytes(java.nio.charset.StandardCharsets.US_ASCII), EncodeOptions.defaults().mode(0));
        assertEquals(q, new String(Drelo.decode(b0, OPEN_1.modes(0)).queryBytes(), java.nio.charset.StandardCharsets.US_ASCII));
        String t0 = Drelo.encode(q, Fixtures.MODE_1.mode(0).integrity());
        assertEquals(q, Drelo.decode(t0, OPEN_1.modes(0).requireIntegrity()).query());
        assertThrows(InvalidTokenException.class, () -> Drelo.decode(t0.replace("DATA=U", "DATA=V"), OPEN_1.modes(0)));
        assertThrows(InvalidTokenException.class, () -> Drelo.decode(t1, OPEN_1.requireExpiry()));
        assertThrows(IllegalArgumentException.class, () -> Drelo.encode("N=1", Fixtures.MODE_1));
        assertThrows(IllegalArgumentException.class, () -> Drelo.encode("PID=A\ud800", Fixtures.MODE_1));
        assertEquals(q, Drelo.decodeParams(ParamsTest.parameterMap(t1), OPEN_1).query());
    }

    @Test
    void sixteenThreadsAtOnceGetTheirOwnResults() throws Exception {
        ExecutorService pool = Executors.newFixedThreadPool(16);
        try {
            List<Callable<Void>> jobs = new ArrayList<>();
            for (int t = 0; t < 16; t++) {
                int thread = t;
                jobs.add(() -> {
                    for (int i = 0; i < 300; i++) everyKindOfCall(thread * 1000 + i);
                    return null;
                });
            }
            for (Future<Void> f : pool.invokeAll(jobs, 120, TimeUnit.SECONDS)) f.get();
        } finally {
            pool.shutdownNow();
        }
    }

    @Test
    void aHundredThousandCallsLeaveNoMemoryBehind() throws Exception {
        // In a JVM of its own whose heap does not grow (LeakProbe): the
        // resident size after two more spells of 100,000 calls each.
        String classes = Path.of(LeakProbe.class.getProtectionDomain().getCodeSource().getLocation().toURI()).toString();
        Process p = new ProcessBuilder(Path.of(System.getProperty("java.home"), "bin", "java").toString(),
                "-Xms96m", "-Xmx96m", "-XX:+AlwaysPreTouch", "-cp", System.getProperty("drelo.jar") + ":" + classes,
                "org.drelocrypt.LeakProbe", Fixtures.KEYS.toString()).redirectErrorStream(true).start();
        String out = new String(p.getInputStream().readAllBytes(), java.nio.charset.StandardCharsets.UTF_8);
        assertEquals(0, p.waitFor(), out);
        String[] lines = out.trim().split("\n");
        assertEquals(3, lines.length, out);
        long grown = Long.parseLong(lines[2]) - Long.parseLong(lines[0]);
        // 200,000 calls: a leak of 20 bytes a call would be 4 MB.
        assertTrue(grown < 4 << 20, "resident memory grew by " + grown + " bytes: " + out);
    }

    @Test
    void theNativeCopiesOfKeyDirectoryNamesGoWithTheirOptions() throws Exception {
        Path longName = Path.of("/nonexistent/" + "d".repeat(2000));
        long before = NameList.LIVE.get();
        for (int i = 0; i < 100_000; i++) {
            DecodeOptions o = DecodeOptions.defaults().keyDirs(longName, Fixtures.KEYS);
            if (i % 10_000 == 0) assertEquals(1, Drelo.decode(Fixtures.TOKEN_MODE_1, o).keyIndex().getAsInt());
        }
        // The options are gone: the collector finds them, the cleaner frees their blocks.
        long deadline = System.nanoTime() + 20_000_000_000L;
        while (NameList.LIVE.get() > before + 100 && System.nanoTime() < deadline) {
            System.gc();
            Thread.sleep(50);
        }
        assertTrue(NameList.LIVE.get() <= before + 100, NameList.LIVE.get() - before + " blocks still allocated");
    }

    @Test
    void hugeTextsGetTheirResultOrTheLibrarysRefusal() {
        // 4 MB: encoded and opened again (heap buffers, not the stack space).
        String big = QUERY + "&N=" + "0123456789".repeat(400_000);
        assertEquals(big, Drelo.decode(Drelo.encode(big, EncodeOptions.defaults().mode(0)), OPEN_1.modes(0)).query());
        // Too long for the library's int lengths once escaped: refused as such.
        String tooLong = QUERY + "&N=" + "x".repeat(100_000_000);
        assertEquals("too long", assertThrows(DreloArgumentException.class,
                () -> Drelo.encode(tooLong, Fixtures.MODE_1)).reason());
        // A huge token is an invalid token.
        assertThrows(InvalidTokenException.class, () -> Drelo.decode("PID=ABC1234&CRYPTO=0&DATA=" + "A".repeat(50_000_000), OPEN_1.modes(0)));
        assertThrows(InvalidTokenException.class,
                () -> Drelo.decodeParams(List.of(Map.entry("PID", "x".repeat(10_000_000))), OPEN_1));
    }

    @Test
    void manyKeyDirectoriesAndLongNames() {
        List<Path> dirs = new ArrayList<>();
        for (int i = 0; i < 5000; i++) dirs.add(Path.of("/nonexistent/" + "d".repeat(200) + i));
        dirs.add(Fixtures.KEYS);
        Decoded d = Drelo.decode(Fixtures.TOKEN_MODE_1, DecodeOptions.defaults().keyDirs(dirs));
        assertEquals(5000, d.keyIndex().getAsInt());
    }
}
