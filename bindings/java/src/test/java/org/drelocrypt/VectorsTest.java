package org.drelocrypt;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.stream.Stream;
import org.drelocrypt.cross.Cases;
import org.drelocrypt.cross.Json;
import org.junit.jupiter.api.DynamicTest;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestFactory;

/**
 * Every case of the shared conformance vectors (tests/vectors/tokens.json)
 * through the public interface: the token, the decoded fields, or the kind
 * and reason of the failure, exactly as the file says.
 */
class VectorsTest {
    @SuppressWarnings("unchecked")
    static Map<String, Object> vectors() throws IOException {
        String text = Files.readString(Fixtures.VECTORS.resolve("tokens.json"), StandardCharsets.UTF_8);
        return (Map<String, Object>) Json.parse(text);
    }

    @Test
    void theFileIsOfAFormatThisReaderKnows() throws IOException {
        assertEquals(1L, vectors().get("format"));
    }

    @TestFactory
    @SuppressWarnings("unchecked")
    Stream<DynamicTest> everyCase() throws IOException {
        Map<String, Object> file = vectors();
        List<DynamicTest> tests = new ArrayList<>();
        for (String section : List.of("encode", "decode", "params")) {
            for (Object c : (List<Object>) file.get(section)) {
                Map<String, Object> v = (Map<String, Object>) c;
                Map<String, Object> input = (Map<String, Object>) v.get("input");
                Object expect = v.get("expect");
                tests.add(DynamicTest.dynamicTest(section + ": " + v.get("name"),
                        () -> assertEquals(expect, Cases.run(section, input, Fixtures.VECTORS),
                                () -> "input " + Json.write(input))));
            }
        }
        return tests.stream();
    }
}
