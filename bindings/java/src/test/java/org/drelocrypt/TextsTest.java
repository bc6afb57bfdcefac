package org.drelocrypt;

import static org.drelocrypt.Fixtures.KEYS;
import static org.drelocrypt.Fixtures.OPEN_1;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/** Strings go to the library as UTF-8 and come back from it; bytes go as they are. */
class TextsTest {
    static Stream<String> queries() {
        return Stream.of(
                "PID=ABC1234&N=12",
                "PID=ABC1234&NAME=J\u00fcrgen M\u00fcller", // two-byte UTF-8
                "PID=ABC1234&CUR=\u20ac&CJK=\u4e2d\u6587", // three-byte
                "PID=ABC1234&E=\ud83d\ude00\ud83c\udf89", // surrogate pairs: four-byte
                "PID=ABC1234&N=" + "x\u00e9\u4e2d\ud83d\ude00".repeat(700), // beyond the stack space
                "PID=ABC1234&N=" + "a".repeat(3000)); // an ASCII text beyond the stack space
    }

    @ParameterizedTest
    @MethodSource("queries")
    void aStringComesBackAsItWent(String query) {
        for (int mode : new int[] {0, 1, 3}) {
            EncodeOptions o = EncodeOptions.defaults().keyDir(KEYS).mode(mode);
            String token = Drelo.encode(query, o);
            assertEquals(query, Drelo.decode(token, OPEN_1.modes(mode)).query(), "mode " + mode);
            // The token of the String is the token of its UTF-8 bytes.
            byte[] bytes = Drelo.encode(query.getBytes(StandardCharsets.UTF_8), o);
            assertArrayEquals(token.getBytes(StandardCharsets.UTF_8), bytes);
        }
    }

    @Test
    void bytesThatAreNotUtf8TravelIntactAsBytes() {
        byte[] query = {'P', 'I', 'D', '=', 'A', 'B', 'C', '&', 'X', '=', (byte) 0xFF, (byte) 0xC3, '(', (byte) 0xED, (byte) 0xA0, (byte) 0x80};
        byte[] token = Drelo.encode(query, EncodeOptions.defaults().keyDir(KEYS));
        Decoded d = Drelo.decode(token, OPEN_1);
        assertArrayEquals(query, d.queryBytes());
        // As a String, ill-formed sequences are U+FFFD, as Java's own decoder has them,
        // whether the token was given as bytes or as a String.
        assertEquals(new String(query, StandardCharsets.UTF_8), d.query());
        String asString = new String(token, StandardCharsets.ISO_8859_1);
        if (asString.chars().allMatch(c -> c < 0x80)) {
            assertEquals(d.query(), Drelo.decode(asString, OPEN_1).query());
        }
        byte[] mode3 = Drelo.encode(query, EncodeOptions.defaults().mode(3));
        assertEquals(new String(Drelo.decode(mode3, OPEN_1.modes(3)).queryBytes(), StandardCharsets.UTF_8),
                Drelo.decode(Drelo.encode(new String(query, StandardCharsets.UTF_8), EncodeOptions.defaults().mode(3)),
                        OPEN_1.modes(3)).query());
    }

    @Test
    void aLoneSurrogateInAQueryIsAnArgumentErrorSayingWhere() {
        for (String q : new String[] {"PID=ABC\ud800", "PID=ABC\udc00&N=1", "PID=ABC&N=\ude00\ud83d"}) {
            IllegalArgumentException e = assertThrows(IllegalArgumentException.class,
                    () -> Drelo.encode(q, Fixtures.MODE_1));
            assertTrue(e.getMessage().contains("lone surrogate at index"), e.getMessage());
        }
    }

    @Test
    void aLoneSurrogateInATokenOrParameterIsAnInvalidToken() {
        assertEquals("nul in token", assertThrows(InvalidTokenException.class,
                () -> Drelo.decode(Fixtures.TOKEN_MODE_1 + "\ud800", OPEN_1)).reason());
        assertThrows(InvalidTokenException.class,
                () -> Drelo.decode("CRYPTO=3&PID=ABC&N=\udfff", OPEN_1.modes(3)));
        var params = java.util.List.of(java.util.Map.entry("PID", "ABC1234"), java.util.Map.entry("CRYPTO", "3"),
                java.util.Map.entry("N", "\ud800"));
        assertThrows(InvalidTokenException.class, () -> Drelo.decodeParams(params, OPEN_1.modes(3)));
    }

    @Test
    void theDecodedCopyOfBytesIsTheCallersOwn() {
        Decoded d = Drelo.decode(Fixtures.TOKEN_MODE_1.getBytes(StandardCharsets.US_ASCII), OPEN_1);
        d.queryBytes()[0] = 'X';
        assertEquals(Fixtures.QUERY, d.query());
    }
}
