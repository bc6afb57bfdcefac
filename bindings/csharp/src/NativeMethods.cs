// The C interface of libdrelotoken (dreloToken.h), declared for P/Invoke.
// Texts cross as byte pointers with their lengths: nothing is marshalled,
// so a call allocates nothing of its own.  A size_t is a void*: as wide as
// a pointer on every platform, and its conversions are single instructions
// (UIntPtr's operators are calls on Mono).
using System;
using System.Runtime.InteropServices;
using System.Security;

namespace DreloCrypt
{
    [StructLayout(LayoutKind.Sequential)]
    internal unsafe struct NativeError
    {
        public int Kind;
        public int Code;
        public int Reason;
        public int KeyDir;
        public long ExpiredAt;
        public fixed byte Message[160];
        public long ExpiresAt;
        public int Integrity;
        public int KeyStage;
    }

    [StructLayout(LayoutKind.Sequential)]
    internal unsafe struct NativeEncodeOptions
    {
        public void* Size;
        public int Mode;
        public byte* KeyDir;
        public byte* KeyRing;
        public int HasLifetime;
        public long Lifetime;
        public long Now;
        public int Integrity;
    }

    [StructLayout(LayoutKind.Sequential)]
    internal unsafe struct NativeDecodeOptions
    {
        public void* Size;
        public byte** KeyDirs;
        public void* KeyDirCount;
        public byte* KeyRing;
        public uint Modes;
        public int RequireExpiry;
        public long Leeway;
        public int HasMaxLifetime;
        public long MaxLifetime;
        public int RequireIntegrity;
        public long Now;
    }

    [StructLayout(LayoutKind.Sequential)]
    internal unsafe struct NativeParam
    {
        public byte* Name;
        public void* NameLength;
        public byte* Value;
        public void* ValueLength;
    }

    // zemKeyInfo (dreloCrypt.h).  Its time_t is as wide as a pointer on
    // every platform the package carries a library for (the 32-bit DLL is
    // built with a 32-bit time_t).
    [StructLayout(LayoutKind.Sequential)]
    internal unsafe struct NativeKeyInfo
    {
        public fixed byte KeyId[16];
        public int KeySize;
        public fixed byte Id[4];
        public ushort Version;
        public fixed byte MarketId[6];
        public IntPtr CreationTime;
    }

    [SuppressUnmanagedCodeSecurity]
    internal static unsafe class NativeMethods
    {
        // libdrelotoken.so.1 on Linux (DreloCrypt.dll.config maps the name
        // for Mono), drelotoken.dll on Windows.
        private const string Library = "drelotoken";

        // The kinds of outcome.
        internal const int Ok = 0, InvalidToken = 1, Expired = 2, Key = 3, Argument = 4, NoMemory = 5;
        internal const int ReasonBufferTooSmall = 16, ReasonKeyInvalid = 62;

        /// <summary>The output buffer was too small: its length now says what is needed.</summary>
        internal static bool TooSmall(NativeError* err)
        {
            return err->Kind == Argument && err->Reason == ReasonBufferTooSmall;
        }

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int drelo_encode(NativeEncodeOptions* o, byte* query, void* len,
            byte* token, void** tokenLen, NativeError* err);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void* drelo_encode_bound(NativeEncodeOptions* o, byte* query, void* len);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int drelo_decode(NativeDecodeOptions* o, byte* token, void* len,
            byte* query, void** queryLen, int* mode, NativeError* err);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void* drelo_decode_bound(void* tokenLen);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int drelo_decode_params(NativeDecodeOptions* o, NativeParam* parameters,
            void* count, byte* query, void** queryLen, int* mode, NativeError* err);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void* drelo_decode_params_bound(NativeParam* parameters, void* count);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int drelo_key_info(byte* keyDir, byte* keyId, NativeKeyInfo* info, NativeError* err);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern IntPtr drelo_version();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern IntPtr drelo_reason_name(int reason);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern IntPtr drelo_key_stage_name(int stage);
    }
}
