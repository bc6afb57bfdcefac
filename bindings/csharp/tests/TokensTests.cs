// Texts both ways, parsed parameters, key rotation and rings, versions.
using System;
using System.Collections.Generic;
using System.Collections.Specialized;
using System.IO;
using System.Linq;
using System.Text;
using System.Web;
using NUnit.Framework;

namespace DreloCrypt.Tests
{
    [TestFixture]
    public class TokensTests
    {
        public static IEnumerable<string> Queries()
        {
            yield return "PID=ABC1234&N=12";
            yield return "PID=ABC1234&NAME=J\u00fcrgen M\u00fcller";
            yield return "PID=ABC1234&CUR=\u20ac&CJK=\u4e2d\u6587&E=\ud83d\ude00";
            yield return "PID=ABC1234&N=" + string.Concat(Enumerable.Repeat("x\u00e9\u4e2d\ud83d\ude00", 700));
            yield return "PID=ABC1234&N=" + new string('a', 9000);
        }

        [TestCaseSource("Queries")]
        public void AStringComesBackAsItWent(string query)
        {
            foreach (int mode in new[] { 0, 1, 3 })
            {
                var o = new EncodeOptions { KeyDir = Fixtures.Keys, Mode = mode };
                string token = Drelo.Encode(query, o);
                Assert.AreEqual(query, Drelo.Decode(token, Fixtures.Open(mode)).Query, "mode " + mode);
                CollectionAssert.AreEqual(Encoding.UTF8.GetBytes(token), Drelo.Encode(Encoding.UTF8.GetBytes(query), o));
                Assert.AreEqual(query, Drelo.Decode(Encoding.UTF8.GetBytes(token), Fixtures.Open(mode)).Query);
            }
        }

        [Test]
        public void BytesThatAreNotUtf8TravelIntactAsBytes()
        {
            byte[] query = { (byte)'P', (byte)'I', (byte)'D', (byte)'=', (byte)'A', (byte)'B', (byte)'C', (byte)'&',
                             (byte)'X', (byte)'=', 0xFF, 0xC3, (byte)'(' };
            byte[] token = Drelo.Encode(query, Fixtures.Mode1());
            Decoded d = Drelo.Decode(token, Fixtures.Open());
            CollectionAssert.AreEqual(query, d.QueryBytes);
            Assert.AreEqual("PID=ABC&X=\ufffd\ufffd(", d.Query);
        }

        [Test]
        public void ALoneSurrogateInAQueryIsAnArgumentErrorSayingWhere()
        {
            foreach (string q in new[] { "PID=ABC\ud800", "PID=ABC\udc00&N=1" })
            {
                var e = Assert.Throws<ArgumentException>(() => Drelo.Encode(q, Fixtures.Mode1()));
                StringAssert.Contains("lone surrogate at index 7", e.Message);
            }
        }

        // HttpUtility.ParseQueryString: what ASP.NET's Request.QueryString holds.
        [Test]
        public void EveryModeOpensFromTheParametersHttpUtilityParses()
        {
            string query = "PID=ABC1234&N=12&NOTE=a b+c&CUR=\u20ac";
            foreach (int mode in new[] { 0, 1, 3 })
            {
                string token = Drelo.Encode(query, new EncodeOptions { KeyDir = Fixtures.Keys, Mode = mode });
                NameValueCollection parsed = HttpUtility.ParseQueryString("utm_source=x&" + token);
                var o = Fixtures.Open(mode);
                string expected = Drelo.Decode(token, o).Query;
                if (mode == 3)
                {
                    // A mode 3 token is all its parameters: added ones change it.
                    parsed.Remove("utm_source");
                }
                Assert.AreEqual(expected, Drelo.DecodeParams(parsed, o).Query, "mode " + mode);
                var pairs = parsed.AllKeys.SelectMany(k => parsed.GetValues(k).Select(v => new KeyValuePair<string, string>(k, v)));
                Assert.AreEqual(expected, Drelo.DecodeParams(pairs, o).Query);
            }
        }

        [Test]
        public void ARepeatedTokenParameterIsAnInvalidToken()
        {
            string token = Drelo.Encode(Fixtures.Query, Fixtures.Mode1());
            foreach (string twice in new[] { token + "&PID=ABC1234", token + "&CRYPTO=1", token + "&DATA=AAAA" })
                Assert.AreEqual("duplicate", Assert.Throws<InvalidTokenException>(
                    () => Drelo.DecodeParams(HttpUtility.ParseQueryString(twice), Fixtures.Open())).Reason);
        }

        [Test]
        public void TheFirstDirectoryThatOpensTheTokenWins()
        {
            string old = Drelo.Encode(Fixtures.Query, new EncodeOptions { KeyDir = Fixtures.PreviousKeys });
            Decoded d = Drelo.Decode(old, new DecodeOptions { KeyDirs = new[] { "/nonexistent", Fixtures.Keys, Fixtures.PreviousKeys } });
            Assert.AreEqual(2, d.KeyIndex);
            Assert.IsNull(d.KeyStage);
            Assert.AreEqual("key missing", Assert.Throws<KeyException>(
                () => Drelo.Decode(old, new DecodeOptions { KeyDirs = new[] { "/nonexistent", Fixtures.Keys } })).Reason);
        }

        [Test]
        public void AKeyRingNamesTheStageThatOpened()
        {
            string ring = Path.Combine(Fixtures.Vectors, "ring");
            string current = Drelo.Encode(Fixtures.Query, new EncodeOptions { KeyRing = ring });
            Decoded d = Drelo.Decode(current, new DecodeOptions { KeyRing = ring });
            Assert.AreEqual("current", d.KeyStage);
            Assert.AreEqual(0, d.KeyIndex);
            Decoded p = Drelo.Decode(Drelo.Encode(Fixtures.Query, Fixtures.Mode1()), new DecodeOptions { KeyRing = ring });
            Assert.AreEqual("previous", p.KeyStage);
            Assert.AreEqual(2, p.KeyIndex);
        }

        [Test]
        public void KeyInfoAndVersions()
        {
            KeyInfo info = Drelo.KeyInfo("ABC", Fixtures.Keys);
            Assert.AreEqual("ABC", info.KeyId);
            Assert.AreEqual(38, info.KeySize);
            Assert.AreEqual("ZEM", info.Id);
            Assert.AreEqual("ABC", info.MarketId);
            Assert.Greater(info.CreationTime.ToUnixTimeSeconds(), 0);
            Assert.AreEqual("1.1", Drelo.LibraryVersion());
            Assert.AreEqual(typeof(Drelo).Assembly.GetName().Version.ToString(3), Drelo.Version());
        }

        [Test]
        public void OptionsAreCopiedWhenSet()
        {
            var dirs = new List<string> { Fixtures.Keys };
            var o = new DecodeOptions { KeyDirs = dirs };
            dirs[0] = "/nonexistent";
            Assert.AreEqual(Fixtures.Query, Drelo.Decode(Fixtures.TokenMode1, o).Query);
        }
    }
}
