package org.drelocrypt;

import java.nio.charset.StandardCharsets;
import java.time.Instant;
import java.util.Optional;
import java.util.OptionalInt;

/**
 * An opened token: its query string (with EXP when it has a lifetime; a
 * verified tag removed), its crypto mode, and how it was checked.
 */
public final class Decoded {
    private final String query;
    private final byte[] queryBytes;
    private final int mode;
    private final long expiresAt;
    private final boolean verified;
    private final int keyIndex;
    private final int keyStage;

    Decoded(String query, byte[] queryBytes, long[] status) {
        this(query, queryBytes, (int) status[NativeCalls.MODE], status[NativeCalls.EXPIRES_AT],
                status[NativeCalls.INTEGRITY] != 0, (int) status[NativeCalls.KEY_DIR],
                (int) status[NativeCalls.KEY_STAGE]);
    }

    Decoded(String query, byte[] queryBytes, int mode, long expiresAt, boolean verified, int keyIndex,
            int keyStage) {
        this.query = query;
        this.queryBytes = queryBytes;
        this.mode = mode;
        this.expiresAt = expiresAt;
        this.verified = verified;
        this.keyIndex = keyIndex;
        this.keyStage = keyStage;
    }

    /** The query string (its bytes read as UTF-8 for a token given as bytes). */
    public String query() {
        return query != null ? query : new String(queryBytes, StandardCharsets.UTF_8);
    }

    /** The query string's bytes (UTF-8 for a token given as a String). */
    public byte[] queryBytes() {
        return queryBytes != null ? queryBytes.clone() : query.getBytes(StandardCharsets.UTF_8);
    }

    /** The token's crypto mode: 0, 1 or 3. */
    public int mode() {
        return mode;
    }

    /** The token's EXP; empty for a token without a lifetime. */
    public Optional<Instant> expiresAt() {
        return expiresAt == 0 ? Optional.empty() : Optional.of(Instant.ofEpochSecond(expiresAt));
    }

    /** "verified" when the token's integrity tag was checked, "none" when it has none. */
    public String integrity() {
        return verified ? "verified" : "none";
    }

    /**
     * The index of the key directory that opened the token (with a key ring:
     * 0 current, 1 next, 2 previous); empty when no key was used.
     */
    public OptionalInt keyIndex() {
        return keyIndex < 0 ? OptionalInt.empty() : OptionalInt.of(keyIndex);
    }

    /** "current", "next" or "previous" for a token opened by a key ring; else empty. */
    public Optional<String> keyStage() {
        return Optional.ofNullable(Names.stage(keyStage));
    }

    @Override
    public String toString() {
        return "Decoded[query=" + query() + ", mode=" + mode + ", integrity=" + integrity()
                + ", expiresAt=" + expiresAt().map(Instant::toString).orElse("none")
                + ", keyIndex=" + (keyIndex < 0 ? "none" : Integer.toString(keyIndex))
                + ", keyStage=" + keyStage().orElse("none") + "]";
    }
}
