package org.drelocrypt.cross;

import java.nio.file.Path;
import java.time.Clock;
import java.time.Duration;
import java.time.Instant;
import java.time.ZoneOffset;
import java.util.AbstractMap;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import org.drelocrypt.Decoded;
import org.drelocrypt.DecodeOptions;
import org.drelocrypt.Drelo;
import org.drelocrypt.DreloArgumentException;
import org.drelocrypt.DreloException;
import org.drelocrypt.EncodeOptions;
import org.drelocrypt.ExpiredTokenException;
import org.drelocrypt.InvalidTokenException;
import org.drelocrypt.KeyException;

/**
 * The calls of a JSON case (the shared vectors' inputs, the cross runner's
 * requests), made through the binding's public interface, and their
 * outcomes as JSON values.  Key directories are resolved against base.
 */
public final class Cases {
    private Cases() {}

    private static boolean flag(Map<String, Object> in, String name) {
        return Boolean.TRUE.equals(in.get(name));
    }

    private static Clock clockAt(Object now) {
        return Clock.fixed(Instant.ofEpochSecond(((Number) now).longValue()), ZoneOffset.UTC);
    }

    public static EncodeOptions encodeOptions(Map<String, Object> in, Path base) {
        EncodeOptions o = EncodeOptions.defaults();
        if (in.get("mode") != null) o = o.mode(((Number) in.get("mode")).intValue());
        if (in.get("key_dir") != null) o = o.keyDir(base.resolve((String) in.get("key_dir")));
        if (in.get("key_ring") != null) o = o.keyRing(base.resolve((String) in.get("key_ring")));
        if (in.get("lifetime") != null) o = o.lifetime(Duration.ofSeconds(((Number) in.get("lifetime")).longValue()));
        if (in.get("now") != null) o = o.clock(clockAt(in.get("now")));
        if (flag(in, "integrity")) o = o.integrity();
        return o;
    }

    public static DecodeOptions decodeOptions(Map<String, Object> in, Path base) {
        DecodeOptions o = DecodeOptions.defaults();
        if (in.get("key_dirs") != null) {
            List<Path> dirs = new ArrayList<>();
            for (Object d : (List<?>) in.get("key_dirs")) dirs.add(base.resolve((String) d));
            o = o.keyDirs(dirs);
        }
        if (in.get("key_ring") != null) o = o.keyRing(base.resolve((String) in.get("key_ring")));
        if (in.get("modes") != null) {
            List<?> modes = (List<?>) in.get("modes");
            int[] m = new int[modes.size()];
            for (int i = 0; i < m.length; i++) m[i] = ((Number) modes.get(i)).intValue();
            o = o.modes(m);
        }
        if (flag(in, "require_expiry")) o = o.requireExpiry();
        if (flag(in, "require_integrity")) o = o.requireIntegrity();
        if (in.get("leeway") != null) o = o.leeway(Duration.ofSeconds(((Number) in.get("leeway")).longValue()));
        if (in.get("max_lifetime") != null) {
            o = o.maxLifetime(Duration.ofSeconds(((Number) in.get("max_lifetime")).longValue()));
        }
        if (in.get("now") != null) o = o.clock(clockAt(in.get("now")));
        return o;
    }

    /** The parameters of a params case: [[name, value], ...]. */
    public static List<Map.Entry<String, String>> params(Map<String, Object> in) {
        List<Map.Entry<String, String>> pairs = new ArrayList<>();
        for (Object p : (List<?>) in.get("params")) {
            List<?> pair = (List<?>) p;
            pairs.add(new AbstractMap.SimpleImmutableEntry<>((String) pair.get(0), (String) pair.get(1)));
        }
        return pairs;
    }

    /** A decoded token as the vectors write it. */
    public static Map<String, Object> decoded(Decoded d) {
        Map<String, Object> out = new LinkedHashMap<>();
        out.put("query", d.query());
        out.put("mode", (long) d.mode());
        out.put("integrity", d.integrity());
        out.put("key_index", d.keyIndex().isPresent() ? (Object) (long) d.keyIndex().getAsInt() : null);
        out.put("key_stage", d.keyStage().orElse(null));
        out.put("expires_at", d.expiresAt().map(t -> (Object) t.getEpochSecond()).orElse(null));
        return out;
    }

    /** The kind of a failure, as drelo_error_kind_name names it; null for a throwable of no kind. */
    public static String kind(Throwable t) {
        if (t instanceof ExpiredTokenException) return "expired";
        if (t instanceof InvalidTokenException) return "invalid token";
        if (t instanceof KeyException) return "key";
        if (t instanceof IllegalArgumentException) return "argument";
        return null;
    }

    /** The library's reason of a failure; null when the binding refused it on its own. */
    public static String reason(Throwable t) {
        if (t instanceof DreloException) return ((DreloException) t).reason();
        if (t instanceof DreloArgumentException) return ((DreloArgumentException) t).reason();
        return null;
    }

    /** Runs one call of a case: "encode", "decode" or "params"; the outcome as the vectors write it. */
    public static Map<String, Object> run(String op, Map<String, Object> in, Path base) {
        Map<String, Object> out = new LinkedHashMap<>();
        try {
            switch (op) {
                case "encode":
                    out.put("token", Drelo.encode((String) in.get("query"), encodeOptions(in, base)));
                    return out;
                case "decode":
                    return decoded(Drelo.decode((String) in.get("token"), decodeOptions(in, base)));
                case "params":
                    return decoded(Drelo.decodeParams(params(in), decodeOptions(in, base)));
                default:
                    throw new IllegalStateException("no operation " + op);
            }
        } catch (RuntimeException e) {
            String kind = kind(e);
            if (kind == null) throw e;
            Map<String, Object> error = new LinkedHashMap<>();
            error.put("kind", kind);
            error.put("reason", reason(e));
            if (e instanceof ExpiredTokenException) {
                error.put("expired_at", ((ExpiredTokenException) e).expiredAt().getEpochSecond());
            }
            out.put("error", error);
            return out;
        }
    }
}
