package org.drelocrypt;

import java.nio.file.Path;
import java.time.Clock;
import java.time.Duration;
import java.util.Arrays;
import java.util.List;
import java.util.Objects;

/**
 * How {@link Drelo#decode(String, DecodeOptions)} opens a token and what it
 * accepts.  Immutable: each method returns new options with one setting
 * changed, so one instance may be shared by every thread.
 *
 * <pre>{@code
 * DecodeOptions partner = DecodeOptions.defaults()
 *         .keyDirs(Path.of("/etc/zem/keys"), Path.of("/etc/zem/keys-previous"))
 *         .modes(1).requireExpiry().leeway(Duration.ofSeconds(5));
 * }</pre>
 *
 * The defaults: no key directory (only tokens that need no key open), mode 1
 * alone, no lifetime or tag required, no leeway, no bound on the lifetime,
 * the system clock.
 */
public final class DecodeOptions {
    private static final DecodeOptions DEFAULTS =
            new DecodeOptions(null, null, 0, false, 0, false, 0, false, null);

    final NameList keyDirs; // null: none
    final NameList keyRing;
    final int modes; // a bit for each accepted mode; 0: mode 1 alone
    final boolean requireExpiry;
    final long leeway;
    final boolean hasMaxLifetime;
    final long maxLifetime;
    final boolean requireIntegrity;
    final Clock clock;

    private DecodeOptions(NameList keyDirs, NameList keyRing, int modes,
            boolean requireExpiry, long leeway, boolean hasMaxLifetime, long maxLifetime,
            boolean requireIntegrity, Clock clock) {
        this.keyDirs = keyDirs;
        this.keyRing = keyRing;
        this.modes = modes;
        this.requireExpiry = requireExpiry;
        this.leeway = leeway;
        this.hasMaxLifetime = hasMaxLifetime;
        this.maxLifetime = maxLifetime;
        this.requireIntegrity = requireIntegrity;
        this.clock = clock;
    }

    int keyDirCount() {
        return keyDirs == null ? 0 : keyDirs.count;
    }

    /** No key, mode 1 alone, nothing required. */
    public static DecodeOptions defaults() {
        return DEFAULTS;
    }

    /** The same as {@link #defaults()}, for code that reads better with a builder. */
    public static DecodeOptions builder() {
        return DEFAULTS;
    }

    /** These options (they are already immutable). */
    public DecodeOptions build() {
        return this;
    }

    /**
     * The key directories, tried in order (key rotation): the next one after a
     * missing or bad key or a token that does not open under the one before.
     * None: only tokens that need no key open.
     */
    public DecodeOptions keyDirs(Path... dirs) {
        Objects.requireNonNull(dirs, "dirs");
        return keyDirs(Arrays.asList(dirs));
    }

    public DecodeOptions keyDirs(List<Path> dirs) {
        Objects.requireNonNull(dirs, "dirs");
        NameList names = dirs.isEmpty() ? null : NameList.of(FileNames.directories(dirs), dirs.size());
        return new DecodeOptions(names, keyRing, modes, requireExpiry, leeway,
                hasMaxLifetime, maxLifetime, requireIntegrity, clock);
    }

    /** One key directory. */
    public DecodeOptions keyDir(Path dir) {
        return keyDirs(List.of(Objects.requireNonNull(dir, "dir")));
    }

    /** A key ring (a folder with current/, next/, previous/, tried in that order). */
    public DecodeOptions keyRing(Path ring) {
        NameList name = NameList.of(FileNames.directory(ring, "keyRing"), 1);
        return new DecodeOptions(keyDirs, name, modes, requireExpiry, leeway,
                hasMaxLifetime, maxLifetime, requireIntegrity, clock);
    }

    /** The crypto modes accepted (0, 1, 3); a token in any other is invalid. */
    public DecodeOptions modes(int... modes) {
        Objects.requireNonNull(modes, "modes");
        int mask = 0;
        // A mode outside the mask's range gets its top bit, which the
        // library refuses as out of range.
        for (int m : modes) mask |= m >= 0 && m < 31 ? 1 << m : 1 << 31;
        if (modes.length == 0) throw new IllegalArgumentException("modes: give at least one mode");
        return new DecodeOptions(keyDirs, keyRing, mask, requireExpiry, leeway,
                hasMaxLifetime, maxLifetime, requireIntegrity, clock);
    }

    /** A token without a verified lifetime (EXP and its tag) is invalid. */
    public DecodeOptions requireExpiry() {
        return requireExpiry(true);
    }

    public DecodeOptions requireExpiry(boolean on) {
        return new DecodeOptions(keyDirs, keyRing, modes, on, leeway,
                hasMaxLifetime, maxLifetime, requireIntegrity, clock);
    }

    /** How long a token stays valid after its EXP (whole seconds, default 0). */
    public DecodeOptions leeway(Duration leeway) {
        long seconds = Seconds.of(leeway, "leeway");
        return new DecodeOptions(keyDirs, keyRing, modes, requireExpiry, seconds,
                hasMaxLifetime, maxLifetime, requireIntegrity, clock);
    }

    /** A token whose EXP lies further ahead than now + this (+ leeway) is invalid. */
    public DecodeOptions maxLifetime(Duration maxLifetime) {
        long seconds = Seconds.of(maxLifetime, "maxLifetime");
        return new DecodeOptions(keyDirs, keyRing, modes, requireExpiry, leeway,
                true, seconds, requireIntegrity, clock);
    }

    /** A token without a verified integrity tag is invalid. */
    public DecodeOptions requireIntegrity() {
        return requireIntegrity(true);
    }

    public DecodeOptions requireIntegrity(boolean on) {
        return new DecodeOptions(keyDirs, keyRing, modes, requireExpiry, leeway,
                hasMaxLifetime, maxLifetime, on, clock);
    }

    /** The clock lifetimes are checked against (the system's by default). */
    public DecodeOptions clock(Clock clock) {
        Objects.requireNonNull(clock, "clock");
        return new DecodeOptions(keyDirs, keyRing, modes, requireExpiry, leeway,
                hasMaxLifetime, maxLifetime, requireIntegrity, clock);
    }
}
