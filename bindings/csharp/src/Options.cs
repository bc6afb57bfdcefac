// The options of Encode and Decode.
using System;
using System.Collections.Generic;

namespace DreloCrypt
{
    /// <summary>How <see cref="Drelo.Encode(string, EncodeOptions)"/> makes a
    /// token: crypto mode 1 by default, which needs <see cref="KeyDir"/> (or
    /// <see cref="KeyRing"/>); no lifetime and no integrity tag unless set
    /// (a lifetime always comes with the tag).  Set the properties once and
    /// share the instance: calls only read it.</summary>
    public sealed class EncodeOptions
    {
        internal static readonly EncodeOptions Default = new EncodeOptions();

        private string keyDir, keyRing;
        internal byte[] KeyDirName, KeyRingName;
        private TimeSpan? lifetime;
        internal long LifetimeSeconds;

        /// <summary>Crypto mode 0 (checked), 1 (enciphered, the default) or 3
        /// (plain and enciphered parts).</summary>
        public int Mode { get; set; } = 1;

        /// <summary>The key directory holding &lt;key id&gt;.des.</summary>
        public string KeyDir
        {
            get { return keyDir; }
            set { KeyDirName = FileNames.Directory(value, nameof(KeyDir)); keyDir = value; }
        }

        /// <summary>A key ring (a folder with current/, next/, previous/):
        /// encodes with its current key.</summary>
        public string KeyRing
        {
            get { return keyRing; }
            set { KeyRingName = FileNames.Directory(value, nameof(KeyRing)); keyRing = value; }
        }

        /// <summary>The token expires this long after now (whole seconds;
        /// adds the integrity tag).</summary>
        public TimeSpan? Lifetime
        {
            get { return lifetime; }
            set { LifetimeSeconds = value.HasValue ? Seconds.Of(value.Value, nameof(Lifetime)) : 0; lifetime = value; }
        }

        /// <summary>Add the integrity tag (modes 0 and 1).</summary>
        public bool Integrity { get; set; }

        /// <summary>The time a lifetime starts from (default: the system
        /// clock); ignored without a lifetime.</summary>
        public DateTimeOffset? Now { get; set; }
    }

    /// <summary>How <see cref="Drelo.Decode(string, DecodeOptions)"/> opens a
    /// token and what it accepts: by default no key directory (only tokens
    /// that need no key open), mode 1 alone, no lifetime or tag required, no
    /// leeway, no bound on the lifetime, the system clock.  Set the
    /// properties once and share the instance: calls only read it.</summary>
    public sealed class DecodeOptions
    {
        internal static readonly DecodeOptions Default = new DecodeOptions();

        private IReadOnlyList<string> keyDirs;
        internal KeyDirBlock KeyDirBlock;
        private string keyRing;
        internal byte[] KeyRingName;
        private IReadOnlyList<int> modes;
        internal uint ModeMask;
        private TimeSpan leeway = TimeSpan.Zero;
        internal long LeewaySeconds;
        private TimeSpan? maxLifetime;
        internal long MaxLifetimeSeconds;

        /// <summary>The key directories, tried in order (key rotation): the
        /// next one after a missing or bad key or a token that does not open
        /// under the one before.  The list is copied when set.</summary>
        public IReadOnlyList<string> KeyDirs
        {
            get { return keyDirs; }
            set
            {
                if (value == null)
                {
                    KeyDirBlock = null;
                    keyDirs = null;
                    return;
                }
                var copy = new List<string>(value);
                var names = new byte[copy.Count][];
                for (int i = 0; i < names.Length; i++)
                {
                    if (copy[i] == null) throw new ArgumentNullException(nameof(KeyDirs), "a key directory is null");
                    names[i] = FileNames.Directory(copy[i], nameof(KeyDirs));
                }
                KeyDirBlock = names.Length == 0 ? null : new KeyDirBlock(names);
                keyDirs = copy.AsReadOnly();
            }
        }

        /// <summary>One key directory: the same as a list of one.</summary>
        public string KeyDir
        {
            get { return keyDirs != null && keyDirs.Count == 1 ? keyDirs[0] : null; }
            set { KeyDirs = value == null ? null : new[] { value }; }
        }

        /// <summary>A key ring (current/, next/, previous/, tried in that order).</summary>
        public string KeyRing
        {
            get { return keyRing; }
            set { KeyRingName = FileNames.Directory(value, nameof(KeyRing)); keyRing = value; }
        }

        /// <summary>The crypto modes accepted (0, 1, 3); null: mode 1 alone.</summary>
        public IReadOnlyList<int> Modes
        {
            get { return modes; }
            set
            {
                uint mask = 0;
                if (value != null)
                {
                    if (value.Count == 0) throw new ArgumentException("Modes: give at least one mode", nameof(Modes));
                    // A mode outside the mask's range gets its top bit, which
                    // the library refuses as out of range.
                    foreach (int m in value) mask |= m >= 0 && m < 31 ? 1u << m : 1u << 31;
                }
                ModeMask = mask;
                modes = value == null ? null : new List<int>(value).AsReadOnly();
            }
        }

        /// <summary>A token without a verified lifetime (EXP and its tag) is invalid.</summary>
        public bool RequireExpiry { get; set; }

        /// <summary>A token without a verified integrity tag is invalid.</summary>
        public bool RequireIntegrity { get; set; }

        /// <summary>How long a token stays valid after its EXP (whole seconds).</summary>
        public TimeSpan Leeway
        {
            get { return leeway; }
            set { LeewaySeconds = Seconds.Of(value, nameof(Leeway)); leeway = value; }
        }

        /// <summary>A token whose EXP lies further ahead than now plus this
        /// (plus the leeway) is invalid; null: no bound.</summary>
        public TimeSpan? MaxLifetime
        {
            get { return maxLifetime; }
            set { MaxLifetimeSeconds = value.HasValue ? Seconds.Of(value.Value, nameof(MaxLifetime)) : 0; maxLifetime = value; }
        }

        /// <summary>The time lifetimes are checked against (default: the system clock).</summary>
        public DateTimeOffset? Now { get; set; }
    }

    internal static class Seconds
    {
        internal static long Of(TimeSpan t, string what)
        {
            if (t.Ticks % TimeSpan.TicksPerSecond != 0)
                throw new ArgumentException(what + " must be whole seconds: " + t, what);
            return t.Ticks / TimeSpan.TicksPerSecond;
        }

        /// <summary>Unix seconds; 0 (the library's own clock) for none.</summary>
        internal static long Now(DateTimeOffset? now)
        {
            return now.HasValue ? now.Value.ToUnixTimeSeconds() : 0;
        }
    }
}
