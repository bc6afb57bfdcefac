package drelocrypt

// #include "calls.h"
import "C"

import (
	"strings"
	"time"
)

// EncodeOptions are the options of Encode. The zero value is mode 0
// without a key: set Mode to 1 for an enciphered token.
type EncodeOptions struct {
	// Mode is the crypto mode: 0 (checksummed, readable by anyone), 1
	// (enciphered with the partner's key) or 3 (plain parameters with an
	// enciphered DATA part). A CRYPTO parameter in the query string wins.
	Mode int
	// KeyDir is the key directory holding <ID>.des (ID: the first three
	// characters of PID); mode 1, mode 3 with DATA and every tagged token
	// need it. KeyRing instead names a key ring (a folder with current/,
	// next/ and previous/): the token is made with its current key.
	KeyDir  string
	KeyRing string
	// Lifetime, when not zero, makes the token expire that long after Now:
	// EXP=<Unix seconds> is appended to the enclosed query string, with the
	// integrity tag (also in mode 0; mode 3 refuses it). It must be whole
	// seconds (10 * time.Minute); a negative lifetime is an argument error.
	Lifetime time.Duration
	// Integrity adds the integrity tag (MAC) without a lifetime (modes 0
	// and 1).
	Integrity bool
	// Now replaces the clock for Lifetime; the zero Time is the clock.
	Now time.Time
}

// Encode makes the token of a query string, which must hold PID. The token
// is ASCII: the query string's bytes go in as they are.
func Encode(query string, opts EncodeOptions) (string, error) {
	s := getSpace()
	defer s.release()
	n, err := encode(s, stringPtr(query), len(query), &opts)
	if err != nil {
		return "", err
	}
	return s.result(n), nil
}

// EncodeBytes is Encode for a query string held in bytes.
func EncodeBytes(query []byte, opts EncodeOptions) ([]byte, error) {
	s := getSpace()
	defer s.release()
	n, err := encode(s, bytesPtr(query), len(query), &opts)
	if err != nil {
		return nil, err
	}
	return s.resultBytes(n), nil
}

// encode leaves the token in s.out and gives its length.
func encode(s *space, query *C.char, n int, o *EncodeOptions) (C.size_t, error) {
	keyDir, keyRing := -1, -1
	if o.KeyDir != "" {
		if strings.IndexByte(o.KeyDir, 0) >= 0 {
			return 0, nulByte("the key directory")
		}
		keyDir = len(s.dirs)
		s.addDir(o.KeyDir)
	}
	if o.KeyRing != "" {
		if strings.IndexByte(o.KeyRing, 0) >= 0 {
			return 0, nulByte("the key ring")
		}
		keyRing = len(s.dirs)
		s.addDir(o.KeyRing)
	}
	if err := wholeSeconds("Lifetime", o.Lifetime); err != nil {
		return 0, err
	}
	var hasLifetime C.int
	if o.Lifetime != 0 {
		hasLifetime = 1
	}
	mode, lifetime, now := C.int(clampMode(o.Mode)), C.longlong(o.Lifetime/time.Second), unixSeconds(o.Now)
	for {
		C.dg_encode(mode, s.dirPtr(keyDir), s.dirPtr(keyRing), hasLifetime, lifetime, now,
			boolInt(o.Integrity), query, C.size_t(n), s.outPtr(), s.outCap(), &s.outcome)
		if !s.grown() {
			break
		}
	}
	if s.outcome.kind != C.DRELO_OK {
		return 0, failure(s)
	}
	return s.outcome.len, nil
}

// clampMode keeps a mode far out of range out of range for C's int.
func clampMode(m int) int {
	if m < -1 || m > 4 {
		return 4
	}
	return m
}

func boolInt(b bool) C.int {
	if b {
		return 1
	}
	return 0
}

// unixSeconds is t for C: 0 (the clock) for the zero Time.
func unixSeconds(t time.Time) C.longlong {
	if t.IsZero() {
		return 0
	}
	return C.longlong(t.Unix())
}
