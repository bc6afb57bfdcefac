package org.drelocrypt;

import java.lang.ref.Reference;
import java.nio.file.Path;
import java.time.Instant;
import java.util.List;
import java.util.Map;
import java.util.Objects;

/**
 * Query strings carried inside URLs as checked, optionally enciphered
 * tokens.  A sending application turns a query string that carries a
 * partner id {@code PID} into a token with {@link #encode(String,
 * EncodeOptions)}; the receiving application opens it with {@link
 * #decode(String, DecodeOptions)} (the raw query string) or {@link
 * #decodeParams(Map, DecodeOptions)} (the parameters a servlet container
 * parsed), which check it and give the query string back.
 *
 * <p>Every token byte comes from the dreloCrypt token library
 * ({@code libdrelotoken}); this class converts arguments and turns
 * failures into exceptions: {@link InvalidTokenException} (its subclass
 * {@link ExpiredTokenException}) for a token that must not be trusted,
 * {@link KeyException} for a key record that cannot be had or used,
 * {@link IllegalArgumentException} and {@link NullPointerException} for the
 * caller's arguments, {@link OutOfMemoryError} when memory runs out.
 * Strings are taken and given as UTF-8 texts; the {@code byte[]} forms
 * take and give the bytes as they are.  Every method may be called from
 * any number of threads at once.
 */
public final class Drelo {
    private Drelo() {}

    // ------------------------------------------------------------ encode

    /** The token of a query string (which must hold {@code PID}). */
    public static String encode(String query, EncodeOptions options) {
        Objects.requireNonNull(query, "query");
        Objects.requireNonNull(options, "options");
        long now = nowIfLifetime(options);
        byte[] latin1 = Ascii.bytes(query);
        CallSpace space = CallSpace.mine();
        Object answer = NativeCalls.encode(query, space.put(latin1) ? null : latin1, latin1.length,
                space.address, CallSpace.SIZE, options.mode, NameList.address(options.keyDir),
                NameList.address(options.keyRing), options.hasLifetime, options.lifetime, now,
                options.integrity);
        Reference.reachabilityFence(options);
        if (space.status(NativeCalls.KIND) != NativeCalls.OK) throw failure((String) answer, space.statusArray());
        return space.text(answer);
    }

    /** The token of a query string given as bytes, as bytes. */
    public static byte[] encode(byte[] query, EncodeOptions options) {
        Objects.requireNonNull(query, "query");
        Objects.requireNonNull(options, "options");
        long[] status = new long[NativeCalls.SLOTS];
        byte[] result = NativeCalls.encodeBytes(query, query.length, options.mode,
                NameList.address(options.keyDir), NameList.address(options.keyRing),
                options.hasLifetime, options.lifetime, nowIfLifetime(options), options.integrity,
                status);
        Reference.reachabilityFence(options);
        if (status[NativeCalls.KIND] != NativeCalls.OK) throw failure(message(result), status);
        return result;
    }

    private static long nowIfLifetime(EncodeOptions options) {
        return options.hasLifetime ? Seconds.now(options.clock) : 0;
    }

    // ------------------------------------------------------------ decode

    /** Opens and checks a token (the raw query string, still escaped). */
    public static Decoded decode(String token, DecodeOptions options) {
        Objects.requireNonNull(token, "token");
        Objects.requireNonNull(options, "options");
        long now = Seconds.now(options.clock);
        byte[] latin1 = Ascii.bytes(token);
        CallSpace space = CallSpace.mine();
        Object answer = NativeCalls.decode(token, space.put(latin1) ? null : latin1, latin1.length,
                space.address, CallSpace.SIZE, NameList.address(options.keyDirs), options.keyDirCount(),
                NameList.address(options.keyRing), options.modes, options.requireExpiry,
                options.leeway, options.hasMaxLifetime, options.maxLifetime,
                options.requireIntegrity, now);
        Reference.reachabilityFence(options);
        if (space.status(NativeCalls.KIND) != NativeCalls.OK) throw failure((String) answer, space.statusArray());
        return new Decoded(space.text(answer), null, (int) space.status(NativeCalls.MODE),
                space.status(NativeCalls.EXPIRES_AT), space.status(NativeCalls.INTEGRITY) != 0,
                (int) space.status(NativeCalls.KEY_DIR), (int) space.status(NativeCalls.KEY_STAGE));
    }

    /** Opens and checks a token given as bytes. */
    public static Decoded decode(byte[] token, DecodeOptions options) {
        Objects.requireNonNull(token, "token");
        Objects.requireNonNull(options, "options");
        long[] status = new long[NativeCalls.SLOTS];
        byte[] result = NativeCalls.decodeBytes(token, token.length, NameList.address(options.keyDirs),
                options.keyDirCount(), NameList.address(options.keyRing), options.modes,
                options.requireExpiry, options.leeway, options.hasMaxLifetime,
                options.maxLifetime, options.requireIntegrity, Seconds.now(options.clock), status);
        Reference.reachabilityFence(options);
        if (status[NativeCalls.KIND] != NativeCalls.OK) throw failure(message(result), status);
        return new Decoded(null, result, status);
    }

    // ------------------------------------------------------------ decodeParams

    /**
     * Opens the token whose parameters a servlet container parsed ({@code
     * request.getParameterMap()}): every value of every name, in the map's
     * order (a container's is the request's).  The token is rebuilt as the
     * encoder wrote it; for a mode 0 or 1 token only {@code PID}, {@code
     * CRYPTO} and {@code DATA} count, so parameters added around it do not
     * matter.  {@code PID}, {@code CRYPTO} or {@code DATA} twice is an invalid
     * token.
     */
    public static Decoded decodeParams(Map<String, String[]> params, DecodeOptions options) {
        Objects.requireNonNull(params, "params");
        Params joined = new Params(params.size() * 2);
        for (Map.Entry<String, String[]> e : params.entrySet()) {
            String name = Objects.requireNonNull(e.getKey(), "parameter name");
            for (String value : Objects.requireNonNull(e.getValue(), "values of " + name)) {
                joined.add(name, Objects.requireNonNull(value, "a value of " + name));
            }
        }
        return joined.decode(options);
    }

    /** Opens the token of parameters given as ordered name-value pairs. */
    public static Decoded decodeParams(List<Map.Entry<String, String>> params, DecodeOptions options) {
        Objects.requireNonNull(params, "params");
        Params joined = new Params(params.size() * 2);
        for (Map.Entry<String, String> e : params) {
            Objects.requireNonNull(e, "parameter");
            String name = Objects.requireNonNull(e.getKey(), "parameter name");
            joined.add(name, Objects.requireNonNull(e.getValue(), "value of " + name));
        }
        return joined.decode(options);
    }

    /** Parameters as one text of names and values with their lengths. */
    private static final class Params {
        private final StringBuilder text = new StringBuilder(256);
        private int[] lengths;
        private int count;

        Params(int capacity) {
            lengths = new int[Math.max(capacity, 2)];
        }

        void add(String name, String value) {
            if (count + 2 > lengths.length) lengths = java.util.Arrays.copyOf(lengths, lengths.length * 2);
            lengths[count++] = name.length();
            lengths[count++] = value.length();
            text.append(name).append(value);
        }

        Decoded decode(DecodeOptions options) {
            Objects.requireNonNull(options, "options");
            long[] status = new long[NativeCalls.SLOTS];
            int[] used = count == lengths.length ? lengths : java.util.Arrays.copyOf(lengths, count);
            String result = NativeCalls.text(NativeCalls.decodeParams(text.toString(), used,
                    NameList.address(options.keyDirs), options.keyDirCount(),
                    NameList.address(options.keyRing), options.modes, options.requireExpiry,
                    options.leeway, options.hasMaxLifetime, options.maxLifetime,
                    options.requireIntegrity, Seconds.now(options.clock), status));
            Reference.reachabilityFence(options);
            if (status[NativeCalls.KIND] != NativeCalls.OK) throw failure(result, status);
            return new Decoded(result, null, status);
        }
    }

    // ------------------------------------------------------------ keys, versions

    /**
     * The descriptive fields of the key record {@code <keyDir>/<keyId>.des}.
     * A record that fails the validity rule gives a {@link KeyException}
     * whose {@link KeyException#keyInfo()} holds them.
     */
    public static KeyInfo keyInfo(String keyId, Path keyDir) {
        byte[] id = FileNames.identifier(keyId);
        byte[] dir = FileNames.directory(keyDir, "keyDir");
        long[] numbers = new long[3];
        long[] status = new long[NativeCalls.SLOTS];
        byte[] record = NativeCalls.keyInfo(dir, id, numbers, status);
        String[] texts = new String(record, java.nio.charset.StandardCharsets.UTF_8).split("\0", -1);
        KeyInfo info = texts.length < 4 ? null
                : new KeyInfo(texts[0], (int) numbers[0], texts[1], (int) numbers[1], texts[2],
                        Instant.ofEpochSecond(numbers[2]));
        if (status[NativeCalls.KIND] == NativeCalls.OK) return info;
        String message = texts[texts.length - 1];
        if (status[NativeCalls.KIND] == NativeCalls.KEY) {
            throw new KeyException(message, (int) status[NativeCalls.CODE],
                    NativeCalls.reasonName((int) status[NativeCalls.REASON]), info);
        }
        throw failure(message, status);
    }

    /**
     * The version text of libdreloCrypt, the library the token library is
     * built from ("1.1", what {@code zemGetLibVersion} gives; recorded when
     * the jar was built, since libdrelotoken does not export it).
     */
    public static String libraryVersion() {
        return Versions.SEED_LIBRARY;
    }

    /** The version of the token library, the dreloCrypt release ("1.2.0"). */
    public static String version() {
        return NativeCalls.version();
    }

    /** The version of this jar (the release it belongs to). */
    public static String bindingVersion() {
        return Versions.BINDING;
    }

    // ------------------------------------------------------------ failures

    private static String message(byte[] ascii) {
        return new String(ascii, java.nio.charset.StandardCharsets.US_ASCII);
    }

    /** The exception for a failed call's outcome. */
    static RuntimeException failure(String message, long[] status) {
        int kind = (int) status[NativeCalls.KIND];
        int code = (int) status[NativeCalls.CODE];
        switch (kind) {
            case NativeCalls.NOMEM:
                throw new OutOfMemoryError("dreloCrypt: " + message);
            default:
                break;
        }
        int reasonCode = (int) status[NativeCalls.REASON];
        String reason = NativeCalls.reasonName(reasonCode);
        switch (kind) {
            case NativeCalls.ARGUMENT:
                // The binding's own refusals (a text that is not UTF-16) have
                // no reason of the library's.
                return reasonCode == 0 ? new IllegalArgumentException(message)
                        : new DreloArgumentException(message, reason);
            case NativeCalls.INVALID_TOKEN:
                return new InvalidTokenException(message, code, reason);
            case NativeCalls.EXPIRED:
                return new ExpiredTokenException(message, code, reason,
                        Instant.ofEpochSecond(status[NativeCalls.EXPIRED_AT]));
            case NativeCalls.KEY:
                return new KeyException(message, code, reason);
            default:
                return new DreloException(message, code, reason);
        }
    }
}
