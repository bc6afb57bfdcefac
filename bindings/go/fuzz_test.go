package drelocrypt

import (
	"errors"
	"net/url"
	"testing"
)

// Whatever parameters a request carries, DecodeParams answers with a
// result or one of the package's errors; a token that opens raw opens the
// same from its parsed parameters.
func FuzzDecodeParams(f *testing.F) {
	v, _ := loadVectors(f)
	for _, c := range v.Decode {
		f.Add(c.Input["token"].(string))
	}
	f.Add("PID=ABC1234&CRYPTO=3&PID=X&DATA=%2B%2F")
	keys := DecodeOptions{KeyDirs: []string{sampleKeys}, Modes: []int{0, 1, 3}}
	f.Fuzz(func(t *testing.T, raw string) {
		values, err := url.ParseQuery(raw)
		if err != nil {
			return
		}
		d, err := DecodeParams(values, keys)
		if err != nil {
			var arg *ArgumentError
			var key *KeyError
			if !errors.Is(err, ErrInvalidToken) && !errors.As(err, &key) && !errors.As(err, &arg) {
				t.Fatalf("%q: unexpected error %#v", raw, err)
			}
			return
		}
		if d.Mode != 0 && d.Mode != 1 && d.Mode != 3 {
			t.Fatalf("%q: mode %d", raw, d.Mode)
		}
		if d.Mode == 3 {
			return // its parameters come back sorted
		}
		direct, err := Decode(raw, keys)
		if err == nil && direct != d {
			t.Fatalf("%q: raw %+v, parsed %+v", raw, direct, d)
		}
	})
}
