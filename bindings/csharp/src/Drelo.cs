// Query strings carried inside URLs as checked, optionally enciphered
// tokens, through the dreloCrypt token library (libdrelotoken).
using System;
using System.Collections.Generic;
using System.Collections.Specialized;
using System.Runtime.InteropServices;

namespace DreloCrypt
{
    /// <summary>The token calls.  A sending application turns a query string
    /// that carries a partner id PID into a token with Encode; the receiving
    /// application opens it with Decode (the raw query string) or
    /// DecodeParams (the parameters a framework parsed), which check it and
    /// give the query string back.  Every token byte comes from the library;
    /// this class converts arguments and turns failures into exceptions:
    /// <see cref="InvalidTokenException"/> (and its subclass
    /// <see cref="ExpiredTokenException"/>), <see cref="KeyException"/>,
    /// <see cref="ArgumentException"/> and <see cref="ArgumentNullException"/>
    /// for the caller's arguments, <see cref="OutOfMemoryException"/>.
    /// Strings travel as UTF-8; the byte[] forms carry bytes as they are.
    /// Every method may be called from any number of threads at once.</summary>
    public static unsafe class Drelo
    {
        // ------------------------------------------------------------ encode

        /// <summary>The token of a query string (which must hold PID).</summary>
        public static string Encode(string query, EncodeOptions options = null)
        {
            if (query == null) throw new ArgumentNullException(nameof(query));
            Scratch s = Scratch.Take();
            try
            {
                if (query.Length <= Scratch.TextChars)
                {
                    int len = -1;
                    try
                    {
                        len = Texts.Query(query, s.Text, nameof(query));
                        return (string)EncodeText(s.Text, len, options, true, s, true);
                    }
                    finally
                    {
                        // A refused text may have left bytes anywhere in its room.
                        Texts.Wipe(s.Text, len < 0 ? 3L * query.Length : len);
                    }
                }
                using (var heap = new HeapText((long)query.Length * 3 + 1))
                    return (string)EncodeText(heap.At, Texts.Query(query, heap.At, nameof(query)), options, true, s, false);
            }
            finally
            {
                Scratch.Give(s);
            }
        }

        /// <summary>The token of a query string given as bytes, as bytes.</summary>
        public static byte[] Encode(byte[] query, EncodeOptions options = null)
        {
            if (query == null) throw new ArgumentNullException(nameof(query));
            Scratch s = Scratch.Take();
            try
            {
                fixed (byte* q = query)
                    return (byte[])EncodeText(q, query.Length, options, false, s, true);
            }
            finally
            {
                Scratch.Give(s);
            }
        }

        // The token, written into s.Out when it fits (inOut), else into
        // memory of the size the library asks for; without inOut, into
        // memory of the library's bound.
        private static object EncodeText(byte* query, int len, EncodeOptions options, bool asString, Scratch s, bool inOut)
        {
            var o = options ?? EncodeOptions.Default;
            fixed (byte* dir = o.KeyDirName)
            fixed (byte* ring = o.KeyRingName)
            {
                NativeEncodeOptions* n = s.EncodeOptions;
                n->Size = (void*)sizeof(NativeEncodeOptions);
                n->Mode = o.Mode;
                n->KeyDir = dir;
                n->KeyRing = ring;
                n->HasLifetime = o.Lifetime.HasValue ? 1 : 0;
                n->Lifetime = o.LifetimeSeconds;
                n->Now = o.Lifetime.HasValue ? Seconds.Now(o.Now) : 0;
                n->Integrity = o.Integrity ? 1 : 0;
                NativeError* err = s.Error;
                void* tokenLen;
                if (inOut)
                {
                    tokenLen = (void*)Scratch.OutSize;
                    // After a failure s.Out may hold anything anywhere;
                    // after success the token and its terminator.
                    long written = Scratch.OutSize;
                    try
                    {
                        if (NativeMethods.drelo_encode(n, query, (void*)len, s.Out, &tokenLen, err) == NativeMethods.Ok)
                        {
                            written = (long)tokenLen + 1;
                            return Result(s.Out, (int)tokenLen, asString);
                        }
                        if (!NativeMethods.TooSmall(err)) throw Failure(err);
                    }
                    finally
                    {
                        Texts.Wipe(s.Out, written);
                    }
                }
                else
                {
                    ulong bound = (ulong)NativeMethods.drelo_encode_bound(n, query, (void*)len);
                    tokenLen = (void*)(bound == 0 ? 1 : bound); // 0: too long, which the library then says
                }
                using (var heap = new HeapText((long)tokenLen))
                {
                    tokenLen = (void*)heap.Capacity;
                    if (NativeMethods.drelo_encode(n, query, (void*)len, heap.At, &tokenLen, err) != NativeMethods.Ok)
                        throw Failure(err);
                    return Result(heap.At, (int)tokenLen, asString);
                }
            }
        }

        private static object Result(byte* text, int len, bool asString)
        {
            return asString ? (object)Texts.String(text, len) : Texts.Bytes(text, len);
        }

        // ------------------------------------------------------------ decode

        /// <summary>Opens and checks a token (the raw query string, still escaped).</summary>
        public static Decoded Decode(string token, DecodeOptions options = null)
        {
            if (token == null) throw new ArgumentNullException(nameof(token));
            Scratch s = Scratch.Take();
            try
            {
                if (token.Length <= Scratch.TextChars)
                {
                    int len = -1;
                    try
                    {
                        len = Texts.Token(token, s.Text);
                        return DecodeText(s.Text, len, options, true, s, true);
                    }
                    finally
                    {
                        Texts.Wipe(s.Text, len < 0 ? 3L * token.Length : len);
                    }
                }
                using (var heap = new HeapText((long)token.Length * 3 + 1))
                    return DecodeText(heap.At, Texts.Token(token, heap.At), options, true, s, false);
            }
            finally
            {
                Scratch.Give(s);
            }
        }

        /// <summary>Opens and checks a token given as bytes.</summary>
        public static Decoded Decode(byte[] token, DecodeOptions options = null)
        {
            if (token == null) throw new ArgumentNullException(nameof(token));
            Scratch s = Scratch.Take();
            try
            {
                fixed (byte* t = token)
                    return DecodeText(t, token.Length, options, false, s, true);
            }
            finally
            {
                Scratch.Give(s);
            }
        }

        // The opened text, written as EncodeText writes the token.
        private static Decoded DecodeText(byte* token, int len, DecodeOptions options, bool asString, Scratch s, bool inOut)
        {
            var o = options ?? DecodeOptions.Default;
            KeyDirBlock dirs = o.KeyDirBlock;
            fixed (byte* ring = o.KeyRingName)
            {
                NativeDecodeOptions* n = s.DecodeOptions;
                Native(o, dirs, ring, n);
                NativeError* err = s.Error;
                int mode = -1;
                void* cap;
                try
                {
                    if (inOut)
                    {
                        cap = (void*)Scratch.OutSize;
                        // After a failure s.Out may hold anything anywhere;
                        // after success the query string and its terminator.
                        long written = Scratch.OutSize;
                        try
                        {
                            int kind = NativeMethods.drelo_decode(n, token, (void*)len, s.Out, &cap, &mode, err);
                            if (kind == NativeMethods.Ok) written = (long)cap + 1;
                            if (kind == NativeMethods.Ok || !NativeMethods.TooSmall(err))
                                return Opened(kind, s.Out, (int)cap, asString, err, mode);
                        }
                        finally
                        {
                            Texts.Wipe(s.Out, written);
                        }
                    }
                    else
                    {
                        ulong bound = (ulong)NativeMethods.drelo_decode_bound((void*)len);
                        cap = (void*)(bound == 0 ? 1 : bound); // 0: too long, which the library then says
                    }
                    using (var heap = new HeapText((long)cap))
                    {
                        cap = (void*)heap.Capacity;
                        return Opened(NativeMethods.drelo_decode(n, token, (void*)len, heap.At, &cap, &mode, err),
                            heap.At, (int)cap, asString, err, mode);
                    }
                }
                finally
                {
                    GC.KeepAlive(dirs);
                }
            }
        }

        private static void Native(DecodeOptions o, KeyDirBlock dirs, byte* ring, NativeDecodeOptions* n)
        {
            n->Size = (void*)sizeof(NativeDecodeOptions);
            n->KeyDirs = dirs == null ? null : (byte**)dirs.At;
            n->KeyDirCount = (void*)(dirs == null ? 0 : dirs.Count);
            n->KeyRing = ring;
            n->Modes = o.ModeMask;
            n->RequireExpiry = o.RequireExpiry ? 1 : 0;
            n->Leeway = o.LeewaySeconds;
            n->HasMaxLifetime = o.MaxLifetime.HasValue ? 1 : 0;
            n->MaxLifetime = o.MaxLifetimeSeconds;
            n->RequireIntegrity = o.RequireIntegrity ? 1 : 0;
            n->Now = Seconds.Now(o.Now);
        }

        private static Decoded Opened(int kind, byte* query, int len, bool asString, NativeError* err, int mode)
        {
            if (kind != NativeMethods.Ok) throw Failure(err);
            return new Decoded(asString ? Texts.String(query, len) : null, asString ? null : Texts.Bytes(query, len),
                mode, err->ExpiresAt, err->Integrity, err->KeyDir, StageName(err->KeyStage));
        }

        // ------------------------------------------------------------ decodeParams

        /// <summary>Opens the token whose parameters a framework parsed
        /// (Request.QueryString, HttpUtility.ParseQueryString): every value of
        /// every name, names in the collection's order.  The token is rebuilt
        /// as the encoder wrote it; for a mode 0 or 1 token only PID, CRYPTO
        /// and DATA count, so parameters added around it do not matter.  PID,
        /// CRYPTO or DATA twice is an invalid token.</summary>
        public static Decoded DecodeParams(NameValueCollection parameters, DecodeOptions options = null)
        {
            if (parameters == null) throw new ArgumentNullException(nameof(parameters));
            var pairs = new List<KeyValuePair<string, string>>(parameters.Count + 2);
            for (int i = 0; i < parameters.Count; i++)
            {
                // A name-less part ("?x") has a null key; such a part is no token parameter.
                string name = parameters.GetKey(i) ?? "";
                string[] values = parameters.GetValues(i);
                if (values == null) continue;
                foreach (string v in values) pairs.Add(new KeyValuePair<string, string>(name, v ?? ""));
            }
            return DecodeParams(pairs, options);
        }

        /// <summary>Opens the token of parameters given as ordered name-value
        /// pairs (ASP.NET Core's Request.Query flattened).</summary>
        public static Decoded DecodeParams(IEnumerable<KeyValuePair<string, string>> parameters, DecodeOptions options = null)
        {
            if (parameters == null) throw new ArgumentNullException(nameof(parameters));
            var list = parameters as IList<KeyValuePair<string, string>> ?? new List<KeyValuePair<string, string>>(parameters);
            long size = 1;
            foreach (var p in list)
            {
                if (p.Key == null) throw new ArgumentNullException(nameof(parameters), "a parameter name is null");
                if (p.Value == null) throw new ArgumentNullException(nameof(parameters), "the value of " + p.Key + " is null");
                size += 3L * (p.Key.Length + p.Value.Length);
            }
            var o = options ?? DecodeOptions.Default;
            KeyDirBlock dirs = o.KeyDirBlock;
            using (var texts = new HeapText(size))
            using (var paramBlock = new HeapText((long)(list.Count + 1) * sizeof(NativeParam)))
            fixed (byte* ring = o.KeyRingName)
            {
                var ps = (NativeParam*)paramBlock.At;
                int at = 0;
                for (int i = 0; i < list.Count; i++)
                {
                    ps[i].Name = texts.At + at;
                    int nameLen = Texts.Token(list[i].Key, texts.At + at);
                    ps[i].NameLength = (void*)nameLen;
                    at += nameLen;
                    ps[i].Value = texts.At + at;
                    int valueLen = Texts.Token(list[i].Value, texts.At + at);
                    ps[i].ValueLength = (void*)valueLen;
                    at += valueLen;
                }
                NativeDecodeOptions n;
                Native(o, dirs, ring, &n);
                NativeError err;
                int mode = -1;
                ulong bound = (ulong)NativeMethods.drelo_decode_params_bound(ps, (void*)list.Count);
                if (bound == 0) bound = 1; // too long: the library says so
                using (var query = new HeapText((long)bound))
                {
                    void* cap = (void*)query.Capacity;
                    Decoded d = Opened(NativeMethods.drelo_decode_params(&n, ps, (void*)list.Count, query.At, &cap, &mode, &err),
                        query.At, (int)cap, true, &err, mode);
                    GC.KeepAlive(dirs);
                    return d;
                }
            }
        }

        // ------------------------------------------------------------ keys, versions

        /// <summary>The descriptive fields of the key record
        /// &lt;keyDir&gt;/&lt;keyId&gt;.des.  A record that fails the validity
        /// rule gives a <see cref="KeyException"/> whose KeyInfo holds them.</summary>
        public static KeyInfo KeyInfo(string keyId, string keyDir)
        {
            if (keyId == null) throw new ArgumentNullException(nameof(keyId));
            if (keyDir == null) throw new ArgumentNullException(nameof(keyDir));
            byte[] id = FileNames.Terminated(keyId, nameof(keyId));
            byte[] dir = FileNames.Terminated(keyDir, nameof(keyDir));
            NativeKeyInfo info;
            NativeError err;
            int kind;
            fixed (byte* i = id)
            fixed (byte* d = dir)
                kind = NativeMethods.drelo_key_info(d, i, &info, &err);
            KeyInfo result = null;
            if (kind == NativeMethods.Ok || err.Reason == NativeMethods.ReasonKeyInvalid)
            {
                result = new KeyInfo(Field(info.KeyId, 16), info.KeySize, Field(info.Id, 4), info.Version,
                    Field(info.MarketId, 6), DateTimeOffset.FromUnixTimeSeconds((long)info.CreationTime));
            }
            if (kind == NativeMethods.Ok) return result;
            if (kind == NativeMethods.Key)
                throw new KeyException(Message(&err), err.Code, ReasonName(err.Reason), result);
            throw Failure(&err);
        }

        private static string Field(byte* text, int size)
        {
            int n = 0;
            while (n < size && text[n] != 0) n++;
            return Texts.Utf8.GetString(text, n);
        }

        /// <summary>The version text of libdreloCrypt, the library the token
        /// library is built from ("1.1", what zemGetLibVersion gives; recorded
        /// when this assembly was built, since libdrelotoken does not export it).</summary>
        public static string LibraryVersion()
        {
            return BuildInfo.SeedLibraryVersion;
        }

        /// <summary>The version of the token library, the dreloCrypt release ("1.2.0").</summary>
        public static string Version()
        {
            return Marshal.PtrToStringAnsi(NativeMethods.drelo_version());
        }

        // ------------------------------------------------------------ failures

        private static string Message(NativeError* err)
        {
            return Field(err->Message, 160);
        }

        private static string ReasonName(int reason)
        {
            return Marshal.PtrToStringAnsi(NativeMethods.drelo_reason_name(reason));
        }

        // The names of the three ring stages, read once.
        private static readonly string[] Stages =
        {
            null, Marshal.PtrToStringAnsi(NativeMethods.drelo_key_stage_name(1)),
            Marshal.PtrToStringAnsi(NativeMethods.drelo_key_stage_name(2)),
            Marshal.PtrToStringAnsi(NativeMethods.drelo_key_stage_name(3)),
        };

        private static string StageName(int stage)
        {
            return stage > 0 && stage < Stages.Length ? Stages[stage] : null;
        }

        private static Exception Failure(NativeError* err)
        {
            string message = Message(err);
            string reason = ReasonName(err->Reason);
            switch (err->Kind)
            {
                case NativeMethods.InvalidToken: return new InvalidTokenException(message, err->Code, reason);
                case NativeMethods.Expired:
                    return new ExpiredTokenException(message, err->Code, reason, DateTimeOffset.FromUnixTimeSeconds(err->ExpiredAt));
                case NativeMethods.Key: return new KeyException(message, err->Code, reason);
                case NativeMethods.Argument: return new DreloArgumentException(message, reason);
                case NativeMethods.NoMemory: return new OutOfMemoryException("dreloCrypt: " + message);
                default: return new DreloException(message, err->Code, reason);
            }
        }
    }

    /// <summary>Memory for a text too long for the stack, from the native
    /// heap (never moved or copied by the collector), wiped when released.</summary>
    internal unsafe struct HeapText : IDisposable
    {
        internal readonly byte* At;
        internal readonly int Capacity;
        private readonly long size;

        internal HeapText(long size)
        {
            if (size < 1) size = 1;
            // Beyond int lengths the library refuses the text anyway; the
            // buffer is then as large as an int can say.
            this.size = size;
            At = (byte*)Marshal.AllocHGlobal((IntPtr)size);
            Capacity = size > int.MaxValue ? int.MaxValue : (int)size;
        }

        public void Dispose()
        {
            Texts.Wipe(At, size);
            Marshal.FreeHGlobal((IntPtr)At);
        }
    }

    /// <summary>The key directories of a decode as the library takes them:
    /// the array of their addresses and the NUL-terminated names, in one
    /// block of native memory made once when the options are set.  A call
    /// holds the block it read, so options changed meanwhile cannot free it
    /// under the call; the finalizer frees it.</summary>
    internal sealed unsafe class KeyDirBlock
    {
        internal readonly IntPtr At;
        internal readonly int Count;

        internal KeyDirBlock(byte[][] names)
        {
            Count = names.Length;
            long size = (long)Count * sizeof(byte*);
            foreach (var n in names) size += n.Length;
            At = Marshal.AllocHGlobal((IntPtr)size);
            byte* text = (byte*)At + Count * sizeof(byte*);
            for (int i = 0; i < Count; i++)
            {
                ((byte**)At)[i] = text;
                Marshal.Copy(names[i], 0, (IntPtr)text, names[i].Length);
                text += names[i].Length;
            }
        }

        ~KeyDirBlock()
        {
            Marshal.FreeHGlobal(At);
        }
    }
}
