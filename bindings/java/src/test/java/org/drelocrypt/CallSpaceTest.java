package org.drelocrypt;

import static org.drelocrypt.Fixtures.OPEN_1;
import static org.drelocrypt.Fixtures.QUERY;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.time.Clock;
import java.time.Duration;
import java.time.Instant;
import java.time.ZoneId;
import java.util.stream.IntStream;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The String calls' texts in their thread's native space: what fits, what
 * does not (the query, or only the token), and that nothing stays there.
 */
class CallSpaceTest {
    /** Room for texts in the space. */
    static final int ROOM = CallSpace.SIZE - CallSpace.TEXT_AT;

    /**
     * Query lengths around the edges: the query and its token fit, the query
     * fits and its token (a third longer, more once escaped) does not, the
     * query alone is one byte short of fitting, fits exactly or is too long.
     */
    static IntStream lengths() {
        return IntStream.of(ROOM / 4, ROOM / 2 - 64, ROOM / 2, ROOM / 2 + 64, ROOM - 2, ROOM - 1, ROOM, ROOM + 1);
    }

    /**
     * A query of n bytes, as ASCII, with a '?', with a Latin-1 letter, with a
     * character beyond Latin-1; of letters, or of a character escaped (a token
     * over twice as long as its query).
     */
    static Stream<String> queries() {
        return lengths().boxed().flatMap(n -> Stream.of("", "?", "\u00e9", "\u20ac").flatMap(extra -> Stream.of("x", "<")
                .map(filler -> QUERY + "&N=" + extra + filler.repeat(n - QUERY.length() - 3 - extra.length()))));
    }

    @ParameterizedTest
    @MethodSource("queries")
    void aTextOnEitherSideOfTheSpacesSizeComesBackAsItWent(String query) {
        for (int mode : new int[] {0, 1}) {
            String token = Drelo.encode(query, Fixtures.MODE_1.mode(mode));
            assertEquals(query, Drelo.decode(token, OPEN_1.modes(mode)).query(), "mode " + mode);
            assertTrue(CallSpace.mine().textsWiped(), "mode " + mode);
        }
    }

    @Test
    void aCharacterThatIsNotAsciiIsFoundWhereverItIs() {
        // The check of the Latin-1 bytes goes in blocks of 64 and 16, then byte by byte.
        String plain = QUERY + "&N=" + "x".repeat(140);
        for (String c : new String[] {"\u00e9", "\u20ac", "\ud83d\ude00"}) {
            for (int at = QUERY.length() + 3; at <= plain.length(); at++) {
                String query = plain.substring(0, at) + c + plain.substring(at);
                String token = Drelo.encode(query, Fixtures.MODE_1.mode(0));
                assertEquals(query, Drelo.decode(token, OPEN_1.modes(0)).query(), "at " + at);
            }
        }
    }

    @Test
    void nothingStaysInTheSpaceAfterAFailure() {
        String token = Drelo.encode(QUERY, Fixtures.MODE_1);
        String big = Drelo.encode(QUERY + "&N=" + "x".repeat(ROOM / 2), Fixtures.MODE_1.mode(0));
        Runnable[] failing = {
            () -> Drelo.decode(token.substring(0, token.length() - 2), OPEN_1), // checksum
            () -> Drelo.decode(token, OPEN_1.requireIntegrity()), // refused after opening
            () -> Drelo.decode(big.replace("DATA=U", "DATA=V"), OPEN_1.modes(0)), // bytes past the token
            () -> Drelo.decode(token, DecodeOptions.defaults()), // needs a key
            () -> Drelo.encode("N=1", Fixtures.MODE_1), // no PID
            () -> Drelo.encode(QUERY + "&N=\ud800", Fixtures.MODE_1), // lone surrogate
            () -> Drelo.encode(QUERY, EncodeOptions.defaults()), // mode 1 without a key
        };
        for (int i = 0; i < failing.length; i++) {
            assertThrows(RuntimeException.class, failing[i]::run, "call " + i);
            assertTrue(CallSpace.mine().textsWiped(), "call " + i);
        }
    }

    @Test
    void aClockThatCallsInAgainGetsItsOwnResultsAndLeavesTheCallersAlone() {
        Clock base = Clock.systemUTC();
        Clock calling = new Clock() {
            @Override
            public Instant instant() {
                // The same thread's space, used before the outer call puts its text in.
                String inner = Drelo.encode(QUERY + "&INNER=1", Fixtures.MODE_1.mode(0));
                assertEquals(QUERY + "&INNER=1", Drelo.decode(inner, OPEN_1.modes(0)).query());
                return base.instant();
            }

            @Override
            public ZoneId getZone() {
                return base.getZone();
            }

            @Override
            public Clock withZone(ZoneId zone) {
                return this;
            }
        };
        String query = QUERY + "&OUTER=1";
        String token = Drelo.encode(query, Fixtures.MODE_1.lifetime(Duration.ofMinutes(1)).clock(calling));
        Decoded d = Drelo.decode(token, OPEN_1.requireExpiry().clock(calling));
        assertEquals(query + "&EXP=" + d.expiresAt().orElseThrow().getEpochSecond(), d.query());
        assertTrue(CallSpace.mine().textsWiped());
    }
}
