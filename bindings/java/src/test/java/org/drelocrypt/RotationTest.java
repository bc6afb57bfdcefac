package org.drelocrypt;

import static org.drelocrypt.Fixtures.KEYS;
import static org.drelocrypt.Fixtures.PREVIOUS_KEYS;
import static org.drelocrypt.Fixtures.QUERY;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Path;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** Key directory lists and key rings: which key opened a token, and what fails when none does. */
class RotationTest {
    static final Path RING = Fixtures.VECTORS.resolve("ring");

    @Test
    void theFirstDirectoryThatOpensTheTokenWins(@TempDir Path empty) {
        String oldToken = Drelo.encode(QUERY, EncodeOptions.defaults().keyDir(PREVIOUS_KEYS));
        Decoded d = Drelo.decode(oldToken, DecodeOptions.defaults().keyDirs(empty, KEYS, PREVIOUS_KEYS));
        assertEquals(2, d.keyIndex().getAsInt());
        assertEquals(QUERY, d.query());
        assertTrue(d.keyStage().isEmpty());
    }

    @Test
    void whenNoDirectoryOpensItTheFirstDirectorysFailureIsReported(@TempDir Path empty) {
        String token = Drelo.encode(QUERY, EncodeOptions.defaults().keyDir(PREVIOUS_KEYS));
        // The first directory has no key: that is what is reported.
        assertEquals("key missing", assertThrows(KeyException.class,
                () -> Drelo.decode(token, DecodeOptions.defaults().keyDirs(empty, KEYS))).reason());
        assertThrows(InvalidTokenException.class,
                () -> Drelo.decode(token, DecodeOptions.defaults().keyDirs(KEYS, empty)));
    }

    @Test
    void aKeyRingEncodesWithItsCurrentKeyAndNamesTheStageThatOpened() {
        String current = Drelo.encode(QUERY, EncodeOptions.defaults().keyRing(RING));
        Decoded d = Drelo.decode(current, DecodeOptions.defaults().keyRing(RING));
        assertEquals("current", d.keyStage().orElseThrow());
        assertEquals(0, d.keyIndex().getAsInt());
        String previous = Drelo.encode(QUERY, EncodeOptions.defaults().keyDir(KEYS));
        Decoded p = Drelo.decode(previous, DecodeOptions.defaults().keyRing(RING));
        assertEquals("previous", p.keyStage().orElseThrow());
        assertEquals(2, p.keyIndex().getAsInt());
    }

    @Test
    void aTokenThatNeedsNoKeyOpensWithoutOne() {
        Decoded d = Drelo.decode(Fixtures.TOKEN_MODE_0, DecodeOptions.defaults().modes(0));
        assertTrue(d.keyIndex().isEmpty());
        assertEquals("none", d.integrity());
        assertEquals("invalid token", assertThrows(InvalidTokenException.class,
                () -> Drelo.decode(Fixtures.TOKEN_MODE_1, DecodeOptions.defaults())).getMessage());
    }

    @Test
    void keyInfoDescribesTheRecord() {
        KeyInfo info = Drelo.keyInfo("ABC", KEYS);
        assertEquals("ABC", info.keyId());
        assertEquals(38, info.keySize());
        assertEquals("ZEM", info.id());
        assertEquals("ABC", info.marketId());
        assertTrue(info.creationTime().getEpochSecond() > 0);
        assertEquals("key missing", assertThrows(KeyException.class, () -> Drelo.keyInfo("QQQ", KEYS)).reason());
    }

    @Test
    void versions() {
        assertEquals("1.1", Drelo.libraryVersion());
        assertEquals(Drelo.bindingVersion(), Drelo.version());
    }
}
