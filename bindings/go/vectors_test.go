package drelocrypt

import (
	"encoding/json"
	"errors"
	"os"
	"path/filepath"
	"reflect"
	"testing"
	"time"
)

// The shared conformance vectors (tests/vectors/tokens.json); DRELO_VECTORS
// names their folder when the package is tested away from the repository.
func vectorsDir(t testing.TB) string {
	if dir := os.Getenv("DRELO_VECTORS"); dir != "" {
		return dir
	}
	return filepath.Join("..", "..", "tests", "vectors")
}

type vectorCase struct {
	Name   string         `json:"name"`
	Input  map[string]any `json:"input"`
	Expect map[string]any `json:"expect"`
}

type vectorFile struct {
	Format int          `json:"format"`
	Encode []vectorCase `json:"encode"`
	Decode []vectorCase `json:"decode"`
	Params []vectorCase `json:"params"`
}

func loadVectors(t testing.TB) (vectorFile, string) {
	dir := vectorsDir(t)
	data, err := os.ReadFile(filepath.Join(dir, "tokens.json"))
	if err != nil {
		t.Fatal(err)
	}
	var v vectorFile
	if err := json.Unmarshal(data, &v); err != nil {
		t.Fatal(err)
	}
	if v.Format != 1 {
		t.Fatalf("tokens.json format %d: this test reads format 1", v.Format)
	}
	if len(v.Encode) == 0 || len(v.Decode) == 0 || len(v.Params) == 0 {
		t.Fatal("tokens.json has an empty section")
	}
	return v, dir
}

func number(v any) int64 { return int64(v.(float64)) }

func seconds(v any) time.Duration { return time.Duration(number(v)) * time.Second }

func clock(in map[string]any) time.Time {
	if now, ok := in["now"]; ok && now != nil {
		return time.Unix(number(now), 0)
	}
	return time.Time{}
}

// encodeOptions reads an encode case's input as the vectors' README says.
func encodeOptions(dir string, in map[string]any) EncodeOptions {
	o := EncodeOptions{Mode: 1, Now: clock(in)}
	if m, ok := in["mode"]; ok {
		o.Mode = int(number(m))
	}
	if d, ok := in["key_dir"].(string); ok {
		o.KeyDir = filepath.Join(dir, d)
	}
	if r, ok := in["key_ring"].(string); ok {
		o.KeyRing = filepath.Join(dir, r)
	}
	if l, ok := in["lifetime"]; ok && l != nil {
		o.Lifetime = seconds(l)
	}
	o.Integrity, _ = in["integrity"].(bool)
	return o
}

func decodeOptions(dir string, in map[string]any) DecodeOptions {
	o := DecodeOptions{Now: clock(in)}
	if dirs, ok := in["key_dirs"].([]any); ok {
		for _, d := range dirs {
			o.KeyDirs = append(o.KeyDirs, filepath.Join(dir, d.(string)))
		}
	}
	if r, ok := in["key_ring"].(string); ok {
		o.KeyRing = filepath.Join(dir, r)
	}
	if modes, ok := in["modes"].([]any); ok {
		for _, m := range modes {
			o.Modes = append(o.Modes, int(number(m)))
		}
	}
	o.RequireExpiry, _ = in["require_expiry"].(bool)
	o.RequireIntegrity, _ = in["require_integrity"].(bool)
	if l, ok := in["leeway"]; ok {
		o.Leeway = seconds(l)
	}
	if m, ok := in["max_lifetime"]; ok && m != nil {
		o.MaxLifetime = seconds(m)
	}
	return o
}

// outcome writes a result the way the vectors do.
func outcome(d Decoded, err error) map[string]any {
	if err != nil {
		return errorOutcome(err)
	}
	out := map[string]any{"query": d.Query, "mode": float64(d.Mode), "integrity": d.Integrity,
		"key_index": nil, "key_stage": nil, "expires_at": nil}
	if d.KeyIndex >= 0 {
		out["key_index"] = float64(d.KeyIndex)
	}
	if d.KeyStage != "" {
		out["key_stage"] = d.KeyStage
	}
	if !d.ExpiresAt.IsZero() {
		out["expires_at"] = float64(d.ExpiresAt.Unix())
	}
	return out
}

func errorOutcome(err error) map[string]any {
	e := map[string]any{}
	var invalid *InvalidTokenError
	var expired *ExpiredError
	var key *KeyError
	var arg *ArgumentError
	switch {
	case errors.As(err, &expired):
		e["kind"], e["reason"], e["expired_at"] = "expired", expired.Reason, float64(expired.ExpiredAt.Unix())
	case errors.As(err, &invalid):
		e["kind"], e["reason"] = "invalid token", invalid.Reason
	case errors.As(err, &key):
		e["kind"], e["reason"] = "key", key.Reason
	case errors.As(err, &arg):
		e["kind"], e["reason"] = "argument", arg.Reason
	default:
		e["kind"] = err.Error()
	}
	return map[string]any{"error": e}
}

func pairsOf(in map[string]any) [][2]string {
	var pairs [][2]string
	for _, p := range in["params"].([]any) {
		pair := p.([]any)
		pairs = append(pairs, [2]string{pair[0].(string), pair[1].(string)})
	}
	return pairs
}

func TestVectors(t *testing.T) {
	v, dir := loadVectors(t)
	t.Run("encode", func(t *testing.T) {
		for _, c := range v.Encode {
			query := c.Input["query"].(string)
			opts := encodeOptions(dir, c.Input)
			token, err := Encode(query, opts)
			got := map[string]any{"token": token}
			if err != nil {
				got = errorOutcome(err)
			}
			if !reflect.DeepEqual(got, c.Expect) {
				t.Errorf("%s: got %v, want %v", c.Name, got, c.Expect)
			}
			// The bytes form gives the same bytes.
			tokenBytes, err := EncodeBytes([]byte(query), opts)
			if (err == nil) != (got["token"] != nil && got["error"] == nil) || (err == nil && string(tokenBytes) != token) {
				t.Errorf("%s: EncodeBytes gave %q, %v", c.Name, tokenBytes, err)
			}
		}
	})
	t.Run("decode", func(t *testing.T) {
		for _, c := range v.Decode {
			got := outcome(Decode(c.Input["token"].(string), decodeOptions(dir, c.Input)))
			if !reflect.DeepEqual(got, c.Expect) {
				t.Errorf("%s: got %v, want %v", c.Name, got, c.Expect)
			}
		}
	})
	t.Run("params", func(t *testing.T) {
		for _, c := range v.Params {
			got := outcome(DecodePairs(pairsOf(c.Input), decodeOptions(dir, c.Input)))
			if !reflect.DeepEqual(got, c.Expect) {
				t.Errorf("%s: got %v, want %v", c.Name, got, c.Expect)
			}
		}
	})
}
