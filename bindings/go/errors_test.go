package drelocrypt

import (
	"errors"
	"testing"
	"time"
)

var now = time.Unix(1767225600, 0)

func mustEncode(t *testing.T, query string, o EncodeOptions) string {
	t.Helper()
	token, err := Encode(query, o)
	if err != nil {
		t.Fatalf("Encode(%q): %v", query, err)
	}
	return token
}

func TestErrorKinds(t *testing.T) {
	keys := []string{sampleKeys}
	token := mustEncode(t, "PID=ABC1234&N=12", EncodeOptions{Mode: 1, KeyDir: sampleKeys})
	tagged := mustEncode(t, "PID=ABC1234&N=12", EncodeOptions{Mode: 0, KeyDir: sampleKeys, Integrity: true})
	expiring := mustEncode(t, "PID=ABC1234&N=12",
		EncodeOptions{Mode: 1, KeyDir: sampleKeys, Lifetime: time.Minute, Now: now})
	plain := mustEncode(t, "PID=ABC1234&N=12", EncodeOptions{Mode: 0})
	cases := []struct {
		name   string
		token  string
		opts   DecodeOptions
		kind   string
		reason string
	}{
		{"bad padding", token[:len(token)-6] + "AwMD", DecodeOptions{KeyDirs: keys}, "invalid token", "padding"},
		{"mode not accepted", plain, DecodeOptions{KeyDirs: keys}, "invalid token", "mode not accepted"},
		{"tag changed", tagged[:len(tagged)-8] + "AAAA" + tagged[len(tagged)-4:],
			DecodeOptions{KeyDirs: keys, Modes: []int{0}}, "invalid token", ""},
		{"tag required", token, DecodeOptions{KeyDirs: keys, RequireIntegrity: true}, "invalid token", "tag missing"},
		{"needs a key", token, DecodeOptions{}, "invalid token", "needs key"},
		{"NUL in the token", token + "\x00", DecodeOptions{KeyDirs: keys}, "invalid token", "nul in token"},
		{"expired", expiring, DecodeOptions{KeyDirs: keys, Now: now.Add(61 * time.Second)}, "expired", "expired"},
		{"within the leeway", expiring, DecodeOptions{KeyDirs: keys, Now: now.Add(90 * time.Second),
			Leeway: 30 * time.Second}, "", ""},
		{"key missing", token, DecodeOptions{KeyDirs: []string{t.TempDir()}}, "key", "key missing"},
		{"negative leeway", token, DecodeOptions{KeyDirs: keys, Leeway: -time.Second}, "argument", "bad option"},
		{"mode 9 accepted", token, DecodeOptions{KeyDirs: keys, Modes: []int{1, 9}}, "argument", "bad option"},
		{"mode -1 accepted", token, DecodeOptions{KeyDirs: keys, Modes: []int{-1}}, "argument", "bad option"},
		{"dirs and ring", token, DecodeOptions{KeyDirs: keys, KeyRing: sampleKeys}, "argument", "key dirs and ring"},
		{"empty list of key dirs", token, DecodeOptions{KeyDirs: []string{}}, "argument", "bad option"},
		{"empty list of modes", token, DecodeOptions{KeyDirs: keys, Modes: []int{}}, "argument", "bad option"},
		{"leeway of 30 ns", token, DecodeOptions{KeyDirs: keys, Leeway: 30}, "argument", "bad option"},
		{"max lifetime of 1.5 s", token, DecodeOptions{KeyDirs: keys, MaxLifetime: 1500 * time.Millisecond}, "argument", "bad option"},
	}
	for _, c := range cases {
		_, err := Decode(c.token, c.opts)
		got := "<nil>"
		if err != nil {
			got = errorOutcome(err)["error"].(map[string]any)["kind"].(string)
		}
		if c.kind == "" && err == nil {
			continue
		}
		if got != c.kind {
			t.Errorf("%s: %#v, want kind %q", c.name, err, c.kind)
			continue
		}
		reason := errorOutcome(err)["error"].(map[string]any)["reason"]
		if c.reason != "" && reason != c.reason {
			t.Errorf("%s: reason %v, want %q", c.name, reason, c.reason)
		}
		isInvalid := c.kind == "invalid token" || c.kind == "expired"
		if errors.Is(err, ErrInvalidToken) != isInvalid {
			t.Errorf("%s: errors.Is(err, ErrInvalidToken) = %v", c.name, !isInvalid)
		}
		// One message for every token that must not be trusted.
		if c.kind == "invalid token" && err.Error() != "invalid token" {
			t.Errorf("%s: message %q", c.name, err.Error())
		}
	}
}

func TestExpiredError(t *testing.T) {
	token := mustEncode(t, "PID=ABC1234", EncodeOptions{Mode: 1, KeyDir: sampleKeys, Lifetime: time.Hour, Now: now})
	_, err := Decode(token, DecodeOptions{KeyDirs: []string{sampleKeys}, Now: now.Add(2 * time.Hour)})
	var expired *ExpiredError
	if !errors.As(err, &expired) || !expired.ExpiredAt.Equal(now.Add(time.Hour)) {
		t.Fatalf("%#v: want an ExpiredError at %v", err, now.Add(time.Hour))
	}
	var invalid *InvalidTokenError
	if errors.As(err, &invalid) {
		t.Error("an ExpiredError is not an InvalidTokenError (errors.Is with ErrInvalidToken covers both)")
	}
	d, err := Decode(token, DecodeOptions{KeyDirs: []string{sampleKeys}, Now: now.Add(time.Hour)})
	if err != nil || !d.ExpiresAt.Equal(now.Add(time.Hour)) || d.Integrity != IntegrityVerified {
		t.Errorf("at EXP: %+v, %v: it still opens", d, err)
	}
}

func TestArgumentErrors(t *testing.T) {
	cases := []struct {
		name   string
		query  string
		opts   EncodeOptions
		reason string
	}{
		{"mode 2", "PID=ABC", EncodeOptions{Mode: 2}, "mode reserved"},
		{"mode 7", "PID=ABC", EncodeOptions{Mode: 7}, "mode range"},
		{"mode far out", "PID=ABC", EncodeOptions{Mode: 1 << 40}, "mode range"},
		{"mode -1", "PID=ABC", EncodeOptions{Mode: -1}, "mode range"},
		{"no PID", "N=12", EncodeOptions{Mode: 0}, "no pid"},
		{"empty", "", EncodeOptions{Mode: 0}, "no pid"},
		{"no key dir", "PID=ABC", EncodeOptions{Mode: 1}, "no key dir"},
		{"NUL in the query", "PID=ABC\x00", EncodeOptions{Mode: 0}, "nul byte"},
		{"NUL in the key dir", "PID=ABC", EncodeOptions{Mode: 1, KeyDir: sampleKeys + "\x00x"}, "nul byte"},
		{"NUL in the ring", "PID=ABC", EncodeOptions{Mode: 1, KeyRing: "r\x00"}, "nul byte"},
		{"lifetime in mode 3", "PID=ABC", EncodeOptions{Mode: 3, KeyDir: sampleKeys, Lifetime: time.Minute}, "lifetime mode"},
		{"negative lifetime", "PID=ABC", EncodeOptions{Mode: 1, KeyDir: sampleKeys, Lifetime: -time.Second}, "lifetime range"},
		{"lifetime of 600 ns", "PID=ABC", EncodeOptions{Mode: 1, KeyDir: sampleKeys, Lifetime: 600}, "bad option"},
		{"EXP already there", "PID=ABC&EXP=1", EncodeOptions{Mode: 1, KeyDir: sampleKeys, Lifetime: time.Minute}, "exp present"},
	}
	for _, c := range cases {
		_, err := Encode(c.query, c.opts)
		var arg *ArgumentError
		if !errors.As(err, &arg) || arg.Reason != c.reason || arg.Message == "" {
			t.Errorf("%s: %#v, want an ArgumentError (%s)", c.name, err, c.reason)
		}
		if errors.Is(err, ErrInvalidToken) {
			t.Errorf("%s: an argument error is no invalid token", c.name)
		}
	}
	_, err := Decode("PID=ABC", DecodeOptions{KeyDirs: []string{"a\x00b"}})
	var arg *ArgumentError
	if !errors.As(err, &arg) || arg.Reason != "nul byte" {
		t.Errorf("NUL in a decode key dir: %#v", err)
	}
}

func TestKeyRotation(t *testing.T) {
	token := mustEncode(t, "PID=ABC1234&N=12", EncodeOptions{Mode: 1, KeyDir: sampleKeys})
	empty := t.TempDir()
	d, err := Decode(token, DecodeOptions{KeyDirs: []string{empty, sampleKeys}})
	if err != nil || d.KeyIndex != 1 || d.Query != "PID=ABC1234&N=12" {
		t.Errorf("second directory: %+v, %v", d, err)
	}
	_, err = Decode(token, DecodeOptions{KeyDirs: []string{empty, t.TempDir()}})
	var key *KeyError
	if !errors.As(err, &key) || key.KeyIndex != 0 || key.Reason != "key missing" {
		t.Errorf("no directory has the key: %#v, want the first one's KeyError", err)
	}
	// 20 directories: more than the binding points at from the stack.
	many := make([]string, 20)
	for i := range many {
		many[i] = empty
	}
	many[19] = sampleKeys
	d, err = Decode(token, DecodeOptions{KeyDirs: many})
	if err != nil || d.KeyIndex != 19 {
		t.Errorf("20 directories: %+v, %v", d, err)
	}
}

func TestKeyInfo(t *testing.T) {
	info, err := KeyInfo("ABC", sampleKeys)
	if err != nil || info.KeyID != "ABC" || info.KeySize != 38 || info.ID != "ZEM" || info.MarketID == "" ||
		info.CreationTime.IsZero() || info.CreationTime.Location() != time.UTC {
		t.Errorf("KeyInfo: %+v, %v", info, err)
	}
	record := sampleRecord(t)
	record[0] ^= 0xff // the magic no longer reads ZEM
	_, err = KeyInfo("ABC", keyFile(t, "ABC", record))
	var key *KeyError
	if !errors.As(err, &key) || key.Reason != "key invalid" || key.Info == nil || key.Info.ID == "ZEM" {
		t.Errorf("invalid record: %#v", err)
	}
	_, err = KeyInfo("ABC", t.TempDir())
	if !errors.As(err, &key) || key.Reason != "key missing" || key.Info != nil {
		t.Errorf("missing record: %#v", err)
	}
	var arg *ArgumentError
	for _, c := range []struct{ id, dir, reason string }{
		{"ABC", "", "no key dir"},
		{"A\x00", sampleKeys, "nul byte"},
		{"ABC", "x\x00", "nul byte"},
	} {
		if _, err := KeyInfo(c.id, c.dir); !errors.As(err, &arg) || arg.Reason != c.reason {
			t.Errorf("KeyInfo(%q, %q): %#v, want %s", c.id, c.dir, err, c.reason)
		}
	}
}

func TestVersions(t *testing.T) {
	if LibraryVersion() != "1.1" {
		t.Errorf("LibraryVersion() = %q", LibraryVersion())
	}
	if LinkedVersion() != Version {
		t.Errorf("linked with libdrelotoken %s, package %s", LinkedVersion(), Version)
	}
}
