package org.drelocrypt;

import static org.drelocrypt.Fixtures.KEYS;
import static org.drelocrypt.Fixtures.OPEN_1;
import static org.drelocrypt.Fixtures.QUERY;
import static org.drelocrypt.Fixtures.TOKEN_MODE_1;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertInstanceOf;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Clock;
import java.time.Duration;
import java.time.Instant;
import java.time.ZoneOffset;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** Which exception each kind of failure gives, with what code, reason and message. */
class ErrorsTest {
    static Clock at(long seconds) {
        return Clock.fixed(Instant.ofEpochSecond(seconds), ZoneOffset.UTC);
    }

    static Stream<Arguments> invalidTokens() {
        String flipped = TOKEN_MODE_1.substring(0, TOKEN_MODE_1.length() - 3) + "B"
                + TOKEN_MODE_1.substring(TOKEN_MODE_1.length() - 2);
        return Stream.of(
                Arguments.of("padding or checksum", flipped, OPEN_1),
                Arguments.of("mode not accepted", Fixtures.TOKEN_MODE_0, OPEN_1),
                Arguments.of("needs key", TOKEN_MODE_1, DecodeOptions.defaults()),
                Arguments.of("no tag where required", TOKEN_MODE_1, OPEN_1.requireIntegrity()),
                Arguments.of("no EXP where required", TOKEN_MODE_1, OPEN_1.requireExpiry()),
                Arguments.of("NUL in token", TOKEN_MODE_1 + "\0", OPEN_1),
                Arguments.of("PID changed", TOKEN_MODE_1.replace("ABC1234", "ABC9999"), OPEN_1),
                Arguments.of("not a token", "hello", OPEN_1));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("invalidTokens")
    void aTokenThatMustNotBeTrustedIsAnInvalidToken(String what, String token, DecodeOptions o) {
        InvalidTokenException e = assertThrows(InvalidTokenException.class, () -> Drelo.decode(token, o));
        // One message for all of them: a page built from it tells nothing.
        assertEquals("invalid token", e.getMessage());
        assertTrue(!(e instanceof ExpiredTokenException), what);
        assertTrue(!e.reason().isEmpty() && !e.reason().equals("unknown"), e.reason());
    }

    @Test
    void paddingAndChecksumFailuresKeepTheirCodeForTheLogs() {
        String t = TOKEN_MODE_1;
        String lastBlock = t.substring(0, t.length() - 3) + (t.charAt(t.length() - 3) == 'A' ? 'B' : 'A')
                + t.substring(t.length() - 2);
        InvalidTokenException e = assertThrows(InvalidTokenException.class, () -> Drelo.decode(lastBlock, OPEN_1));
        assertTrue(e.code() == -3 || e.code() == -8, "UER_BADPAD or UER_CRC: " + e.code());
        assertTrue(e.reason().equals("padding") || e.reason().equals("checksum"), e.reason());
    }

    @Test
    void anExpiredTokenSaysWhenItExpired() {
        EncodeOptions tenMinutes = Fixtures.MODE_1.lifetime(Duration.ofMinutes(10)).clock(at(1767225600));
        String token = Drelo.encode(QUERY, tenMinutes);
        // At EXP it still opens; a second later it is expired, unless the leeway covers it.
        Decoded atExp = Drelo.decode(token, OPEN_1.clock(at(1767226200)));
        assertEquals(Instant.ofEpochSecond(1767226200), atExp.expiresAt().orElseThrow());
        assertEquals(QUERY + "&EXP=1767226200", atExp.query());
        ExpiredTokenException e = assertThrows(ExpiredTokenException.class,
                () -> Drelo.decode(token, OPEN_1.clock(at(1767226201))));
        assertEquals(Instant.ofEpochSecond(1767226200), e.expiredAt());
        assertEquals("expired", e.reason());
        assertInstanceOf(InvalidTokenException.class, e);
        Drelo.decode(token, OPEN_1.clock(at(1767226230)).leeway(Duration.ofSeconds(30)));
        assertThrows(ExpiredTokenException.class,
                () -> Drelo.decode(token, OPEN_1.clock(at(1767226231)).leeway(Duration.ofSeconds(30))));
    }

    @Test
    void keyFailuresAreKeyExceptions(@TempDir Path dir) throws Exception {
        KeyException missing = assertThrows(KeyException.class,
                () -> Drelo.encode(QUERY, EncodeOptions.defaults().keyDir(dir)));
        assertEquals("key missing", missing.reason());
        assertEquals(-2, missing.code());
        Files.write(dir.resolve("ABC.des"), new byte[38]); // the right size, no valid record
        KeyException invalid = assertThrows(KeyException.class, () -> Drelo.keyInfo("ABC", dir));
        assertEquals("key invalid", invalid.reason());
        assertEquals(38, invalid.keyInfo().orElseThrow().keySize());
        Files.write(dir.resolve("ABC.des"), new byte[100]);
        assertEquals("key unusable",
                assertThrows(KeyException.class, () -> Drelo.encode(QUERY, EncodeOptions.defaults().keyDir(dir))).reason());
    }

    static Stream<Arguments> refusedArguments() {
        return Stream.of(
                Arguments.of("no pid", (Runnable) () -> Drelo.encode("N=12", Fixtures.MODE_1)),
                Arguments.of("mode reserved", (Runnable) () -> Drelo.encode(QUERY, Fixtures.MODE_1.mode(2))),
                Arguments.of("mode range", (Runnable) () -> Drelo.encode(QUERY, Fixtures.MODE_1.mode(7))),
                Arguments.of("no key dir", (Runnable) () -> Drelo.encode(QUERY, EncodeOptions.defaults())),
                Arguments.of("lifetime mode", (Runnable) () -> Drelo.encode(QUERY,
                        Fixtures.MODE_1.mode(3).lifetime(Duration.ofSeconds(60)))),
                Arguments.of("lifetime range", (Runnable) () -> Drelo.encode(QUERY,
                        Fixtures.MODE_1.lifetime(Duration.ofSeconds(-1)))),
                Arguments.of("exp present", (Runnable) () -> Drelo.encode(QUERY + "&EXP=1",
                        Fixtures.MODE_1.lifetime(Duration.ofSeconds(60)))),
                Arguments.of("nul byte", (Runnable) () -> Drelo.encode(QUERY + "\0", Fixtures.MODE_1)),
                Arguments.of("bad option", (Runnable) () -> Drelo.decode(TOKEN_MODE_1,
                        OPEN_1.leeway(Duration.ofSeconds(-5)))),
                Arguments.of("bad option", (Runnable) () -> Drelo.decode(TOKEN_MODE_1, OPEN_1.modes(1, 9))),
                Arguments.of("key dirs and ring", (Runnable) () -> Drelo.decode(TOKEN_MODE_1,
                        OPEN_1.keyRing(Fixtures.VECTORS.resolve("ring")))));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("refusedArguments")
    void argumentsTheLibraryRefusesAreIllegalArgumentExceptionsNamingTheCause(String reason, Runnable call) {
        DreloArgumentException e = assertThrows(DreloArgumentException.class, call::run);
        assertEquals(reason, e.reason());
        assertTrue(!e.getMessage().isEmpty() && !e.getMessage().equals("invalid token"), e.getMessage());
    }

    @Test
    void nullsAreNullPointerExceptionsNamingTheArgument() {
        assertEquals("query", assertThrows(NullPointerException.class,
                () -> Drelo.encode((String) null, Fixtures.MODE_1)).getMessage());
        assertEquals("token", assertThrows(NullPointerException.class,
                () -> Drelo.decode((byte[]) null, OPEN_1)).getMessage());
        assertEquals("options", assertThrows(NullPointerException.class,
                () -> Drelo.decode(TOKEN_MODE_1, null)).getMessage());
        assertThrows(NullPointerException.class, () -> OPEN_1.keyDirs((Path) null));
        assertThrows(NullPointerException.class, () -> OPEN_1.keyDirs((Path[]) null));
        assertThrows(NullPointerException.class, () -> OPEN_1.clock(null));
        assertThrows(NullPointerException.class, () -> Fixtures.MODE_1.lifetime(null));
        assertThrows(NullPointerException.class, () -> Drelo.keyInfo(null, KEYS));
        assertThrows(NullPointerException.class, () -> Drelo.decodeParams((java.util.Map<String, String[]>) null, OPEN_1));
    }

    @Test
    void optionsTheBindingCannotPassAreRefusedBeforeAnyCall() {
        assertThrows(IllegalArgumentException.class, () -> OPEN_1.leeway(Duration.ofMillis(1500)));
        assertThrows(IllegalArgumentException.class, () -> OPEN_1.modes());
        assertThrows(IllegalArgumentException.class, () -> Drelo.keyInfo("A\0B", KEYS));
        assertThrows(IllegalArgumentException.class, () -> Drelo.keyInfo("AB\uDC00", KEYS));
        Path zipPath = java.nio.file.FileSystems.getDefault().getPath("x");
        OPEN_1.keyDirs(zipPath); // the default file system is fine
    }

    @Test
    void aModeOutsideTheMaskIsTheLibrarysOptionError() {
        for (int mode : new int[] {-1, 4, 31, 40, Integer.MAX_VALUE}) {
            DreloArgumentException e = assertThrows(DreloArgumentException.class,
                    () -> Drelo.decode(TOKEN_MODE_1, OPEN_1.modes(mode)));
            assertEquals("bad option", e.reason(), "mode " + mode);
        }
    }
}
