// Where the tests find the repository's files (environment DRELO_ROOT).
using System;
using System.IO;
using DreloCrypt;

namespace DreloCrypt.Tests
{
    internal static class Fixtures
    {
        internal static readonly string Root = Path.GetFullPath(Environment.GetEnvironmentVariable("DRELO_ROOT") ?? "../..");
        internal static readonly string Vectors = Path.Combine(Root, "tests/vectors");
        internal static readonly string Keys = Path.Combine(Root, "examples/keys");
        internal static readonly string PreviousKeys = Path.Combine(Root, "examples/handoff/keys/previous");
        internal const string Query = "PID=ABC1234&N=12";
        internal const string TokenMode1 = "PID=ABC1234&CRYPTO=1&DATA=XSBZ%2FZrys9RB6OSifyrHUNXLoAxWXHF5AwMD";
        internal const string TokenMode0 = "PID=ABC1234&CRYPTO=0&DATA=UElEPUFCQzEyMzQmTj0xMj%2F1UjQB";

        internal static EncodeOptions Mode1() { return new EncodeOptions { KeyDir = Keys }; }

        internal static DecodeOptions Open(params int[] modes)
        {
            return new DecodeOptions { KeyDirs = new[] { Keys }, Modes = modes.Length == 0 ? null : modes };
        }

        internal static DateTimeOffset At(long seconds) { return DateTimeOffset.FromUnixTimeSeconds(seconds); }
    }
}
