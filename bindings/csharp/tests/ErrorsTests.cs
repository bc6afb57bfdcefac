// Which exception each kind of failure gives, with what code, reason and message.
using System;
using System.Collections.Generic;
using System.IO;
using NUnit.Framework;

namespace DreloCrypt.Tests
{
    [TestFixture]
    public class ErrorsTests
    {
        private static string Flip(string t, int at)
        {
            return t.Substring(0, at) + (t[at] == 'A' ? 'B' : 'A') + t.Substring(at + 1);
        }

        public static IEnumerable<TestCaseData> InvalidTokens()
        {
            string t = Fixtures.TokenMode1;
            yield return new TestCaseData(Flip(t, t.Length - 3), Fixtures.Open()).SetName("padding or checksum");
            yield return new TestCaseData(Fixtures.TokenMode0, Fixtures.Open()).SetName("mode not accepted");
            yield return new TestCaseData(t, new DecodeOptions()).SetName("needs key");
            yield return new TestCaseData(t, new DecodeOptions { KeyDir = Fixtures.Keys, RequireIntegrity = true }).SetName("no tag");
            yield return new TestCaseData(t, new DecodeOptions { KeyDir = Fixtures.Keys, RequireExpiry = true }).SetName("no EXP");
            yield return new TestCaseData(t + "\0", Fixtures.Open()).SetName("NUL");
            yield return new TestCaseData(t + "\ud800", Fixtures.Open()).SetName("lone surrogate");
            yield return new TestCaseData(t.Replace("ABC1234", "ABC9999"), Fixtures.Open()).SetName("PID changed");
            yield return new TestCaseData("hello", Fixtures.Open()).SetName("not a token");
        }

        [TestCaseSource("InvalidTokens")]
        public void ATokenThatMustNotBeTrustedIsAnInvalidToken(string token, DecodeOptions o)
        {
            var e = Assert.Throws<InvalidTokenException>(() => Drelo.Decode(token, o));
            Assert.AreEqual("invalid token", e.Message);
            Assert.IsNotNullOrEmpty(e.Reason);
            Assert.AreNotEqual("unknown", e.Reason);
        }

        [Test]
        public void AnExpiredTokenSaysWhenItExpired()
        {
            var enc = Fixtures.Mode1();
            enc.Lifetime = TimeSpan.FromMinutes(10);
            enc.Now = Fixtures.At(1767225600);
            string token = Drelo.Encode(Fixtures.Query, enc);
            var open = Fixtures.Open();
            open.Now = Fixtures.At(1767226200);
            Decoded d = Drelo.Decode(token, open);
            Assert.AreEqual(Fixtures.Query + "&EXP=1767226200", d.Query);
            Assert.AreEqual(Fixtures.At(1767226200), d.ExpiresAt);
            Assert.AreEqual("verified", d.Integrity);
            open.Now = Fixtures.At(1767226201);
            var e = Assert.Throws<ExpiredTokenException>(() => Drelo.Decode(token, open));
            Assert.AreEqual(Fixtures.At(1767226200), e.ExpiredAt);
            Assert.AreEqual("expired", e.Reason);
            open.Leeway = TimeSpan.FromSeconds(30);
            Drelo.Decode(token, open);
        }

        [Test]
        public void KeyFailuresAreKeyExceptions()
        {
            string dir = Path.Combine(Path.GetTempPath(), "drelo-cs-" + Guid.NewGuid());
            Directory.CreateDirectory(dir);
            try
            {
                var missing = Assert.Throws<KeyException>(() => Drelo.Encode(Fixtures.Query, new EncodeOptions { KeyDir = dir }));
                Assert.AreEqual("key missing", missing.Reason);
                Assert.AreEqual(-2, missing.Code);
                File.WriteAllBytes(Path.Combine(dir, "ABC.des"), new byte[38]);
                var invalid = Assert.Throws<KeyException>(() => Drelo.KeyInfo("ABC", dir));
                Assert.AreEqual("key invalid", invalid.Reason);
                Assert.AreEqual(38, invalid.KeyInfo.KeySize);
            }
            finally
            {
                Directory.Delete(dir, true);
            }
        }

        public static IEnumerable<TestCaseData> RefusedArguments()
        {
            yield return new TestCaseData("no pid", (Action)(() => Drelo.Encode("N=12", Fixtures.Mode1())));
            yield return new TestCaseData("mode reserved", (Action)(() => Drelo.Encode(Fixtures.Query, new EncodeOptions { KeyDir = Fixtures.Keys, Mode = 2 })));
            yield return new TestCaseData("no key dir", (Action)(() => Drelo.Encode(Fixtures.Query)));
            yield return new TestCaseData("lifetime mode", (Action)(() => Drelo.Encode(Fixtures.Query,
                new EncodeOptions { KeyDir = Fixtures.Keys, Mode = 3, Lifetime = TimeSpan.FromSeconds(60) })));
            yield return new TestCaseData("lifetime range", (Action)(() => Drelo.Encode(Fixtures.Query,
                new EncodeOptions { KeyDir = Fixtures.Keys, Lifetime = TimeSpan.FromSeconds(-1) })));
            yield return new TestCaseData("nul byte", (Action)(() => Drelo.Encode(Fixtures.Query + "\0", Fixtures.Mode1())));
            yield return new TestCaseData("bad option", (Action)(() => Drelo.Decode(Fixtures.TokenMode1,
                new DecodeOptions { KeyDir = Fixtures.Keys, Leeway = TimeSpan.FromSeconds(-5) })));
            yield return new TestCaseData("bad option", (Action)(() => Drelo.Decode(Fixtures.TokenMode1, Fixtures.Open(1, 9))));
            yield return new TestCaseData("key dirs and ring", (Action)(() => Drelo.Decode(Fixtures.TokenMode1,
                new DecodeOptions { KeyDir = Fixtures.Keys, KeyRing = Path.Combine(Fixtures.Vectors, "ring") })));
        }

        [TestCaseSource("RefusedArguments")]
        public void ArgumentsTheLibraryRefusesAreArgumentExceptionsNamingTheCause(string reason, Action call)
        {
            var e = Assert.Throws<DreloArgumentException>(() => call());
            Assert.AreEqual(reason, e.Reason);
            Assert.IsInstanceOf<ArgumentException>(e);
        }

        [Test]
        public void NullsAreArgumentNullExceptions()
        {
            Assert.AreEqual("query", Assert.Throws<ArgumentNullException>(() => Drelo.Encode((string)null)).ParamName);
            Assert.AreEqual("token", Assert.Throws<ArgumentNullException>(() => Drelo.Decode((byte[])null)).ParamName);
            Assert.Throws<ArgumentNullException>(() => Drelo.DecodeParams((System.Collections.Specialized.NameValueCollection)null));
            Assert.Throws<ArgumentNullException>(() => Drelo.DecodeParams(new[] { new KeyValuePair<string, string>("PID", null) }));
            Assert.Throws<ArgumentNullException>(() => Drelo.KeyInfo(null, Fixtures.Keys));
            Assert.Throws<ArgumentNullException>(() => new DecodeOptions { KeyDirs = new string[] { null } });
        }

        [Test]
        public void OptionsTheBindingCannotPassAreRefusedWhenSet()
        {
            Assert.Throws<ArgumentException>(() => new DecodeOptions { Leeway = TimeSpan.FromMilliseconds(1500) });
            Assert.Throws<ArgumentException>(() => new DecodeOptions { Modes = new int[0] });
            Assert.Throws<ArgumentException>(() => new EncodeOptions { KeyDir = "a\0b" });
            Assert.Throws<ArgumentException>(() => Drelo.KeyInfo("AB\udc00", Fixtures.Keys));
            foreach (int m in new[] { -1, 4, 31, int.MaxValue })
                Assert.AreEqual("bad option", Assert.Throws<DreloArgumentException>(() => Drelo.Decode(Fixtures.TokenMode1, Fixtures.Open(m))).Reason);
        }
    }
}
