package org.drelocrypt;

import java.time.Instant;

/**
 * The descriptive fields of a key record ({@link Drelo#keyInfo}); never key
 * material.
 */
public final class KeyInfo {
    private final String keyId;
    private final int keySize;
    private final String id;
    private final int version;
    private final String marketId;
    private final Instant creationTime;

    KeyInfo(String keyId, int keySize, String id, int version, String marketId, Instant creationTime) {
        this.keyId = keyId;
        this.keySize = keySize;
        this.id = id;
        this.version = version;
        this.marketId = marketId;
        this.creationTime = creationTime;
    }

    /** The identifier asked for (at most 15 characters). */
    public String keyId() {
        return keyId;
    }

    /** The bytes the key file delivered: 38 for a well-formed record. */
    public int keySize() {
        return keySize;
    }

    /** The record's magic: "ZEM" for a valid record. */
    public String id() {
        return id;
    }

    /** The record's version. */
    public int version() {
        return version;
    }

    /** The identifier stored in the record. */
    public String marketId() {
        return marketId;
    }

    /** When the record was made. */
    public Instant creationTime() {
        return creationTime;
    }

    @Override
    public String toString() {
        return "KeyInfo[keyId=" + keyId + ", keySize=" + keySize + ", id=" + id + ", version="
                + version + ", marketId=" + marketId + ", creationTime=" + creationTime + "]";
    }
}
