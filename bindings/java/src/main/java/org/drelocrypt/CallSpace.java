package org.drelocrypt;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;

/**
 * One thread's native memory for a String call (encode, decode): the
 * outcome's slots (NativeCalls.KIND ...), then the text Java puts in, then
 * the text the library writes out.  The native side reads and writes it in
 * place, with no JNI call a text; the texts of a call usually fit (a query
 * string of a few kilobytes), and one that does not goes by an array.
 * Every byte of a text is wiped once it has been read: the native side
 * wipes what it was given and what a failed call left, Java the result it
 * takes (and its copy in the scratch array).
 *
 * <p>A call takes its thread's space after every argument is evaluated (a
 * clock may call in again) and reads what it needs before anything else
 * can run on the thread.
 */
final class CallSpace {
    static final int SIZE = 8192;
    /** Where the text put in starts: after the outcome's slots. */
    static final int TEXT_AT = NativeCalls.SLOTS * Long.BYTES;

    private static final byte[] ZEROS = new byte[SIZE];
    private static final ThreadLocal<CallSpace> MINE = ThreadLocal.withInitial(CallSpace::new);

    private final ByteBuffer buffer = ByteBuffer.allocateDirect(SIZE).order(ByteOrder.nativeOrder());
    /** Where a result is copied on its way into a String (a text in the space is shorter). */
    private final byte[] scratch = new byte[SIZE];
    /** The buffer's address, which the native calls take. */
    final long address;

    private CallSpace() {
        address = NativeCalls.address(buffer);
        // 0: a JVM whose native code cannot reach direct buffers (HotSpot always can).
        if (address == 0) throw new InternalError("dreloCrypt: no native access to a direct buffer");
    }

    static CallSpace mine() {
        return MINE.get();
    }

    /**
     * Puts the text in (the native side needs one byte more, for its
     * terminator); false when it does not fit, and nothing is written.
     */
    boolean put(byte[] text) {
        if (text.length >= SIZE - TEXT_AT) return false;
        buffer.put(TEXT_AT, text);
        return true;
    }

    long status(int slot) {
        return buffer.getLong(slot * Long.BYTES);
    }

    /**
     * The result text the native side left in the space (its place and
     * length in the slots OUT_AT and OUT_LEN), decoded from UTF-8 as Java
     * decodes it.  It is copied through this thread's scratch array, and
     * both copies are wiped, whatever happens.
     */
    private String takeText() {
        int at = (int) status(NativeCalls.OUT_AT);
        int n = (int) status(NativeCalls.OUT_LEN);
        try {
            buffer.get(at, scratch, 0, n);
            return new String(scratch, 0, n, StandardCharsets.UTF_8);
        } finally {
            buffer.put(at, ZEROS, 0, n + 1);
            Arrays.fill(scratch, 0, n, (byte) 0);
        }
    }

    /**
     * A String call's result text: in the space (answer null) or the bytes
     * that did not fit.
     */
    String text(Object answer) {
        return answer == null ? takeText() : NativeCalls.text(answer);
    }

    /** The outcome as a status array, for the exception of a failure. */
    long[] statusArray() {
        long[] status = new long[NativeCalls.SLOTS];
        for (int i = 0; i < status.length; i++) status[i] = status(i);
        return status;
    }

    /** Whether every byte of the space past the outcome, and of the scratch array, is zero (for the tests). */
    boolean textsWiped() {
        for (int i = TEXT_AT; i < SIZE; i++) {
            if (buffer.get(i) != 0) return false;
        }
        for (byte b : scratch) {
            if (b != 0) return false;
        }
        return true;
    }
}
