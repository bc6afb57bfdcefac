// The HttpListener example end to end: the program itself (mono
// PartnerListener.exe, PORT=0) on 127.0.0.1, reached over HTTP.  The shop's
// link opens at the partner (added parameters do not stop it); a link made
// under the previous key opens; every bad token gets the one refusal page;
// a link past its lifetime (PARTNER_NOW an hour ahead) gets the expired page.
// DRELO_EXAMPLE_EXE names the program.
using System;
using System.Diagnostics;
using System.IO;
using System.Net;
using System.Text.RegularExpressions;
using DreloCrypt;
using NUnit.Framework;

namespace DreloCrypt.Examples
{
    [TestFixture]
    public class PartnerListenerTests
    {
        private static readonly string Root = Path.GetFullPath(Environment.GetEnvironmentVariable("DRELO_ROOT") ?? "../..");
        private Process now, later;
        private string site, laterSite;

        private static Process Start(string partnerNow, out string url)
        {
            var info = new ProcessStartInfo("mono", Environment.GetEnvironmentVariable("DRELO_EXAMPLE_EXE"))
            {
                UseShellExecute = false,
                RedirectStandardOutput = true,
                WorkingDirectory = Root,
            };
            info.EnvironmentVariables["PORT"] = "0";
            if (partnerNow != null) info.EnvironmentVariables["PARTNER_NOW"] = partnerNow;
            var p = Process.Start(info);
            url = p.StandardOutput.ReadLine();
            Assert.IsNotNull(url, "the example printed no address");
            StringAssert.StartsWith("http://127.0.0.1:", url);
            url = url.TrimEnd('/');
            return p;
        }

        [TestFixtureSetUp]
        public void StartBoth()
        {
            now = Start(null, out site);
            later = Start((DateTimeOffset.UtcNow.ToUnixTimeSeconds() + 3600).ToString(), out laterSite);
        }

        [TestFixtureTearDown]
        public void StopBoth()
        {
            foreach (var p in new[] { now, later })
            {
                if (p == null) continue;
                try { p.Kill(); } catch (InvalidOperationException) { }
                p.WaitForExit(10000);
            }
        }

        private static int Get(string url, out string body)
        {
            var request = (HttpWebRequest)WebRequest.Create(url);
            request.Timeout = 20000;
            try
            {
                using (var response = (HttpWebResponse)request.GetResponse())
                using (var reader = new StreamReader(response.GetResponseStream()))
                {
                    body = reader.ReadToEnd();
                    return (int)response.StatusCode;
                }
            }
            catch (WebException e) when (e.Response != null)
            {
                using (var response = (HttpWebResponse)e.Response)
                using (var reader = new StreamReader(response.GetResponseStream()))
                {
                    body = reader.ReadToEnd();
                    return (int)response.StatusCode;
                }
            }
        }

        private string ShopLink()
        {
            string page;
            Assert.AreEqual(200, Get(site + "/", out page));
            return WebUtility.HtmlDecode(Regex.Match(page, "id=\"link\" href=\"([^\"]*)\"").Groups[1].Value);
        }

        private void Opens(string target)
        {
            string page;
            Assert.AreEqual(200, Get(site + target, out page), page);
            string query = WebUtility.HtmlDecode(Regex.Match(page, "id=\"query\">(.*?)</").Groups[1].Value);
            Assert.AreEqual(PartnerListener.Order, query.Substring(0, query.LastIndexOf("&EXP=")));
            StringAssert.Contains("<tr><th>ITEM</th><td>Blue mug</td></tr>", page);
        }

        [Test]
        public void TheShopsLinkOpensAtThePartner()
        {
            string link = ShopLink();
            Opens(link);
            Opens(link + "&utm_source=newsletter&utm_medium=e%20mail");
        }

        [Test]
        public void ALinkMadeUnderThePreviousKeyOpens()
        {
            string token = Drelo.Encode(PartnerListener.Order, new EncodeOptions
            {
                KeyDir = Path.Combine(Root, "examples/handoff/keys/previous"),
                Lifetime = TimeSpan.FromMinutes(10),
            });
            Opens("/partner/order?" + token);
        }

        [Test]
        public void EveryBadTokenGetsTheOneRefusalPage()
        {
            string token = ShopLink().Substring("/partner/order?".Length);
            int data = token.IndexOf("DATA=") + 5;
            string flipped = token.Substring(0, data + 2) + (token[data + 2] == 'A' ? 'B' : 'A') + token.Substring(data + 3);
            var bad = new System.Collections.Generic.List<string>
            {
                flipped,
                token.Replace("PID=ABC1234", "PID=ABC9999"),
                Drelo.Encode(PartnerListener.Order, new EncodeOptions { Mode = 0 }),
                Drelo.Encode(PartnerListener.Order, new EncodeOptions { KeyDir = Path.Combine(Root, "examples/keys") }),
                token.Replace("DATA=", "DATA=%00"),
                "",
            };
            // "+" where the token has an escaped "+" or "/": read as a blank.
            string plus = Regex.Replace(token, "%2B|%2F", "+");
            if (plus != token) bad.Add(plus);
            foreach (string b in bad)
            {
                string page;
                Assert.AreEqual(400, Get(site + "/partner/order?" + b, out page), b + ": " + page);
                StringAssert.Contains("Invalid link", page);
            }
        }

        [Test]
        public void ALinkPastItsLifetimeGetsTheExpiredPage()
        {
            string page;
            Assert.AreEqual(410, Get(laterSite + ShopLink(), out page), page);
            StringAssert.Contains("This link has expired", page);
        }
    }
}
