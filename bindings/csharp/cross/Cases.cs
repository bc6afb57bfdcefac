// The calls of a JSON case (the shared vectors' inputs, the cross runner's
// requests), made through the binding's public interface, and their
// outcomes as JSON values (Dictionary, object[], string, long, bool, null).
using System;
using System.Collections;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using DreloCrypt;

namespace DreloCrypt.Cross
{
    public static class Cases
    {
        private static bool Flag(IDictionary<string, object> input, string name)
        {
            object v;
            return input.TryGetValue(name, out v) && v is bool && (bool)v;
        }

        private static object Get(IDictionary<string, object> input, string name)
        {
            object v;
            return input.TryGetValue(name, out v) ? v : null;
        }

        private static string Dir(string baseDir, object name)
        {
            return Path.Combine(baseDir, (string)name);
        }

        public static EncodeOptions EncodeOptions(IDictionary<string, object> input, string baseDir)
        {
            var o = new EncodeOptions();
            if (Get(input, "mode") != null) o.Mode = Convert.ToInt32(Get(input, "mode"));
            if (Get(input, "key_dir") != null) o.KeyDir = Dir(baseDir, Get(input, "key_dir"));
            if (Get(input, "key_ring") != null) o.KeyRing = Dir(baseDir, Get(input, "key_ring"));
            if (Get(input, "lifetime") != null) o.Lifetime = TimeSpan.FromSeconds(Convert.ToInt64(Get(input, "lifetime")));
            if (Get(input, "now") != null) o.Now = DateTimeOffset.FromUnixTimeSeconds(Convert.ToInt64(Get(input, "now")));
            o.Integrity = Flag(input, "integrity");
            return o;
        }

        public static DecodeOptions DecodeOptions(IDictionary<string, object> input, string baseDir)
        {
            var o = new DecodeOptions();
            if (Get(input, "key_dirs") != null)
                o.KeyDirs = ((IEnumerable)Get(input, "key_dirs")).Cast<object>().Select(d => Dir(baseDir, d)).ToList();
            if (Get(input, "key_ring") != null) o.KeyRing = Dir(baseDir, Get(input, "key_ring"));
            if (Get(input, "modes") != null)
                o.Modes = ((IEnumerable)Get(input, "modes")).Cast<object>().Select(m => Convert.ToInt32(m)).ToList();
            o.RequireExpiry = Flag(input, "require_expiry");
            o.RequireIntegrity = Flag(input, "require_integrity");
            if (Get(input, "leeway") != null) o.Leeway = TimeSpan.FromSeconds(Convert.ToInt64(Get(input, "leeway")));
            if (Get(input, "max_lifetime") != null)
                o.MaxLifetime = TimeSpan.FromSeconds(Convert.ToInt64(Get(input, "max_lifetime")));
            if (Get(input, "now") != null) o.Now = DateTimeOffset.FromUnixTimeSeconds(Convert.ToInt64(Get(input, "now")));
            return o;
        }

        public static List<KeyValuePair<string, string>> Params(IDictionary<string, object> input)
        {
            return ((IEnumerable)Get(input, "params")).Cast<object>().Select(p =>
            {
                var pair = ((IEnumerable)p).Cast<object>().ToArray();
                return new KeyValuePair<string, string>((string)pair[0], (string)pair[1]);
            }).ToList();
        }

        public static Dictionary<string, object> Decoded(Decoded d)
        {
            return new Dictionary<string, object>
            {
                { "query", d.Query },
                { "mode", (long)d.Mode },
                { "integrity", d.Integrity },
                { "key_index", d.KeyIndex.HasValue ? (object)(long)d.KeyIndex.Value : null },
                { "key_stage", d.KeyStage },
                { "expires_at", d.ExpiresAt.HasValue ? (object)d.ExpiresAt.Value.ToUnixTimeSeconds() : null },
            };
        }

        /// <summary>The kind of a failure as drelo_error_kind_name names it; null for none of them.</summary>
        public static string Kind(Exception e)
        {
            if (e is ExpiredTokenException) return "expired";
            if (e is InvalidTokenException) return "invalid token";
            if (e is KeyException) return "key";
            if (e is ArgumentException) return "argument";
            return null;
        }

        public static string Reason(Exception e)
        {
            var d = e as DreloException;
            if (d != null) return d.Reason;
            var a = e as DreloArgumentException;
            return a != null ? a.Reason : null;
        }

        /// <summary>One call of a case: "encode", "decode" or "params".</summary>
        public static Dictionary<string, object> Run(string op, IDictionary<string, object> input, string baseDir)
        {
            try
            {
                switch (op)
                {
                    case "encode":
                        return new Dictionary<string, object>
                        {
                            { "token", Drelo.Encode((string)Get(input, "query"), EncodeOptions(input, baseDir)) },
                        };
                    case "decode":
                        return Decoded(Drelo.Decode((string)Get(input, "token"), DecodeOptions(input, baseDir)));
                    case "params":
                        return Decoded(Drelo.DecodeParams(Params(input), DecodeOptions(input, baseDir)));
                    default:
                        throw new InvalidOperationException("no operation " + op);
                }
            }
            catch (Exception e)
            {
                string kind = Kind(e);
                if (kind == null) throw;
                var error = new Dictionary<string, object> { { "kind", kind }, { "reason", Reason(e) } };
                var expired = e as ExpiredTokenException;
                if (expired != null) error["expired_at"] = expired.ExpiredAt.ToUnixTimeSeconds();
                return new Dictionary<string, object> { { "error", error } };
            }
        }

        /// <summary>A JSON value with numbers as long and arrays as object[],
        /// the shapes Run gives, for comparing.</summary>
        public static object Normal(object v)
        {
            if (v is int || v is long || v is decimal) return Convert.ToInt64(v);
            var map = v as IDictionary<string, object>;
            if (map != null) return map.ToDictionary(kv => kv.Key, kv => Normal(kv.Value));
            var list = v as IEnumerable;
            if (list != null && !(v is string)) return list.Cast<object>().Select(Normal).ToArray();
            return v;
        }

        /// <summary>Whether two JSON values are equal (maps whatever their order).</summary>
        public static bool Same(object a, object b)
        {
            a = Normal(a);
            b = Normal(b);
            var ma = a as IDictionary<string, object>;
            var mb = b as IDictionary<string, object>;
            if (ma != null || mb != null)
                return ma != null && mb != null && ma.Count == mb.Count &&
                    ma.All(kv => mb.ContainsKey(kv.Key) && Same(kv.Value, mb[kv.Key]));
            var la = a as object[];
            var lb = b as object[];
            if (la != null || lb != null)
                return la != null && lb != null && la.Length == lb.Length && la.Zip(lb, Same).All(x => x);
            return Equals(a, b);
        }
    }
}
