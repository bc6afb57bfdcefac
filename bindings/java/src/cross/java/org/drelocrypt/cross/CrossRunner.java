package org.drelocrypt.cross;

import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.LinkedHashMap;
import java.util.Map;

/**
 * The Java side of the cross-implementation matrix (tests/cross): one JSON
 * request a line on standard input, one JSON answer a line on standard
 * output ({"token"}, the decoded fields, or {"error": kind}).  Relative key
 * directories are read from the working directory.
 */
public final class CrossRunner {
    private CrossRunner() {}

    public static void main(String[] args) throws Exception {
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
        PrintStream out = new PrintStream(System.out, false, StandardCharsets.UTF_8);
        Path base = Path.of("");
        String line;
        while ((line = in.readLine()) != null) {
            if (line.isBlank()) continue;
            out.println(Json.write(answer(line, base)));
            out.flush();
        }
    }

    @SuppressWarnings("unchecked")
    static Map<String, Object> answer(String line, Path base) {
        Map<String, Object> request;
        try {
            request = (Map<String, Object>) Json.parse(line);
        } catch (RuntimeException e) {
            return Map.of("error", "argument");
        }
        Map<String, Object> outcome = Cases.run(String.valueOf(request.get("op")), request, base);
        Object error = outcome.get("error");
        if (error instanceof Map) {
            Map<String, Object> answer = new LinkedHashMap<>();
            answer.put("error", ((Map<?, ?>) error).get("kind"));
            return answer;
        }
        return outcome;
    }
}
