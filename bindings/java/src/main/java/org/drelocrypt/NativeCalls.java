package org.drelocrypt;

import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;

/**
 * The native methods (src/main/native/token_calls.c, registered when the
 * library loads).  Each returns its result text, or after a failure the
 * library's message, and writes the outcome into {@code status} (encode
 * and decode of a String: into their thread's {@link CallSpace}); none
 * throws but for memory.  A message asked for as a String comes as a
 * String, a result text as its UTF-8 bytes ({@link #text}).
 */
final class NativeCalls {
    static final int KIND = 0, CODE = 1, REASON = 2, KEY_DIR = 3, EXPIRED_AT = 4, EXPIRES_AT = 5,
            INTEGRITY = 6, KEY_STAGE = 7, MODE = 8, OUT_AT = 9, OUT_LEN = 10, SLOTS = 11;

    // The kinds of outcome (dreloToken.h).
    static final int OK = 0, INVALID_TOKEN = 1, EXPIRED = 2, KEY = 3, ARGUMENT = 4, NOMEM = 5;
    static final int REASON_KEY_INVALID = 62;

    static {
        NativeLoader.load();
    }

    private NativeCalls() {}

    /**
     * The String calls work in the call space at {@code space} ({@code
     * spaceSize} bytes): the n bytes of Ascii.bytes(query) are read there
     * (latin1 null) or from latin1 (too long for the space), in place of
     * the String when they are ASCII.  They answer null when the result
     * text is in the space, its bytes when it did not fit, the message
     * after a failure.
     */
    static native Object encode(String query, byte[] latin1, int n, long space, int spaceSize, int mode,
            long keyDir, long keyRing, boolean hasLifetime, long lifetime, long now, boolean integrity);

    static native byte[] encodeBytes(byte[] query, int n, int mode, long keyDir, long keyRing,
            boolean hasLifetime, long lifetime, long now, boolean integrity, long[] status);

    static native Object decode(String token, byte[] latin1, int n, long space, int spaceSize, long keyDirs,
            int keyDirCount, long keyRing, int modes, boolean requireExpiry, long leeway,
            boolean hasMaxLifetime, long maxLifetime, boolean requireIntegrity, long now);

    static native byte[] decodeBytes(byte[] token, int n, long keyDirs, int keyDirCount,
            long keyRing, int modes, boolean requireExpiry, long leeway,
            boolean hasMaxLifetime, long maxLifetime, boolean requireIntegrity, long now,
            long[] status);

    static native Object decodeParams(String joined, int[] lengths, long keyDirs,
            int keyDirCount, long keyRing, int modes, boolean requireExpiry, long leeway,
            boolean hasMaxLifetime, long maxLifetime, boolean requireIntegrity, long now,
            long[] status);

    static native byte[] keyInfo(byte[] keyDir, byte[] keyId, long[] numbers, long[] status);

    /** A NameList's native block (0 when memory ran out); freeNames frees it. */
    static native long names(byte[] packed, int count);

    static native void freeNames(long block);

    /** The address of a direct buffer (a CallSpace's). */
    static native long address(ByteBuffer buffer);

    static native String version();

    /**
     * A text a native method gave: a String (a message), or UTF-8 bytes
     * decoded as Java decodes them (an ASCII text it finds at once and only
     * copies).
     */
    static String text(Object answer) {
        if (answer instanceof String) return (String) answer;
        return new String((byte[]) answer, StandardCharsets.UTF_8);
    }

    static native String reasonName(int reason);

    static native String kindName(int kind);

    static native String stageName(int stage);
}
