import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.net.URI;
import java.net.http.HttpClient;
import java.net.http.HttpRequest;
import java.net.http.HttpResponse;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.time.Duration;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Stream;
import org.drelocrypt.Drelo;
import org.drelocrypt.EncodeOptions;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Both Java examples end to end: each runs as its own program (the main the
 * README shows) listening on 127.0.0.1, reached over HTTP.  The shop's link
 * opens at the partner (added parameters do not stop it); a link made under
 * the previous key opens; every bad token gets the one refusal page; a link
 * past its lifetime (the partner's clock moved on with PARTNER_NOW) gets the
 * expired-link page.  System property drelo.examples.classpath is the
 * classpath the programs run with.
 */
class ExamplesTest {
    static final Path ROOT = Path.of(System.getProperty("drelo.root", "../..")).toAbsolutePath().normalize();
    static final HttpClient HTTP = HttpClient.newBuilder().connectTimeout(Duration.ofSeconds(10)).build();
    static final List<Process> STARTED = new ArrayList<>();

    /** A running example: its base URL. */
    record Site(String name, String base) {}

    static Site start(String mainClass, String partnerNow) throws Exception {
        List<String> cmd = List.of(Path.of(System.getProperty("java.home"), "bin", "java").toString(),
                "-cp", System.getProperty("drelo.examples.classpath"), mainClass);
        ProcessBuilder pb = new ProcessBuilder(cmd).directory(ROOT.toFile()).redirectErrorStream(true);
        pb.environment().put("PORT", "0");
        if (partnerNow != null) pb.environment().put("PARTNER_NOW", partnerNow);
        Process p = pb.start();
        STARTED.add(p);
        BufferedReader out = new BufferedReader(new InputStreamReader(p.getInputStream(), StandardCharsets.UTF_8));
        String line;
        while ((line = out.readLine()) != null && !line.startsWith("http://127.0.0.1:")) {
            System.out.println(mainClass + ": " + line);
        }
        assertTrue(line != null, mainClass + " ended without printing its address");
        // The rest of its output (refusal logs) goes on to ours.
        Thread drain = new Thread(() -> out.lines().forEach(l -> System.out.println(mainClass + ": " + l)));
        drain.setDaemon(true);
        drain.start();
        return new Site(mainClass, line.substring(0, line.length() - 1));
    }

    static final List<Site> SITES = new ArrayList<>();
    static final List<Site> LATER = new ArrayList<>();

    static synchronized List<Site> sites() throws Exception {
        if (SITES.isEmpty()) {
            long inAnHour = System.currentTimeMillis() / 1000 + 3600;
            for (String main : List.of("HttpServerPartner", "JettyPartner")) {
                SITES.add(start(main, null));
                LATER.add(start(main, Long.toString(inAnHour)));
            }
        }
        return SITES;
    }

    static Stream<Integer> examples() throws Exception {
        sites();
        return Stream.of(0, 1);
    }

    @AfterAll
    static void stop() throws InterruptedException {
        for (Process p : STARTED) {
            p.destroy();
            p.waitFor(10, TimeUnit.SECONDS);
        }
    }

    static HttpResponse<String> get(String url) throws Exception {
        return HTTP.send(HttpRequest.newBuilder(URI.create(url)).timeout(Duration.ofSeconds(20)).build(),
                HttpResponse.BodyHandlers.ofString());
    }

    static String element(String page, String id) {
        Matcher m = Pattern.compile("id=\"" + id + "\"[^>]*>(.*?)</", Pattern.DOTALL).matcher(page);
        assertTrue(m.find(), "no #" + id + " in " + page);
        return m.group(1).replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&amp;", "&");
    }

    static String shopLink(Site site) throws Exception {
        HttpResponse<String> shop = get(site.base() + "/");
        assertEquals(200, shop.statusCode(), shop.body());
        Matcher m = Pattern.compile("id=\"link\" href=\"([^\"]*)\"").matcher(shop.body());
        assertTrue(m.find(), shop.body());
        return m.group(1).replace("&amp;", "&");
    }

    static void opens(Site site, String target) throws Exception {
        HttpResponse<String> page = get(site.base() + target);
        assertEquals(200, page.statusCode(), site.name() + ": " + page.body());
        String query = element(page.body(), "query");
        assertEquals(PartnerPages.ORDER, query.substring(0, query.lastIndexOf("&EXP=")));
        assertTrue(page.body().contains("<tr><th>ITEM</th><td>Blue mug</td></tr>"), page.body());
    }

    @ParameterizedTest
    @MethodSource("examples")
    void theShopsLinkOpensAtThePartner(int example) throws Exception {
        Site site = SITES.get(example);
        String link = shopLink(site);
        opens(site, link);
        opens(site, link + "&utm_source=newsletter&utm_medium=e%20mail");
    }

    @ParameterizedTest
    @MethodSource("examples")
    void aLinkMadeUnderThePreviousKeyOpens(int example) throws Exception {
        String token = Drelo.encode(PartnerPages.ORDER, EncodeOptions.defaults()
                .keyDir(ROOT.resolve("examples/handoff/keys/previous")).lifetime(Duration.ofMinutes(10)));
        opens(SITES.get(example), "/partner/order?" + token);
    }

    @ParameterizedTest
    @MethodSource("examples")
    void everyBadTokenGetsTheOneRefusalPage(int example) throws Exception {
        Site site = SITES.get(example);
        String token = shopLink(site).substring("/partner/order?".length());
        int data = token.indexOf("DATA=") + 5;
        String flipped = token.substring(0, data + 2) + (token.charAt(data + 2) == 'A' ? 'B' : 'A') + token.substring(data + 3);
        // "+" where the token has an escaped "+" or "/": read as a blank.
        String plus = token.replaceAll("%2B|%2F", "+");
        List<String> bad = new ArrayList<>(List.of(flipped,
                token.replace("PID=ABC1234", "PID=ABC9999"),
                Drelo.encode(PartnerPages.ORDER, EncodeOptions.defaults().mode(0)),
                Drelo.encode(PartnerPages.ORDER, EncodeOptions.defaults().keyDir(ROOT.resolve("examples/keys"))),
                Drelo.encode("PID=QQQ1&N=1", EncodeOptions.defaults().mode(0)).replace("CRYPTO=0", "CRYPTO=1"),
                token.replace("DATA=", "DATA=%00"),
                ""));
        if (!plus.equals(token)) bad.add(plus);
        for (String b : bad) {
            HttpResponse<String> page = get(site.base() + "/partner/order?" + b);
            assertEquals(400, page.statusCode(), site.name() + " " + b + ": " + page.body());
            assertTrue(page.body().contains("Invalid link"), page.body());
        }
    }

    @ParameterizedTest
    @MethodSource("examples")
    void aLinkPastItsLifetimeGetsTheExpiredPage(int example) throws Exception {
        String link = shopLink(SITES.get(example));
        HttpResponse<String> page = get(LATER.get(example).base() + link);
        assertEquals(410, page.statusCode(), page.body());
        assertTrue(page.body().contains("This link has expired"), page.body());
    }
}
