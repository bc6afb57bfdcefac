// The token round trip through the C# binding (string in, string out), as
// an application calls it, on Mono.  Same arguments and output as
// round_trip.c:
//
//   mono round_trip.exe MODE KEYDIR QUERYFILE BATCHES BATCH_MS
//
// The calling thread's CPU time comes from clock_gettime, as in the C runner.
using System;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;
using DreloCrypt;

public static class RoundTrip
{
    [StructLayout(LayoutKind.Sequential)]
    private struct Timespec
    {
        public long Seconds;
        public long Nanoseconds;
    }

    [DllImport("libc", EntryPoint = "clock_gettime")]
    private static extern int ClockGetTime(int clock, out Timespec ts);

    private const int ProcessClock = 2, ThreadClock = 3; // CLOCK_PROCESS_CPUTIME_ID, CLOCK_THREAD_CPUTIME_ID

    private static double Nanoseconds(int clock)
    {
        Timespec ts;
        ClockGetTime(clock, out ts);
        return ts.Seconds * 1e9 + ts.Nanoseconds;
    }

    private static bool Trip(string query, EncodeOptions enc, DecodeOptions dec, int mode)
    {
        string token = Drelo.Encode(query, enc);
        Decoded opened = Drelo.Decode(token, dec);
        // CompareOrdinal, not ==: Mono's == compares through UIntPtr
        // operators that its AOT-compiled corlib calls as functions, about
        // 130 ns for this query string where CompareOrdinal takes 45 (and
        // the C runners' memcmp some 10): the framework's cost, not the
        // binding's.
        return opened.Mode == mode && string.CompareOrdinal(opened.Query, query) == 0;
    }

    public static int Main(string[] args)
    {
        int mode = int.Parse(args[0]);
        string query = File.ReadAllText(args[2], new UTF8Encoding(false));
        int batches = int.Parse(args[3]);
        double budget = double.Parse(args[4]) * 1e6;
        var enc = new EncodeOptions { Mode = mode, KeyDir = args[1] };
        var dec = new DecodeOptions { Modes = new[] { mode }, KeyDirs = new[] { args[1] } };
        for (int i = 0; i < 5000; i++)
        {
            if (!Trip(query, enc, dec, mode))
            {
                Console.Error.WriteLine("round trip failed");
                return 1;
            }
        }
        for (int b = 0; b < batches; b++)
        {
            long trips = 0;
            double start = Nanoseconds(ThreadClock), now = start;
            double processStart = Nanoseconds(ProcessClock);
            while (now - start < budget)
            {
                for (int i = 0; i < 256; i++) Trip(query, enc, dec, mode);
                trips += 256;
                now = Nanoseconds(ThreadClock);
            }
            double processNow = Nanoseconds(ProcessClock);
            Console.WriteLine("{0:F1} {1:F1}", (now - start) / trips, (processNow - processStart) / trips);
        }
        return 0;
    }
}
