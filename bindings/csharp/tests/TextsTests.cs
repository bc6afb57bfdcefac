// Strings crossing as UTF-8 whatever their length and mix: ASCII texts
// take a path of their own (read and widened a word at a time), any other
// char sends a text to the UTF-8 encoder or decoder, short texts and long
// ones use different memory.
using System;
using System.Collections.Generic;
using System.Linq;
using System.Reflection;
using System.Text;
using NUnit.Framework;

namespace DreloCrypt.Tests
{
    [TestFixture]
    public class TextsTests
    {
        private static readonly EncodeOptions Mode0 = new EncodeOptions { Mode = 0 };
        private static readonly DecodeOptions Open0 = new DecodeOptions { Modes = new[] { 0 } };

        // "PID=ABC1234&N=" and n chars of value: every length up to 40 (the
        // word loops' tails), with a char beyond ASCII first, in the middle
        // or last, or a surrogate pair at the end.
        private static IEnumerable<string> Mixes()
        {
            foreach (string odd in new[] { "", "\u00e9", "\u4e2d", "\ud83d\ude00" })
            {
                for (int n = odd.Length == 0 ? 0 : 1; n <= 40; n++)
                {
                    string ascii = string.Concat(Enumerable.Range(0, n).Select(i => (char)('a' + i % 26)));
                    if (odd.Length == 0)
                    {
                        yield return ascii;
                        continue;
                    }
                    yield return odd + ascii.Substring(1);
                    yield return ascii.Substring(0, n / 2) + odd + ascii.Substring(n / 2 + 1);
                    yield return ascii.Substring(1) + odd;
                }
            }
        }

        [Test]
        public void AStringGivesTheTokenOfItsUtf8Bytes()
        {
            foreach (string value in Mixes())
            {
                string query = "PID=ABC1234&N=" + value;
                byte[] utf8 = Encoding.UTF8.GetBytes(query);
                string token = Drelo.Encode(query, Mode0);
                CollectionAssert.AreEqual(Drelo.Encode(utf8, Mode0), Encoding.ASCII.GetBytes(token), query);
                Decoded d = Drelo.Decode(token, Open0);
                Assert.AreEqual(query, d.Query);
                CollectionAssert.AreEqual(utf8, d.QueryBytes, query);
                Assert.AreEqual(query, Drelo.Decode(Encoding.ASCII.GetBytes(token), Open0).Query);
            }
        }

        // Bytes that are not UTF-8 read as U+FFFD wherever they stand.
        [Test]
        public void IllFormedBytesOpenAsReplacementCharsAnywhere()
        {
            foreach (int n in new[] { 0, 1, 7, 15, 16, 17, 31 })
            {
                string ascii = new string('x', n);
                byte[] query = Encoding.ASCII.GetBytes("PID=ABC1234&N=" + ascii + "?" + ascii);
                query[14 + n] = 0xFF;
                Decoded d = Drelo.Decode(Drelo.Encode(query, Mode0), Open0);
                Assert.AreEqual("PID=ABC1234&N=" + ascii + "\ufffd" + ascii, d.Query, "at " + n);
            }
        }

        // The index a lone surrogate is reported at, and a token holding one,
        // wherever it stands in a text (in or after the first words).
        [Test]
        public void ALoneSurrogateIsFoundWhereverItStands()
        {
            string token = Drelo.Encode("PID=ABC1234&N=" + new string('a', 60), Mode0);
            foreach (int at in new[] { 7, 15, 16, 17, 33, 40 })
            {
                foreach (char lone in new[] { '\ud800', '\udfff' })
                {
                    string q = ("PID=ABC&N=" + new string('b', 40)).Substring(0, at) + lone + "c&M=1";
                    var e = Assert.Throws<ArgumentException>(() => Drelo.Encode(q, Mode0));
                    StringAssert.Contains("lone surrogate at index " + at, e.Message);
                    string t = token.Substring(0, at) + lone + token.Substring(at + 1);
                    Assert.AreEqual("nul in token", Assert.Throws<InvalidTokenException>(() => Drelo.Decode(t, Open0)).Reason);
                }
            }
        }

        // The binding's wipe of a buffer that held a text: exactly the bytes
        // asked for, whatever the length and the alignment.
        private unsafe delegate void WipeCall(byte* p, long n);

        [Test]
        public unsafe void AWipeZeroesItsBytesAndNoOther()
        {
            var wipe = (WipeCall)Delegate.CreateDelegate(typeof(WipeCall), typeof(Drelo).Assembly.GetType("DreloCrypt.Texts")
                .GetMethod("Wipe", BindingFlags.NonPublic | BindingFlags.Static));
            var buffer = new byte[256];
            fixed (byte* b = buffer)
            {
                for (int at = 0; at < 8; at++)
                {
                    for (int n = 0; n <= 140; n++)
                    {
                        for (int i = 0; i < buffer.Length; i++) buffer[i] = 0xA5;
                        wipe(b + at, n);
                        for (int i = 0; i < buffer.Length; i++)
                            Assert.AreEqual(i >= at && i < at + n ? 0 : 0xA5, buffer[i], "byte " + i + " of a wipe of " + n + " at " + at);
                    }
                }
            }
        }

        [Test]
        public void EmptyTextsAreRefusedAsTheLibraryRefusesThem()
        {
            Assert.AreEqual("no pid", Assert.Throws<DreloArgumentException>(() => Drelo.Encode("", Mode0)).Reason);
            Assert.AreEqual("no pid", Assert.Throws<DreloArgumentException>(() => Drelo.Encode(new byte[0], Mode0)).Reason);
            Assert.Throws<InvalidTokenException>(() => Drelo.Decode("", Open0));
            Assert.Throws<InvalidTokenException>(() => Drelo.Decode(new byte[0], Open0));
        }

        // Texts around the length where calls stop using each thread's own
        // memory, and short query strings whose tokens outgrow it.
        [Test]
        public void TextsOfEveryLengthAroundTheLimitOfShortOnesComeBack()
        {
            foreach (int chars in new[] { 2047, 2048, 2049 })
            {
                foreach (char c in new[] { 'a', '\n', '\u00e9', '\u4e2d' })
                {
                    string query = "PID=ABC1234&N=" + new string(c, chars - 14);
                    Assert.AreEqual(chars, query.Length);
                    foreach (int mode in new[] { 0, 1 })
                    {
                        var o = new EncodeOptions { KeyDir = Fixtures.Keys, Mode = mode };
                        string token = Drelo.Encode(query, o);
                        CollectionAssert.AreEqual(Drelo.Encode(Encoding.UTF8.GetBytes(query), o), Encoding.ASCII.GetBytes(token));
                        Assert.AreEqual(query, Drelo.Decode(token, Fixtures.Open(mode)).Query, "mode " + mode);
                        Assert.AreEqual(query, Drelo.Decode(Encoding.ASCII.GetBytes(token), Fixtures.Open(mode)).Query);
                    }
                }
            }
        }
    }
}
