// What a decode and a key lookup give.
using System;

namespace DreloCrypt
{
    /// <summary>An opened token: its query string (with EXP when it has a
    /// lifetime; a verified tag removed), its crypto mode, and how it was
    /// checked.</summary>
    public sealed class Decoded
    {
        private readonly string query;
        private readonly byte[] queryBytes;

        internal Decoded(string query, byte[] queryBytes, int mode, long expiresAt, int integrity,
            int keyDir, string keyStage)
        {
            this.query = query;
            this.queryBytes = queryBytes;
            Mode = mode;
            ExpiresAt = expiresAt == 0 ? (DateTimeOffset?)null : DateTimeOffset.FromUnixTimeSeconds(expiresAt);
            Integrity = integrity != 0 ? "verified" : "none";
            KeyIndex = keyDir < 0 ? (int?)null : keyDir;
            KeyStage = keyStage;
        }

        /// <summary>The query string (its bytes read as UTF-8 for a token given as bytes).</summary>
        public string Query
        {
            get { return query ?? Texts.Utf8.GetString(queryBytes); }
        }

        /// <summary>The query string's bytes (UTF-8 for a token given as a string); a copy.</summary>
        public byte[] QueryBytes
        {
            get { return queryBytes != null ? (byte[])queryBytes.Clone() : Texts.Utf8.GetBytes(query); }
        }

        /// <summary>The token's crypto mode: 0, 1 or 3.</summary>
        public int Mode { get; }

        /// <summary>The token's EXP; null for a token without a lifetime.</summary>
        public DateTimeOffset? ExpiresAt { get; }

        /// <summary>"verified" when the token's integrity tag was checked, "none" when it has none.</summary>
        public string Integrity { get; }

        /// <summary>The index of the key directory that opened the token (with
        /// a key ring: 0 current, 1 next, 2 previous); null when no key was used.</summary>
        public int? KeyIndex { get; }

        /// <summary>"current", "next" or "previous" for a token a key ring opened; else null.</summary>
        public string KeyStage { get; }

        public override string ToString()
        {
            return "Decoded(Query=" + Query + ", Mode=" + Mode + ", Integrity=" + Integrity + ", ExpiresAt=" +
                (ExpiresAt.HasValue ? ExpiresAt.Value.ToString("u") : "none") + ", KeyIndex=" +
                (KeyIndex.HasValue ? KeyIndex.Value.ToString() : "none") + ", KeyStage=" + (KeyStage ?? "none") + ")";
        }
    }

    /// <summary>The descriptive fields of a key record; never key material.</summary>
    public sealed class KeyInfo
    {
        internal KeyInfo(string keyId, int keySize, string id, int version, string marketId, DateTimeOffset creationTime)
        {
            KeyId = keyId;
            KeySize = keySize;
            Id = id;
            Version = version;
            MarketId = marketId;
            CreationTime = creationTime;
        }

        /// <summary>The identifier asked for.</summary>
        public string KeyId { get; }

        /// <summary>The bytes the key file delivered: 38 for a well-formed record.</summary>
        public int KeySize { get; }

        /// <summary>The record's magic: "ZEM" for a valid record.</summary>
        public string Id { get; }

        public int Version { get; }

        /// <summary>The identifier stored in the record.</summary>
        public string MarketId { get; }

        public DateTimeOffset CreationTime { get; }
    }
}
