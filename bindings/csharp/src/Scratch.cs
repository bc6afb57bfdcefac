// Each thread's native memory for its calls' structs and short texts.
using System;
using System.Runtime.InteropServices;

namespace DreloCrypt
{
    /// <summary>The memory a call uses for its options and error structs
    /// and, on a short text, for the text's UTF-8 form and the library's
    /// result, made once per thread: no stack buffer zeroed at every call
    /// (Mono zeroes stackalloc), no capacity asked of the library first
    /// (its result fits here, or the library says how much it needs).  A
    /// call wipes the texts it wrote before it gives the memory back, so
    /// that its text buffers hold zeros between calls; the finalizer frees
    /// it after its thread ended.</summary>
    internal sealed unsafe class Scratch
    {
        /// <summary>The longest string (in chars) whose UTF-8 form goes in <see cref="Text"/>.</summary>
        internal const int TextChars = 2048;

        /// <summary>The size of <see cref="Text"/>: 3 UTF-8 bytes a char.</summary>
        internal const int TextSize = 3 * TextChars;

        /// <summary>The size of <see cref="Out"/>.</summary>
        internal const int OutSize = 10 * 1024;

        internal readonly byte* Text;
        internal readonly byte* Out;

        // The call's structs, here rather than on the stack, where Mono's
        // JIT zeroes them at every call (the error alone is 200 bytes) with
        // a loop of corlib's.
        internal readonly NativeEncodeOptions* EncodeOptions;
        internal readonly NativeDecodeOptions* DecodeOptions;
        internal readonly NativeError* Error;

        // The thread's memory while no call of it uses it.
        [ThreadStatic] private static Scratch idle;

        private static readonly int Size = TextSize + OutSize + sizeof(NativeEncodeOptions) +
            sizeof(NativeDecodeOptions) + sizeof(NativeError);

        private Scratch()
        {
            Text = (byte*)Marshal.AllocHGlobal(Size);
            Out = Text + TextSize;
            EncodeOptions = (NativeEncodeOptions*)(Out + OutSize);
            DecodeOptions = (NativeDecodeOptions*)(EncodeOptions + 1);
            Error = (NativeError*)(DecodeOptions + 1);
        }

        /// <summary>The calling thread's memory; a call made while another
        /// one of its thread holds it (none does now) gets memory of its own.</summary>
        internal static Scratch Take()
        {
            Scratch s = idle;
            if (s == null) return new Scratch();
            idle = null;
            return s;
        }

        /// <summary>Gives back what Take gave, wiped by the caller.</summary>
        internal static void Give(Scratch s)
        {
            idle = s;
        }

        ~Scratch()
        {
            Texts.Wipe(Text, Size);
            Marshal.FreeHGlobal((IntPtr)Text);
        }
    }
}
