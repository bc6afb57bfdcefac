package org.drelocrypt;

import java.time.Clock;
import java.time.Duration;
import java.util.Objects;

/** Durations and clocks as the whole seconds the C library counts in. */
final class Seconds {
    private Seconds() {}

    static long of(Duration d, String what) {
        Objects.requireNonNull(d, what);
        if (d.getNano() != 0) throw new IllegalArgumentException(what + " must be whole seconds: " + d);
        return d.getSeconds();
    }

    /** The clock's time in Unix seconds; 0 (the library's own clock) for null. */
    static long now(Clock clock) {
        return clock == null ? 0 : clock.instant().getEpochSecond();
    }
}
