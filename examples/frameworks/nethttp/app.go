// A shop and a partner on net/http: the shop's page links to the partner
// with an order in a mode 1 token valid for 10 minutes, and also sends it in
// a form; the partner opens the link from the raw query string
// (drelocrypt.Decode(r.URL.RawQuery)) and the form from the parsed form
// (drelocrypt.DecodeParams(r.PostForm)), trying its current key first and
// its previous one after (key rotation).
package main

import (
	"errors"
	"html/template"
	"net/http"
	"net/url"
	"strings"
	"time"

	"drelocrypt.org/drelocrypt"
)

// The order the shop hands over, and the link's lifetime.
const (
	orderQuery   = "PID=ABC1234&ORDER=1001&ITEM=Blue T-shirt, size M&NOTE=1+1 free, 50% off/today&CITY=Köln"
	linkLifetime = 10 * time.Minute
)

// Config says where the keys are and which clock the partner reads.
type Config struct {
	ShopKeyDir     string           // the shop makes its tokens with this key directory
	PartnerKeyDirs []string         // the partner's current key directory, then the previous one
	Now            func() time.Time // the partner's clock; nil: the system clock
}

// NewApp is the shop ("/") and the partner ("/partner/order", GET for the
// link, POST for the form).
func NewApp(c Config) http.Handler {
	mux := http.NewServeMux()
	mux.HandleFunc("/", func(w http.ResponseWriter, r *http.Request) {
		if r.URL.Path != "/" {
			http.NotFound(w, r)
			return
		}
		token, err := drelocrypt.Encode(orderQuery,
			drelocrypt.EncodeOptions{Mode: 1, KeyDir: c.ShopKeyDir, Lifetime: linkLifetime})
		if err != nil {
			http.Error(w, "the shop cannot make the link", http.StatusInternalServerError)
			return
		}
		fields, _ := url.ParseQuery(token)
		render(w, http.StatusOK, shopPage, map[string]any{"Link": "/partner/order?" + token, "Fields": fields})
	})
	mux.HandleFunc("/partner/order", func(w http.ResponseWriter, r *http.Request) {
		opts := drelocrypt.DecodeOptions{KeyDirs: c.PartnerKeyDirs, Modes: []int{1},
			RequireExpiry: true, RequireIntegrity: true}
		if c.Now != nil {
			opts.Now = c.Now()
		}
		var order drelocrypt.Decoded
		var err error
		switch r.Method {
		case http.MethodGet:
			order, err = drelocrypt.Decode(r.URL.RawQuery, opts)
		case http.MethodPost:
			r.Body = http.MaxBytesReader(w, r.Body, 1<<20)
			if err = r.ParseForm(); err == nil {
				order, err = drelocrypt.DecodeParams(r.PostForm, opts)
			}
		default:
			http.Error(w, "GET or POST", http.StatusMethodNotAllowed)
			return
		}
		var expired *drelocrypt.ExpiredError
		var key *drelocrypt.KeyError
		switch {
		case errors.As(err, &expired):
			render(w, http.StatusGone, expiredPage, utc(expired.ExpiredAt))
		case errors.Is(err, drelocrypt.ErrInvalidToken), errors.As(err, &key), err != nil:
			// Tampered, forged, no lifetime, a partner id without a key, a
			// form that does not parse: one page for all.
			render(w, http.StatusBadRequest, refusedPage, nil)
		default:
			render(w, http.StatusOK, orderPage, orderView(order))
		}
	})
	return mux
}

func utc(t time.Time) string { return t.UTC().Format("2006-01-02 15:04:05 UTC") }

type row struct{ Name, Value string }

// orderView splits the decoded query string, which is text, at its "&" and
// first "="; EXP is shown as the link's end.
func orderView(d drelocrypt.Decoded) map[string]any {
	var rows []row
	for _, part := range strings.Split(d.Query, "&") {
		name, value, _ := strings.Cut(part, "=")
		if name != "EXP" {
			rows = append(rows, row{name, value})
		}
	}
	return map[string]any{"Rows": rows, "ValidUntil": utc(d.ExpiresAt), "Query": d.Query}
}

func render(w http.ResponseWriter, status int, page *template.Template, data any) {
	w.Header().Set("Content-Type", "text/html; charset=utf-8")
	w.WriteHeader(status)
	_ = page.Execute(w, data)
}

const head = `<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>{{block "title" .}}Partner{{end}}</title></head><body>`

var (
	shopPage = template.Must(template.New("shop").Parse(head + `<h1>Shop</h1>
<p>Order 1001: Blue T-shirt. The partner link is valid for 10 minutes.</p>
<p><a id="link" href="{{.Link}}">Open the order at the partner</a></p>
<form id="form" method="post" action="/partner/order">{{range $name, $values := .Fields}}{{range $values}}<input type="hidden" name="{{$name}}" value="{{.}}">{{end}}{{end}}<button>Send the order</button></form>
</body></html>`))
	orderPage = template.Must(template.New("order").Parse(head + `<h1>Partner: order received</h1>
<table id="order">{{range .Rows}}<tr><th>{{.Name}}</th><td>{{.Value}}</td></tr>{{end}}</table>
<p>Link valid until <span id="valid-until">{{.ValidUntil}}</span>.</p>
<pre id="query">{{.Query}}</pre></body></html>`))
	expiredPage = template.Must(template.New("expired").Parse(head +
		`<h1>Partner: expired link</h1><p id="expired">This link expired at {{.}}. Please go back to the shop for a new one.</p></body></html>`))
	refusedPage = template.Must(template.New("refused").Parse(head +
		`<h1>Partner</h1><p id="refused">This link cannot be used. Please go back to the shop and try again.</p></body></html>`))
)
