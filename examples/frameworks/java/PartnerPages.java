import java.nio.file.Path;
import java.time.Clock;
import java.time.Duration;
import java.time.Instant;
import java.time.ZoneOffset;
import org.drelocrypt.Decoded;
import org.drelocrypt.DecodeOptions;
import org.drelocrypt.Drelo;
import org.drelocrypt.EncodeOptions;
import org.drelocrypt.ExpiredTokenException;
import org.drelocrypt.InvalidTokenException;
import org.drelocrypt.KeyException;

/**
 * The shop and the partner that the two Java examples share: the shop's page
 * links to the partner with an order in a mode 1 token valid for 10 minutes;
 * the partner opens it with its current key, then its previous one, accepts
 * mode 1 only and requires a lifetime.  PARTNER_NOW (Unix seconds) sets the
 * partner's clock.  Key directories are read from KEYS_ROOT (default: the
 * repository's examples folder, as run from its root).
 */
final class PartnerPages {
    static final Path EXAMPLES = Path.of(System.getenv().getOrDefault("KEYS_ROOT", "examples"));
    static final String ORDER = "PID=ABC1234&ORDER=4711&ITEM=Blue mug&QTY=2";
    static final Duration LINK_LIFETIME = Duration.ofMinutes(10);

    static final EncodeOptions SHOP = EncodeOptions.defaults().keyDir(EXAMPLES.resolve("keys"))
            .lifetime(LINK_LIFETIME);
    static final DecodeOptions PARTNER = withClock(DecodeOptions.defaults()
            .keyDirs(EXAMPLES.resolve("keys"), EXAMPLES.resolve("handoff/keys/previous"))
            .modes(1).requireExpiry());

    private static DecodeOptions withClock(DecodeOptions o) {
        String now = System.getenv("PARTNER_NOW");
        return now == null ? o : o.clock(Clock.fixed(Instant.ofEpochSecond(Long.parseLong(now)), ZoneOffset.UTC));
    }

    /** An HTTP answer: status and HTML page. */
    record Page(int status, String html) {}

    static String escape(String s) {
        return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace("\"", "&quot;");
    }

    static Page shop(String partnerPath) {
        String token = Drelo.encode(ORDER, SHOP);
        return new Page(200, "<h1>Shop</h1><a id=\"link\" href=\"" + escape(partnerPath + "?" + token)
                + "\">Order at the partner</a>");
    }

    /** The partner's page for an opened token, or the one refusal page. */
    interface Opener {
        Decoded open();
    }

    static Page partner(Opener opener) {
        try {
            Decoded d = opener.open();
            StringBuilder rows = new StringBuilder();
            for (String part : d.query().split("&")) {
                String[] nv = part.split("=", 2);
                rows.append("<tr><th>").append(escape(nv[0])).append("</th><td>")
                        .append(escape(nv.length > 1 ? nv[1] : "")).append("</td></tr>");
            }
            return new Page(200, "<h1>Order</h1><p id=\"query\">" + escape(d.query()) + "</p><p id=\"valid-until\">"
                    + d.expiresAt().orElseThrow() + "</p><table>" + rows + "</table>");
        } catch (ExpiredTokenException e) {
            return new Page(410, "<h1>This link has expired</h1><p id=\"expired-at\">" + e.expiredAt() + "</p>");
        } catch (InvalidTokenException | KeyException e) {
            // One page for every refusal; the reason goes to the log only.
            System.err.println("partner: refused a token (" + e.reason() + ")");
            return new Page(400, "<h1>Invalid link</h1>");
        }
    }

    private PartnerPages() {}
}
