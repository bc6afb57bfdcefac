// The Go binding's runner of the cross-implementation matrix: one JSON
// request a line on standard input, one JSON answer a line on standard
// output, in the form tests/cross/README.md gives.
package main

import (
	"bufio"
	"encoding/json"
	"errors"
	"os"
	"time"

	"drelocrypt.org/drelocrypt"
)

// A request; a field that is absent or null keeps its zero value here and
// takes the binding's default.
type request struct {
	Op               string   `json:"op"`
	Query            *string  `json:"query"`
	Token            *string  `json:"token"`
	Mode             *int     `json:"mode"`
	KeyDir           string   `json:"key_dir"`
	KeyDirs          []string `json:"key_dirs"`
	KeyRing          string   `json:"key_ring"`
	Lifetime         *int64   `json:"lifetime"`
	Now              *int64   `json:"now"`
	Integrity        bool     `json:"integrity"`
	Modes            []int    `json:"modes"`
	RequireExpiry    bool     `json:"require_expiry"`
	RequireIntegrity bool     `json:"require_integrity"`
	Leeway           int64    `json:"leeway"`
	MaxLifetime      *int64   `json:"max_lifetime"`
}

func clock(now *int64) time.Time {
	if now == nil {
		return time.Time{}
	}
	return time.Unix(*now, 0)
}

func kind(err error) string {
	var expired *drelocrypt.ExpiredError
	var key *drelocrypt.KeyError
	switch {
	case errors.As(err, &expired):
		return "expired"
	case errors.Is(err, drelocrypt.ErrInvalidToken):
		return "invalid token"
	case errors.As(err, &key):
		return "key"
	case errors.Is(err, drelocrypt.ErrNoMemory):
		return "no memory"
	default:
		return "argument"
	}
}

func answer(r request) map[string]any {
	switch {
	case r.Op == "encode" && r.Query != nil:
		o := drelocrypt.EncodeOptions{Mode: 1, KeyDir: r.KeyDir, KeyRing: r.KeyRing,
			Integrity: r.Integrity, Now: clock(r.Now)}
		if r.Mode != nil {
			o.Mode = *r.Mode
		}
		if r.Lifetime != nil {
			o.Lifetime = time.Duration(*r.Lifetime) * time.Second
		}
		token, err := drelocrypt.Encode(*r.Query, o)
		if err != nil {
			return map[string]any{"error": kind(err)}
		}
		return map[string]any{"token": token}
	case r.Op == "decode" && r.Token != nil:
		o := drelocrypt.DecodeOptions{KeyDirs: r.KeyDirs, KeyRing: r.KeyRing, Modes: r.Modes,
			RequireExpiry: r.RequireExpiry, RequireIntegrity: r.RequireIntegrity,
			Leeway: time.Duration(r.Leeway) * time.Second, Now: clock(r.Now)}
		if r.MaxLifetime != nil {
			o.MaxLifetime = time.Duration(*r.MaxLifetime) * time.Second
		}
		d, err := drelocrypt.Decode(*r.Token, o)
		if err != nil {
			return map[string]any{"error": kind(err)}
		}
		out := map[string]any{"query": d.Query, "mode": d.Mode, "integrity": d.Integrity,
			"key_index": nil, "key_stage": nil, "expires_at": nil}
		if d.KeyIndex >= 0 {
			out["key_index"] = d.KeyIndex
		}
		if d.KeyStage != "" {
			out["key_stage"] = d.KeyStage
		}
		if !d.ExpiresAt.IsZero() {
			out["expires_at"] = d.ExpiresAt.Unix()
		}
		return out
	}
	return map[string]any{"error": "argument"}
}

func main() {
	in := bufio.NewScanner(os.Stdin)
	in.Buffer(make([]byte, 1<<20), 64<<20)
	out := bufio.NewWriter(os.Stdout)
	enc := json.NewEncoder(out)
	enc.SetEscapeHTML(false)
	for in.Scan() {
		if len(in.Bytes()) == 0 {
			continue
		}
		var r request
		reply := map[string]any{"error": "argument"}
		if err := json.Unmarshal(in.Bytes(), &r); err == nil {
			reply = answer(r)
		}
		_ = enc.Encode(reply)
		_ = out.Flush()
	}
}
