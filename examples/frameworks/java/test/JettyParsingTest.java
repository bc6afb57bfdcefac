import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.Map;
import org.drelocrypt.DecodeOptions;
import org.drelocrypt.Drelo;
import org.drelocrypt.EncodeOptions;
import org.drelocrypt.InvalidTokenException;
import org.eclipse.jetty.util.MultiMap;
import org.eclipse.jetty.util.UrlEncoded;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * Tokens opened from what Jetty's own query parser (UrlEncoded, the parser
 * behind getParameterMap) makes of their URLs: every mode, parameters
 * added around them, a token parameter given twice.
 */
class JettyParsingTest {
    static final Path ROOT = Path.of(System.getProperty("drelo.root", "../..")).toAbsolutePath().normalize();
    static final Path KEYS = ROOT.resolve("examples/keys");

    static Map<String, String[]> parsed(String query) {
        MultiMap<String> params = new MultiMap<>();
        UrlEncoded.decodeTo(query, params, StandardCharsets.UTF_8);
        return params.toStringArrayMap();
    }

    @ParameterizedTest
    @ValueSource(ints = {0, 1, 3})
    void aTokenOpensFromJettysParameters(int mode) {
        String query = "PID=ABC1234&N=12&NOTE=a b+c&NAME=J\u00fcrgen&SUM=1%2B1=2";
        String token = Drelo.encode(query, EncodeOptions.defaults().keyDir(KEYS).mode(mode));
        DecodeOptions o = DecodeOptions.defaults().keyDirs(KEYS).modes(mode);
        String expected = Drelo.decode(token, o).query();
        assertEquals(expected, Drelo.decodeParams(parsed(token), o).query());
        if (mode != 3) {
            // A mode 3 token is all of its parameters; the others ignore added ones.
            assertEquals(expected, Drelo.decodeParams(parsed("lang=de&" + token + "&utm_source=x"), o).query());
        }
    }

    @ParameterizedTest
    @ValueSource(strings = {"&PID=ABC1234", "&CRYPTO=1", "&DATA=AAAA"})
    void aTokenParameterTwiceIsAnInvalidToken(String again) {
        String token = Drelo.encode("PID=ABC1234&N=12", EncodeOptions.defaults().keyDir(KEYS));
        assertThrows(InvalidTokenException.class,
                () -> Drelo.decodeParams(parsed(token + again), DecodeOptions.defaults().keyDirs(KEYS)));
    }
}
