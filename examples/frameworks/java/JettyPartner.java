import java.io.IOException;
import javax.servlet.http.HttpServlet;
import javax.servlet.http.HttpServletRequest;
import javax.servlet.http.HttpServletResponse;
import org.drelocrypt.Drelo;
import org.eclipse.jetty.server.Server;
import org.eclipse.jetty.server.ServerConnector;
import org.eclipse.jetty.servlet.ServletContextHandler;
import org.eclipse.jetty.servlet.ServletHolder;

/**
 * The shop and partner as servlets in Jetty 9: the partner opens the token
 * from the parameters the container parsed, request.getParameterMap().
 * PORT (default 8091; 0: any free port, printed) on 127.0.0.1.
 */
public final class JettyPartner {
    /** The partner: one line opens the token. */
    public static final class PartnerServlet extends HttpServlet {
        private static final long serialVersionUID = 1L;

        @Override
        protected void doGet(HttpServletRequest req, HttpServletResponse resp) throws IOException {
            send(resp, PartnerPages.partner(() -> Drelo.decodeParams(req.getParameterMap(), PartnerPages.PARTNER)));
        }
    }

    public static final class ShopServlet extends HttpServlet {
        private static final long serialVersionUID = 1L;

        @Override
        protected void doGet(HttpServletRequest req, HttpServletResponse resp) throws IOException {
            send(resp, PartnerPages.shop("/partner/order"));
        }
    }

    private static void send(HttpServletResponse resp, PartnerPages.Page page) throws IOException {
        resp.setStatus(page.status());
        resp.setContentType("text/html; charset=utf-8");
        resp.getWriter().write("<!doctype html><html><body>" + page.html() + "</body></html>");
    }

    public static Server start(int port) throws Exception {
        Server server = new Server();
        ServerConnector connector = new ServerConnector(server);
        connector.setHost("127.0.0.1");
        connector.setPort(port);
        server.addConnector(connector);
        ServletContextHandler context = new ServletContextHandler();
        context.addServlet(new ServletHolder(new PartnerServlet()), "/partner/order");
        context.addServlet(new ServletHolder(new ShopServlet()), "/");
        server.setHandler(context);
        server.start();
        return server;
    }

    public static void main(String[] args) throws Exception {
        Server server = start(Integer.parseInt(System.getenv().getOrDefault("PORT", "8091")));
        System.out.println("http://127.0.0.1:" + ((ServerConnector) server.getConnectors()[0]).getLocalPort() + "/");
        server.join();
    }
}
