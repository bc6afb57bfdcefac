package main

import (
	"io"
	"net/http"
	"net/http/httptest"
	"net/url"
	"path/filepath"
	"regexp"
	"strings"
	"testing"
	"time"

	"drelocrypt.org/drelocrypt"
)

var (
	keys     = filepath.Join("..", "..", "keys")
	previous = filepath.Join("..", "..", "handoff", "keys", "previous")
)

// server is the example listening on 127.0.0.1 (httptest), with the
// partner's clock shifted by skew.
func server(t *testing.T, skew time.Duration) *httptest.Server {
	t.Helper()
	s := httptest.NewServer(NewApp(Config{ShopKeyDir: keys, PartnerKeyDirs: []string{keys, previous},
		Now: func() time.Time { return time.Now().Add(skew) }}))
	t.Cleanup(s.Close)
	return s
}

var client = &http.Client{Timeout: 10 * time.Second}

func get(t *testing.T, address string) (int, string) {
	t.Helper()
	response, err := client.Get(address)
	if err != nil {
		t.Fatal(err)
	}
	defer response.Body.Close()
	body, _ := io.ReadAll(response.Body)
	return response.StatusCode, string(body)
}

// shopLink follows the shop page's link as a browser would (HTML entities
// undone).
func shopLink(t *testing.T, s *httptest.Server) string {
	t.Helper()
	_, page := get(t, s.URL+"/")
	m := regexp.MustCompile(`id="link" href="([^"]+)"`).FindStringSubmatch(page)
	if m == nil {
		t.Fatalf("no link on the shop page:\n%s", page)
	}
	return s.URL + strings.ReplaceAll(m[1], "&amp;", "&")
}

func TestTheLinkOpensAtThePartner(t *testing.T) {
	s := server(t, 0)
	status, page := get(t, shopLink(t, s))
	if status != http.StatusOK || !strings.Contains(page, "<th>CITY</th><td>Köln</td>") ||
		!strings.Contains(page, "<td>1&#43;1 free, 50% off/today</td>") {
		t.Fatalf("%d:\n%s", status, page)
	}
}

func TestTheFormOpensFromTheParsedForm(t *testing.T) {
	s := server(t, 0)
	_, page := get(t, s.URL+"/")
	form := url.Values{}
	for _, m := range regexp.MustCompile(`name="([^"]+)" value="([^"]*)"`).FindAllStringSubmatch(page, -1) {
		form.Add(m[1], strings.NewReplacer("&#43;", "+", "&#34;", `"`, "&amp;", "&").Replace(m[2]))
	}
	form.Add("utm_source", "newsletter") // a parameter someone added
	response, err := client.PostForm(s.URL+"/partner/order", form)
	if err != nil {
		t.Fatal(err)
	}
	body, _ := io.ReadAll(response.Body)
	response.Body.Close()
	if response.StatusCode != http.StatusOK || !strings.Contains(string(body), "<td>1001</td>") {
		t.Fatalf("%d:\n%s", response.StatusCode, body)
	}
}

func TestRefusals(t *testing.T) {
	s := server(t, 0)
	link := shopLink(t, s)
	noLifetime, _ := drelocrypt.Encode("PID=ABC1234&ORDER=1", drelocrypt.EncodeOptions{Mode: 1, KeyDir: keys})
	plain, _ := drelocrypt.Encode("PID=ABC1234&ORDER=1", drelocrypt.EncodeOptions{Mode: 0, KeyDir: keys, Lifetime: time.Hour})
	unknown, _ := drelocrypt.Encode("PID=QQQ1&ORDER=1", drelocrypt.EncodeOptions{Mode: 0})
	for name, address := range map[string]string{
		"tampered":        link[:len(link)-8] + "AAAA" + link[len(link)-4:],
		"cut short":       link[:len(link)-10],
		"no lifetime":     s.URL + "/partner/order?" + noLifetime,
		"mode 0":          s.URL + "/partner/order?" + plain,
		"unknown partner": s.URL + "/partner/order?" + strings.Replace(unknown, "CRYPTO=0", "CRYPTO=1", 1),
		"nothing":         s.URL + "/partner/order",
	} {
		status, page := get(t, address)
		if status != http.StatusBadRequest || !strings.Contains(page, `id="refused"`) {
			t.Errorf("%s: %d\n%s", name, status, page)
		}
	}
}

func TestAnExpiredLink(t *testing.T) {
	link := shopLink(t, server(t, 0))
	later := server(t, 11*time.Minute)
	status, page := get(t, later.URL+link[strings.Index(link, "/partner/"):])
	if status != http.StatusGone || !regexp.MustCompile(`expired at \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC`).MatchString(page) {
		t.Fatalf("%d:\n%s", status, page)
	}
}

// A link made under the previous key still opens during a rotation.
func TestThePreviousKeyStillOpens(t *testing.T) {
	s := server(t, 0)
	token, err := drelocrypt.Encode(orderQuery, drelocrypt.EncodeOptions{Mode: 1, KeyDir: previous, Lifetime: time.Minute})
	if err != nil {
		t.Fatal(err)
	}
	if status, page := get(t, s.URL+"/partner/order?"+token); status != http.StatusOK {
		t.Fatalf("%d:\n%s", status, page)
	}
}
