package org.drelocrypt;

import java.nio.file.Path;
import java.time.Clock;
import java.time.Duration;
import java.util.Objects;

/**
 * How {@link Drelo#encode(String, EncodeOptions)} makes a token.  Immutable:
 * each method returns new options with one setting changed, so one instance
 * may be shared by every thread.
 *
 * <pre>{@code
 * EncodeOptions shop = EncodeOptions.defaults().keyDir(Path.of("/etc/zem/keys"))
 *         .lifetime(Duration.ofMinutes(10));
 * }</pre>
 *
 * The defaults: crypto mode 1, no key directory (which mode 1 needs), no
 * lifetime, no integrity tag.  A lifetime always comes with the tag.
 */
public final class EncodeOptions {
    private static final EncodeOptions DEFAULTS = new EncodeOptions(1, null, null, false, 0, false, null);

    final int mode;
    final NameList keyDir;
    final NameList keyRing;
    final boolean hasLifetime;
    final long lifetime;
    final boolean integrity;
    final Clock clock;

    private EncodeOptions(int mode, NameList keyDir, NameList keyRing, boolean hasLifetime,
            long lifetime, boolean integrity, Clock clock) {
        this.mode = mode;
        this.keyDir = keyDir;
        this.keyRing = keyRing;
        this.hasLifetime = hasLifetime;
        this.lifetime = lifetime;
        this.integrity = integrity;
        this.clock = clock;
    }

    /** Mode 1, no key, no lifetime, no tag. */
    public static EncodeOptions defaults() {
        return DEFAULTS;
    }

    /** The same as {@link #defaults()}, for code that reads better with a builder. */
    public static EncodeOptions builder() {
        return DEFAULTS;
    }

    /** These options (they are already immutable). */
    public EncodeOptions build() {
        return this;
    }

    /** Crypto mode 0 (checked), 1 (enciphered) or 3 (plain and enciphered parts). */
    public EncodeOptions mode(int mode) {
        return new EncodeOptions(mode, keyDir, keyRing, hasLifetime, lifetime, integrity, clock);
    }

    /** The key directory holding {@code <key id>.des}. */
    public EncodeOptions keyDir(Path dir) {
        NameList name = NameList.of(FileNames.directory(dir, "keyDir"), 1);
        return new EncodeOptions(mode, name, keyRing, hasLifetime, lifetime, integrity, clock);
    }

    /** A key ring (a folder with current/, next/, previous/): encodes with its current key. */
    public EncodeOptions keyRing(Path ring) {
        NameList name = NameList.of(FileNames.directory(ring, "keyRing"), 1);
        return new EncodeOptions(mode, keyDir, name, hasLifetime, lifetime, integrity, clock);
    }

    /** The token expires this long after now (whole seconds; adds the integrity tag). */
    public EncodeOptions lifetime(Duration lifetime) {
        long seconds = Seconds.of(lifetime, "lifetime");
        return new EncodeOptions(mode, keyDir, keyRing, true, seconds, integrity, clock);
    }

    /** Another name of {@link #lifetime(Duration)}. */
    public EncodeOptions expiresIn(Duration lifetime) {
        return lifetime(lifetime);
    }

    /** Adds the integrity tag (modes 0 and 1). */
    public EncodeOptions integrity() {
        return integrity(true);
    }

    public EncodeOptions integrity(boolean on) {
        return new EncodeOptions(mode, keyDir, keyRing, hasLifetime, lifetime, on, clock);
    }

    /** The clock a lifetime starts from (the system's by default; ignored without a lifetime). */
    public EncodeOptions clock(Clock clock) {
        Objects.requireNonNull(clock, "clock");
        return new EncodeOptions(mode, keyDir, keyRing, hasLifetime, lifetime, integrity, clock);
    }
}
