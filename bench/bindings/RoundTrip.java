import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import org.drelocrypt.DecodeOptions;
import org.drelocrypt.Drelo;
import org.drelocrypt.EncodeOptions;

/**
 * The token round trip through the Java binding (String in, String out), as
 * an application calls it.  Same arguments and output as round_trip.c:
 *
 *   java -cp drelocrypt-VERSION.jar RoundTrip.java MODE KEYDIR QUERYFILE BATCHES BATCH_MS
 *
 * The warm-up is long enough for the JIT to compile the calls at its top tier.
 */
public final class RoundTrip {
    public static void main(String[] args) throws Exception {
        int mode = Integer.parseInt(args[0]);
        Path keyDir = Path.of(args[1]);
        String query = Files.readString(Path.of(args[2]), StandardCharsets.UTF_8);
        int batches = Integer.parseInt(args[3]);
        double budget = Double.parseDouble(args[4]) * 1e6;
        EncodeOptions enc = EncodeOptions.defaults().mode(mode).keyDir(keyDir);
        DecodeOptions dec = DecodeOptions.defaults().modes(mode).keyDirs(keyDir);
        for (int i = 0; i < 30_000; i++) {
            if (!roundTrip(query, enc, dec, mode)) {
                System.err.println("round trip failed");
                System.exit(1);
            }
        }
        ThreadMXBean threads = ManagementFactory.getThreadMXBean();
        var os = (com.sun.management.OperatingSystemMXBean) ManagementFactory.getOperatingSystemMXBean();
        for (int b = 0; b < batches; b++) {
            long trips = 0;
            long start = threads.getCurrentThreadCpuTime(), now = start;
            long processStart = os.getProcessCpuTime();
            while (now - start < budget) {
                for (int i = 0; i < 256; i++) roundTrip(query, enc, dec, mode);
                trips += 256;
                now = threads.getCurrentThreadCpuTime();
            }
            long processNow = os.getProcessCpuTime();
            System.out.printf("%.1f %.1f%n", (now - start) / (double) trips, (processNow - processStart) / (double) trips);
        }
    }

    private static boolean roundTrip(String query, EncodeOptions enc, DecodeOptions dec, int mode) {
        String token = Drelo.encode(query, enc);
        var opened = Drelo.decode(token, dec);
        return opened.mode() == mode && opened.query().equals(query);
    }
}
