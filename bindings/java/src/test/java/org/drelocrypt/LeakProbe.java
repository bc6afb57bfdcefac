package org.drelocrypt;

import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;

/**
 * Run by HostileTest in a JVM of its own whose heap is committed and
 * touched from the start (-Xms = -Xmx, -XX:+AlwaysPreTouch), so that the
 * process grows only by native memory: warms up, then prints the resident
 * size after each of three spells of 100,000 calls, good and failing.
 */
public final class LeakProbe {
    public static void main(String[] args) throws Exception {
        Path keys = Path.of(args[0]);
        EncodeOptions enc = EncodeOptions.defaults().keyDir(keys);
        DecodeOptions dec = DecodeOptions.defaults().keyDirs(keys).requireExpiry();
        String query = "PID=ABC1234&N=12&NOTE=caf\u00e9";
        String token = Drelo.encode(query, enc.lifetime(Duration.ofMinutes(5)));
        for (int spell = 0; spell < 4; spell++) {
            for (int i = 0; i < 25_000; i++) {
                Drelo.decode(token, dec);
                Drelo.encode(query, enc);
                try {
                    Drelo.decode(token, dec.modes(0));
                } catch (InvalidTokenException expected) {
                    // a failure's path frees what it took as well
                }
                try {
                    Drelo.keyInfo("QQQ", keys);
                } catch (KeyException expected) {
                    // the same
                }
            }
            System.gc();
            if (spell > 0) System.out.println(resident());
        }
    }

    static long resident() throws Exception {
        String[] statm = Files.readString(Path.of("/proc/self/statm")).trim().split(" ");
        return Long.parseLong(statm[1]) * 4096;
    }
}
