package org.drelocrypt;

import java.nio.charset.StandardCharsets;

/** The fast way in for the usual texts, which are ASCII. */
final class Ascii {
    private Ascii() {}

    /**
     * The UTF-8 bytes of a string that may be ASCII, or null for one that is
     * not: the JDK copies a compact string's bytes at memory speed.  A string
     * of as many bytes as characters is ASCII but for lone surrogates, for
     * which the encoder wrote '?': a string without '?' whose bytes hold one
     * had them, and the native side then reads the string itself.
     */
    static byte[] bytes(String s) {
        byte[] b = s.getBytes(StandardCharsets.UTF_8);
        return b.length == s.length() && s.indexOf('?') < 0 ? b : null;
    }
}
