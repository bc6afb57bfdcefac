// The shop and the partner on System.Net.HttpListener: the shop's page links
// to the partner with an order in a mode 1 token valid for 10 minutes; the
// partner opens it from the parameters the listener parsed
// (Request.QueryString, a NameValueCollection), with its current key, then
// its previous one, accepting mode 1 only and requiring a lifetime.
// PARTNER_NOW (Unix seconds) sets the partner's clock; KEYS_ROOT the folder
// of the key directories (default: examples, as run from the repository's
// root).  Run: mono PartnerListener.exe (PORT, default 8092, on 127.0.0.1).
using System;
using System.IO;
using System.Net;
using System.Net.Sockets;
using System.Text;
using System.Threading;
using DreloCrypt;

namespace DreloCrypt.Examples
{
    public sealed class PartnerListener : IDisposable
    {
        public const string Order = "PID=ABC1234&ORDER=4711&ITEM=Blue mug&QTY=2";
        private static readonly string Examples = Environment.GetEnvironmentVariable("KEYS_ROOT") ?? "examples";

        private readonly HttpListener listener = new HttpListener();
        private readonly Thread loop;
        private readonly EncodeOptions shop = new EncodeOptions
        {
            KeyDir = Path.Combine(Examples, "keys"),
            Lifetime = TimeSpan.FromMinutes(10),
        };
        private readonly DecodeOptions partner;

        public string BaseUrl { get; private set; }

        public PartnerListener(int port, DateTimeOffset? partnerNow)
        {
            partner = new DecodeOptions
            {
                KeyDirs = new[] { Path.Combine(Examples, "keys"), Path.Combine(Examples, "handoff/keys/previous") },
                Modes = new[] { 1 },
                RequireExpiry = true,
                Now = partnerNow,
            };
            if (port == 0) port = FreePort();
            BaseUrl = "http://127.0.0.1:" + port;
            listener.Prefixes.Add(BaseUrl + "/");
            listener.Start();
            loop = new Thread(Serve) { IsBackground = true };
            loop.Start();
        }

        private static int FreePort()
        {
            var probe = new TcpListener(IPAddress.Loopback, 0);
            probe.Start();
            int port = ((IPEndPoint)probe.LocalEndpoint).Port;
            probe.Stop();
            return port;
        }

        private void Serve()
        {
            while (listener.IsListening)
            {
                HttpListenerContext ctx;
                try { ctx = listener.GetContext(); }
                catch (HttpListenerException) { return; }
                catch (ObjectDisposedException) { return; }
                ThreadPool.QueueUserWorkItem(_ => Answer(ctx));
            }
        }

        private static string Escape(string s)
        {
            return WebUtility.HtmlEncode(s);
        }

        private void Answer(HttpListenerContext ctx)
        {
            int status;
            string html;
            if (ctx.Request.Url.AbsolutePath == "/partner/order")
            {
                try
                {
                    Decoded d = Drelo.DecodeParams(ctx.Request.QueryString, partner);
                    var rows = new StringBuilder();
                    foreach (string part in d.Query.Split('&'))
                    {
                        string[] nv = part.Split(new[] { '=' }, 2);
                        rows.Append("<tr><th>" + Escape(nv[0]) + "</th><td>" + Escape(nv.Length > 1 ? nv[1] : "") + "</td></tr>");
                    }
                    status = 200;
                    html = "<h1>Order</h1><p id=\"query\">" + Escape(d.Query) + "</p><p id=\"valid-until\">" +
                        d.ExpiresAt.Value.ToString("u") + "</p><table>" + rows + "</table>";
                }
                catch (ExpiredTokenException e)
                {
                    status = 410;
                    html = "<h1>This link has expired</h1><p id=\"expired-at\">" + e.ExpiredAt.ToString("u") + "</p>";
                }
                catch (DreloException e) when (e is InvalidTokenException || e is KeyException)
                {
                    // One page for every refusal; the reason goes to the log only.
                    Console.Error.WriteLine("partner: refused a token (" + e.Reason + ")");
                    status = 400;
                    html = "<h1>Invalid link</h1>";
                }
            }
            else
            {
                status = 200;
                html = "<h1>Shop</h1><a id=\"link\" href=\"" + Escape("/partner/order?" + Drelo.Encode(Order, shop)) +
                    "\">Order at the partner</a>";
            }
            byte[] body = Encoding.UTF8.GetBytes("<!doctype html><html><body>" + html + "</body></html>");
            ctx.Response.StatusCode = status;
            ctx.Response.ContentType = "text/html; charset=utf-8";
            ctx.Response.ContentLength64 = body.Length;
            ctx.Response.OutputStream.Write(body, 0, body.Length);
            ctx.Response.Close();
        }

        public void Dispose()
        {
            listener.Stop();
            listener.Close();
        }

        public static void Main()
        {
            string now = Environment.GetEnvironmentVariable("PARTNER_NOW");
            int port = int.Parse(Environment.GetEnvironmentVariable("PORT") ?? "8092");
            var site = new PartnerListener(port, now == null ? (DateTimeOffset?)null : DateTimeOffset.FromUnixTimeSeconds(long.Parse(now)));
            Console.WriteLine(site.BaseUrl + "/");
            Thread.Sleep(Timeout.Infinite);
        }
    }
}
