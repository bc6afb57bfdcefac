// Arguments meant to break the binding: huge texts, many threads at once,
// long loops of good and failing calls.  Each gives its result or its
// exception; the process neither dies nor grows.
using System;
using System.IO;
using System.Linq;
using System.Threading;
using NUnit.Framework;

namespace DreloCrypt.Tests
{
    [TestFixture]
    public class HostileTests
    {
        private static long ResidentBytes()
        {
            string[] statm = File.ReadAllText("/proc/self/statm").Trim().Split(' ');
            return long.Parse(statm[1]) * 4096;
        }

        private static void EveryKindOfCall(int i)
        {
            string q = Fixtures.Query + "&I=" + i;
            string t1 = Drelo.Encode(q, Fixtures.Mode1());
            Assert.AreEqual(q, Drelo.Decode(t1, Fixtures.Open()).Query);
            string t0 = Drelo.Encode(q, new EncodeOptions { Mode = 0, KeyDir = Fixtures.Keys, Integrity = true });
            Assert.AreEqual(q, Drelo.Decode(t0, new DecodeOptions { KeyDir = Fixtures.Keys, Modes = new[] { 0 }, RequireIntegrity = true }).Query);
            Assert.Throws<InvalidTokenException>(() => Drelo.Decode(t0.Replace("DATA=U", "DATA=V"), Fixtures.Open(0)));
            Assert.Throws<DreloArgumentException>(() => Drelo.Encode("N=1", Fixtures.Mode1()));
            Assert.Throws<ArgumentException>(() => Drelo.Encode("PID=A\ud800", Fixtures.Mode1()));
            Assert.AreEqual(q, Drelo.DecodeParams(System.Web.HttpUtility.ParseQueryString(t1), Fixtures.Open()).Query);
        }

        [Test]
        public void SixteenThreadsAtOnceGetTheirOwnResults()
        {
            Exception failure = null;
            var threads = Enumerable.Range(0, 16).Select(t => new Thread(() =>
            {
                try
                {
                    for (int i = 0; i < 200; i++) EveryKindOfCall(t * 1000 + i);
                }
                catch (Exception e)
                {
                    Interlocked.CompareExchange(ref failure, e, null);
                }
            })).ToList();
            threads.ForEach(th => th.Start());
            threads.ForEach(th => Assert.IsTrue(th.Join(TimeSpan.FromSeconds(120))));
            if (failure != null) throw failure;
        }

        [Test]
        public void AHundredThousandCallsLeaveNoMemoryBehind()
        {
            var enc = Fixtures.Mode1();
            enc.Lifetime = TimeSpan.FromMinutes(5);
            string token = Drelo.Encode(Fixtures.Query, enc);
            var requireExpiry = new DecodeOptions { KeyDir = Fixtures.Keys, RequireExpiry = true };
            var mode0Only = Fixtures.Open(0);
            var encode = Fixtures.Mode1();
            Action round = () =>
            {
                for (int i = 0; i < 25000; i++)
                {
                    Drelo.Decode(token, requireExpiry);
                    Drelo.Encode(Fixtures.Query, encode);
                    try { Drelo.Decode(token, mode0Only); } catch (InvalidTokenException) { }
                    try { Drelo.KeyInfo("QQQ", Fixtures.Keys); } catch (KeyException) { }
                }
            };
            round();
            GC.Collect();
            GC.WaitForPendingFinalizers();
            long before = ResidentBytes();
            for (int r = 0; r < 4; r++) round();
            GC.Collect();
            GC.WaitForPendingFinalizers();
            long grown = ResidentBytes() - before;
            Assert.Less(grown, 8 << 20, "resident memory grew by " + grown + " bytes");
        }

        [Test]
        public void HugeTextsGetTheirResultOrTheLibrarysRefusal()
        {
            string big = Fixtures.Query + "&N=" + string.Concat(Enumerable.Repeat("0123456789", 400000));
            Assert.AreEqual(big, Drelo.Decode(Drelo.Encode(big, new EncodeOptions { Mode = 0 }), Fixtures.Open(0)).Query);
            string tooLong = Fixtures.Query + "&N=" + new string('x', 100000000);
            Assert.AreEqual("too long", Assert.Throws<DreloArgumentException>(() => Drelo.Encode(tooLong, Fixtures.Mode1())).Reason);
            Assert.Throws<InvalidTokenException>(() => Drelo.Decode("PID=ABC1234&CRYPTO=0&DATA=" + new string('A', 50000000), Fixtures.Open(0)));
        }

        [Test]
        public void ManyKeyDirectories()
        {
            var dirs = Enumerable.Range(0, 5000).Select(i => "/nonexistent/" + new string('d', 200) + i).ToList();
            dirs.Add(Fixtures.Keys);
            Assert.AreEqual(5000, Drelo.Decode(Fixtures.TokenMode1, new DecodeOptions { KeyDirs = dirs }).KeyIndex);
        }
    }
}
