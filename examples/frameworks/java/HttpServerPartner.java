import com.sun.net.httpserver.HttpExchange;
import com.sun.net.httpserver.HttpServer;
import java.io.IOException;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.nio.charset.StandardCharsets;
import org.drelocrypt.Drelo;

/**
 * The shop and partner on the JDK's own HTTP server: the partner opens the
 * token from the raw query string (the part of the request URI after "?",
 * still escaped), as decode wants it.  PORT (default 8090; 0: any free port,
 * printed) on 127.0.0.1.
 */
public final class HttpServerPartner {
    public static HttpServer start(int port) throws IOException {
        HttpServer server = HttpServer.create(new InetSocketAddress(InetAddress.getLoopbackAddress(), port), 16);
        server.createContext("/", ex -> reply(ex, PartnerPages.shop("/partner/order")));
        server.createContext("/partner/order", ex -> {
            String raw = ex.getRequestURI().getRawQuery();
            reply(ex, PartnerPages.partner(() -> Drelo.decode(raw == null ? "" : raw, PartnerPages.PARTNER)));
        });
        server.start();
        return server;
    }

    private static void reply(HttpExchange ex, PartnerPages.Page page) throws IOException {
        byte[] body = ("<!doctype html><html><body>" + page.html() + "</body></html>").getBytes(StandardCharsets.UTF_8);
        ex.getResponseHeaders().set("Content-Type", "text/html; charset=utf-8");
        ex.sendResponseHeaders(page.status(), body.length);
        try (OutputStream out = ex.getResponseBody()) {
            out.write(body);
        }
    }

    public static void main(String[] args) throws IOException {
        HttpServer server = start(Integer.parseInt(System.getenv().getOrDefault("PORT", "8090")));
        System.out.println("http://127.0.0.1:" + server.getAddress().getPort() + "/");
    }
}
