package org.drelocrypt;

import java.nio.charset.StandardCharsets;

/** The fast way in for the usual texts, which are ASCII. */
final class Ascii {
    private Ascii() {}

    /**
     * The Latin-1 bytes of a string.  The JDK copies a compact string's bytes
     * at memory speed; they are the string's UTF-8 form when they are ASCII
     * and hold no '?', which the native side checks as it reads them: a byte
     * from 0x80 is a Latin-1 letter, a '?' may stand for a character Latin-1
     * does not have.  For any other string the native side reads the string
     * itself.
     */
    static byte[] bytes(String s) {
        return s.getBytes(StandardCharsets.ISO_8859_1);
    }
}
