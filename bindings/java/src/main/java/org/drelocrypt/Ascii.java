package org.drelocrypt;

import java.nio.charset.StandardCharsets;

/** The fast way in for the usual texts, which are ASCII. */
final class Ascii {
    private Ascii() {}

    /**
     * The bytes of an ASCII string (its UTF-8 form), or null for any other:
     * those go to the native side as Strings, which checks their surrogates.
     * The JDK copies a compact string's bytes at memory speed; a string of as
     * many bytes as characters is ASCII unless the encoder put a '?' for a
     * lone surrogate, which a string without '?' cannot have had.
     */
    static byte[] bytes(String s) {
        byte[] b = s.getBytes(StandardCharsets.UTF_8);
        return b.length == s.length() && s.indexOf('?') < 0 ? b : null;
    }
}
