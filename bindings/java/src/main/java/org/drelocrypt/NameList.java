package org.drelocrypt;

import java.lang.ref.Cleaner;

/**
 * Key directory names as the library takes them, in native memory made
 * once when options are set (so that a call copies none of them) and freed
 * when the options that share them are gone.  A call holds the list it
 * passes until the library has returned (reachabilityFence).
 */
final class NameList {
    private static final Cleaner CLEANER = Cleaner.create();
    /** How many blocks are allocated and not yet freed (for the tests). */
    static final java.util.concurrent.atomic.AtomicLong LIVE = new java.util.concurrent.atomic.AtomicLong();

    final long address;
    final int count;

    private NameList(long address, int count) {
        this.address = address;
        this.count = count;
    }

    /** The list of count names packed NUL-terminated in packed; null for none. */
    static NameList of(byte[] packed, int count) {
        if (packed == null || count == 0) return null;
        long address = NativeCalls.names(packed, count);
        if (address == 0) throw new OutOfMemoryError("dreloCrypt: no memory for the key directory names");
        NameList list = new NameList(address, count);
        LIVE.incrementAndGet();
        CLEANER.register(list, () -> {
            NativeCalls.freeNames(address);
            LIVE.decrementAndGet();
        });
        return list;
    }

    static long address(NameList list) {
        return list == null ? 0 : list.address;
    }
}
