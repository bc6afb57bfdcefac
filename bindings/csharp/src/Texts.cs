// Strings as the library's UTF-8 texts, key directories as file names,
// and the wiping of every buffer that held a text.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using System.Text;

namespace DreloCrypt
{
    internal static unsafe class Texts
    {
        internal static readonly Encoding Utf8 = new UTF8Encoding(false, false);

        /// <summary>Writes the UTF-8 form of s to buffer (room for 3 bytes a
        /// char) and returns its length.  A lone surrogate cannot be part of a
        /// query string: it throws, naming what.</summary>
        internal static int Query(string s, byte* buffer, string what)
        {
            int n = Ascii(s, buffer);
            if (n >= 0) return n;
            n = Strict(s, buffer);
            if (n >= 0) return n;
            n = Utf8Of(s, buffer, false);
            if (n < 0)
                throw new ArgumentException(what + " is not a UTF-16 text: a lone surrogate at index " + ~n, what);
            return n;
        }

        private const ulong NonAsciiChars = 0xFF80FF80FF80FF80, Low16Of32 = 0x0000FFFF0000FFFF;

        // The bytes of s when every char of it is ASCII (its UTF-8 form),
        // four chars read as one word; -1 when one is not, after writing
        // s.Length bytes that the UTF-8 form then writes over.
        private static int Ascii(string s, byte* o)
        {
            if (!BitConverter.IsLittleEndian) return -1;
            ulong seen = 0;
            fixed (char* start = s)
            {
                char* c = start, end = start + s.Length;
                for (; end - c >= 16; c += 16, o += 16)
                {
                    ulong a = *(ulong*)c, b = *(ulong*)(c + 4), d = *(ulong*)(c + 8), e = *(ulong*)(c + 12);
                    seen |= a | b | d | e;
                    // Each char's low byte next to the one before it.
                    a = (a | (a >> 8)) & Low16Of32;
                    b = (b | (b >> 8)) & Low16Of32;
                    d = (d | (d >> 8)) & Low16Of32;
                    e = (e | (e >> 8)) & Low16Of32;
                    *(ulong*)o = (uint)(a | (a >> 16)) | ((ulong)(b | (b >> 16)) << 32);
                    *(ulong*)(o + 8) = (uint)(d | (d >> 16)) | ((ulong)(e | (e >> 16)) << 32);
                }
                for (; end - c >= 4; c += 4, o += 4)
                {
                    ulong a = *(ulong*)c;
                    seen |= a;
                    a = (a | (a >> 8)) & Low16Of32;
                    *(uint*)o = (uint)(a | (a >> 16));
                }
                for (; c < end; c++, o++)
                {
                    seen |= *c;
                    *o = (byte)*c;
                }
            }
            return (seen & NonAsciiChars) == 0 ? s.Length : -1;
        }

        // The framework's encoder, which is faster than a loop of ours; it
        // throws for a lone surrogate, after which -1 says to take the loop.
        private static readonly Encoding StrictUtf8 = new UTF8Encoding(false, true);

        private static int Strict(string s, byte* buffer)
        {
            if (s.Length == 0) return 0;
            try
            {
                fixed (char* c = s)
                    return StrictUtf8.GetBytes(c, s.Length, buffer, (int)Math.Min(3L * s.Length, int.MaxValue));
            }
            catch (EncoderFallbackException)
            {
                return -1;
            }
        }

        /// <summary>As Query; a lone surrogate cannot be part of a token
        /// either: it becomes a NUL byte, which makes the token invalid.</summary>
        internal static int Token(string s, byte* buffer)
        {
            int n = Ascii(s, buffer);
            if (n >= 0) return n;
            n = Strict(s, buffer);
            return n >= 0 ? n : Utf8Of(s, buffer, true);
        }

        // The UTF-8 form of s; for a refused lone surrogate at index i, ~i.
        private static int Utf8Of(string s, byte* o, bool loneAsNul)
        {
            int n = s.Length, at = 0;
            fixed (char* c = s)
            {
                for (int i = 0; i < n; i++)
                {
                    uint u = c[i];
                    if (u < 0x80)
                    {
                        o[at++] = (byte)u;
                    }
                    else if (u < 0x800)
                    {
                        o[at++] = (byte)(0xC0 | (u >> 6));
                        o[at++] = (byte)(0x80 | (u & 0x3F));
                    }
                    else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && c[i + 1] >= 0xDC00 && c[i + 1] <= 0xDFFF)
                    {
                        uint cp = 0x10000 + ((u - 0xD800) << 10) + (c[i + 1] - 0xDC00u);
                        o[at++] = (byte)(0xF0 | (cp >> 18));
                        o[at++] = (byte)(0x80 | ((cp >> 12) & 0x3F));
                        o[at++] = (byte)(0x80 | ((cp >> 6) & 0x3F));
                        o[at++] = (byte)(0x80 | (cp & 0x3F));
                        i++;
                    }
                    else if (u >= 0xD800 && u <= 0xDFFF)
                    {
                        if (!loneAsNul) return ~i;
                        o[at++] = 0;
                    }
                    else
                    {
                        o[at++] = (byte)(0xE0 | (u >> 12));
                        o[at++] = (byte)(0x80 | ((u >> 6) & 0x3F));
                        o[at++] = (byte)(0x80 | (u & 0x3F));
                    }
                }
            }
            return at;
        }

        /// <summary>The string of len bytes of UTF-8 (ill-formed sequences as U+FFFD).</summary>
        internal static string String(byte* text, int len)
        {
            if (len == 0) return "";
            // An ASCII text (every token, most query strings) is widened
            // into a new string in place; the copy of any other is wiped and
            // the framework's decoder makes the string.
            string s = new string('\0', len);
            fixed (char* c = s)
            {
                if (Widened(text, len, c)) return s;
                Wipe((byte*)c, 2L * len);
            }
            return Utf8.GetString(text, len);
        }

        private const ulong NonAsciiBytes = 0x8080808080808080, Low8Of16 = 0x00FF00FF00FF00FF;

        // Writes the len bytes at b to c as chars, sixteen a turn; whether all
        // of them were ASCII.
        private static bool Widened(byte* b, int len, char* c)
        {
            if (!BitConverter.IsLittleEndian) return false;
            ulong seen = 0;
            byte* end = b + len;
            for (; end - b >= 16; b += 16, c += 16)
            {
                ulong x = *(ulong*)b, y = *(ulong*)(b + 8);
                seen |= x | y;
                // Four bytes a word, each in a 16-bit lane of its own.
                ulong v = (uint)x, w = x >> 32;
                v = (v | (v << 16)) & Low16Of32;
                w = (w | (w << 16)) & Low16Of32;
                *(ulong*)c = (v | (v << 8)) & Low8Of16;
                *(ulong*)(c + 4) = (w | (w << 8)) & Low8Of16;
                v = (uint)y;
                w = y >> 32;
                v = (v | (v << 16)) & Low16Of32;
                w = (w | (w << 16)) & Low16Of32;
                *(ulong*)(c + 8) = (v | (v << 8)) & Low8Of16;
                *(ulong*)(c + 12) = (w | (w << 8)) & Low8Of16;
            }
            for (; end - b >= 4; b += 4, c += 4)
            {
                uint x = *(uint*)b;
                seen |= x;
                ulong v = x;
                v = (v | (v << 16)) & Low16Of32;
                *(ulong*)c = (v | (v << 8)) & Low8Of16;
            }
            for (; b < end; b++, c++)
            {
                seen |= *b;
                *c = (char)*b;
            }
            return (seen & NonAsciiBytes) == 0;
        }

        internal static byte[] Bytes(byte* text, int len)
        {
            var a = new byte[len];
            Marshal.Copy((IntPtr)text, a, 0, len);
            return a;
        }

        /// <summary>Zeroes n bytes; not inlined, so that the writes stay.
        /// Eight words a turn: Mono's JIT makes a slow loop of one.</summary>
        [MethodImpl(MethodImplOptions.NoInlining)]
        internal static void Wipe(byte* p, long n)
        {
            byte* end = p + n;
            ulong* w = (ulong*)p;
            for (ulong* last = (ulong*)(end - 64); w <= last; w += 8)
            {
                w[0] = 0;
                w[1] = 0;
                w[2] = 0;
                w[3] = 0;
                w[4] = 0;
                w[5] = 0;
                w[6] = 0;
                w[7] = 0;
            }
            if (end - (byte*)w >= 32)
            {
                w[0] = 0;
                w[1] = 0;
                w[2] = 0;
                w[3] = 0;
                w += 4;
            }
            for (; end - (byte*)w >= 8; w++) *w = 0;
            for (p = (byte*)w; p < end; p++) *p = 0;
        }
    }

    internal static class FileNames
    {
        /// <summary>The NUL-terminated UTF-8 name of a directory; null for null.</summary>
        internal static byte[] Directory(string dir, string what)
        {
            if (dir == null) return null;
            return Terminated(dir, what);
        }

        internal static byte[] Terminated(string name, string what)
        {
            if (name.IndexOf('\0') >= 0) throw new ArgumentException(what + " holds a NUL character", what);
            byte[] bytes;
            try
            {
                bytes = new UTF8Encoding(false, true).GetBytes(name);
            }
            catch (EncoderFallbackException)
            {
                throw new ArgumentException(what + " is not a UTF-16 text: it holds a lone surrogate", what);
            }
            Array.Resize(ref bytes, bytes.Length + 1);
            return bytes;
        }
    }
}
