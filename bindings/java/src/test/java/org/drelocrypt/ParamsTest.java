package org.drelocrypt;

import static org.drelocrypt.Fixtures.KEYS;
import static org.drelocrypt.Fixtures.OPEN_1;
import static org.drelocrypt.Fixtures.QUERY;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.net.URLDecoder;
import java.nio.charset.StandardCharsets;
import java.time.Duration;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.api.Test;

/** Tokens opened from parameters as a servlet container or a hand-written parser gives them. */
class ParamsTest {
    /** A query string parsed as a servlet container parses it: names in order, values unescaped. */
    static Map<String, String[]> parameterMap(String query) {
        Map<String, List<String>> lists = new LinkedHashMap<>();
        for (String part : query.split("&")) {
            int eq = part.indexOf('=');
            String name = URLDecoder.decode(eq < 0 ? part : part.substring(0, eq), StandardCharsets.UTF_8);
            String value = eq < 0 ? "" : URLDecoder.decode(part.substring(eq + 1), StandardCharsets.UTF_8);
            lists.computeIfAbsent(name, k -> new ArrayList<>()).add(value);
        }
        Map<String, String[]> map = new LinkedHashMap<>();
        lists.forEach((k, v) -> map.put(k, v.toArray(new String[0])));
        return map;
    }

    static List<Map.Entry<String, String>> pairs(String query) {
        List<Map.Entry<String, String>> list = new ArrayList<>();
        parameterMap(query).forEach((k, vs) -> {
            for (String v : vs) list.add(Map.entry(k, v));
        });
        return list;
    }

    @Test
    void everyModeOpensFromItsParsedParameters() {
        String query = "PID=ABC1234&N=12&NOTE=a b+c&CUR=\u20ac";
        for (int mode : new int[] {0, 1, 3}) {
            String token = Drelo.encode(query, EncodeOptions.defaults().keyDir(KEYS).mode(mode));
            DecodeOptions o = OPEN_1.modes(mode);
            assertEquals(Drelo.decode(token, o).query(), Drelo.decodeParams(parameterMap(token), o).query());
            assertEquals(Drelo.decode(token, o).query(), Drelo.decodeParams(pairs(token), o).query());
        }
    }

    @Test
    void parametersAddedAroundATokenDoNotMatter() {
        String token = Drelo.encode(QUERY, Fixtures.MODE_1.lifetime(Duration.ofMinutes(10)));
        Decoded d = Drelo.decodeParams(parameterMap("utm_source=mail&" + token + "&utm_medium=e%20mail"),
                OPEN_1.requireExpiry());
        assertEquals("verified", d.integrity());
        assertEquals(1, d.mode());
    }

    @Test
    void aRepeatedTokenParameterIsAnInvalidTokenWhateverTheForm() {
        String token = Drelo.encode(QUERY, Fixtures.MODE_1);
        for (String twice : new String[] {token + "&PID=ABC1234", token + "&CRYPTO=1", token + "&DATA=AAAA"}) {
            assertEquals("duplicate", assertThrows(InvalidTokenException.class,
                    () -> Drelo.decodeParams(parameterMap(twice), OPEN_1)).reason());
            assertThrows(InvalidTokenException.class, () -> Drelo.decodeParams(pairs(twice), OPEN_1));
        }
    }

    @Test
    void theMapsOrderIsTheOrderOfAModeThreeToken() {
        String token = Drelo.encode("PID=ABC1234&A=1&B=2", EncodeOptions.defaults().mode(3));
        Map<String, String[]> map = parameterMap(token);
        assertEquals("PID=ABC1234&A=1&B=2", Drelo.decodeParams(map, OPEN_1.modes(3)).query());
        Map<String, String[]> reversed = new LinkedHashMap<>();
        List<String> names = new ArrayList<>(map.keySet());
        for (int i = names.size() - 1; i >= 0; i--) reversed.put(names.get(i), map.get(names.get(i)));
        // Reordered parameters make another mode 3 token: what opens is what the map holds.
        assertEquals(Drelo.decode(String.join("&", reversed.entrySet().stream()
                .map(e -> e.getKey() + "=" + e.getValue()[0]).toList()), OPEN_1.modes(3)).query(),
                Drelo.decodeParams(reversed, OPEN_1.modes(3)).query());
    }

    @Test
    void nullsInsideTheParametersAreNullPointerExceptions() {
        Map<String, String[]> nullValues = new LinkedHashMap<>();
        nullValues.put("PID", null);
        assertThrows(NullPointerException.class, () -> Drelo.decodeParams(nullValues, OPEN_1));
        Map<String, String[]> nullValue = new LinkedHashMap<>();
        nullValue.put("PID", new String[] {null});
        assertThrows(NullPointerException.class, () -> Drelo.decodeParams(nullValue, OPEN_1));
        List<Map.Entry<String, String>> nullEntry = new ArrayList<>();
        nullEntry.add(null);
        assertThrows(NullPointerException.class, () -> Drelo.decodeParams(nullEntry, OPEN_1));
    }

    @Test
    void noParametersAtAllIsAnInvalidToken() {
        assertThrows(InvalidTokenException.class, () -> Drelo.decodeParams(Map.of(), OPEN_1));
        assertThrows(InvalidTokenException.class, () -> Drelo.decodeParams(List.of(), OPEN_1));
    }
}
