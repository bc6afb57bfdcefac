package drelocrypt

// #include "calls.h"
import "C"

import (
	"strings"
	"time"
)

// DecodeOptions are the options of Decode, DecodeParams and DecodePairs.
// The zero value accepts mode 1 tokens only and has no key, so that nothing
// that needs a key opens.
type DecodeOptions struct {
	// KeyDirs are key directories tried in order (key rotation: the
	// current keys first, the previous ones after). The next one is tried
	// only after a failure of the key or of the token under that key; when
	// all fail, the first one's error is returned. Without key directories
	// (and without KeyRing) only tokens that need no key open.
	KeyDirs []string
	// KeyRing instead names a key ring: a folder with the key directories
	// current/, next/ and previous/, tried in that order.
	KeyRing string
	// Modes lists the crypto modes accepted; nil accepts mode 1 alone, an
	// empty non-nil list is an argument error. A token in another mode is an
	// invalid token.
	Modes []int
	// RequireExpiry refuses a token without a verified EXP.
	RequireExpiry bool
	// Leeway is how long a token still opens after its EXP (whole seconds,
	// 30 * time.Second; negative is an argument error).
	Leeway time.Duration
	// MaxLifetime, when not zero, refuses a token whose EXP lies further
	// ahead than Now + MaxLifetime + Leeway (whole seconds).
	MaxLifetime time.Duration
	// RequireIntegrity refuses a token without a verified integrity tag.
	RequireIntegrity bool
	// Now replaces the clock; the zero Time is the clock.
	Now time.Time
}

// The values of Decoded.Integrity.
const (
	IntegrityVerified = "verified" // the token's integrity tag was verified
	IntegrityNone     = "none"     // the token has no tag
)

// Decoded is an opened token.
type Decoded struct {
	Query     string    // the query string (a verified tag removed, EXP kept)
	Mode      int       // the token's crypto mode
	ExpiresAt time.Time // the token's EXP; the zero Time when it has none
	Integrity string    // IntegrityVerified or IntegrityNone
	KeyIndex  int       // the key directory that opened it (a ring: current 0, next 1, previous 2); -1 when none
	KeyStage  string    // with a key ring: "current", "next" or "previous"; else ""
}

// Decode opens and checks a token: the raw query string of the request, as
// it arrived (net/http: r.URL.RawQuery).
func Decode(token string, opts DecodeOptions) (Decoded, error) {
	s := getSpace()
	defer s.release()
	ring, err := s.decodeArgs(&opts)
	if err != nil {
		return Decoded{}, err
	}
	for {
		C.dg_decode(&s.args, s.dirPtr(0), s.dirPtr(ring), stringPtr(token),
			C.size_t(len(token)), s.outPtr(), s.outCap(), &s.outcome)
		if !s.grown() {
			break
		}
	}
	var d Decoded
	err = s.decoded(&d)
	return d, err
}

// decodeArgs puts the key directories and the ring into s.dirs (the ring
// at the offset it gives, -1 without one) and the other options into
// s.args.
func (s *space) decodeArgs(o *DecodeOptions) (int, error) {
	args := &s.args
	*args = C.dg_decode_args{}
	if o.KeyDirs != nil && len(o.KeyDirs) == 0 {
		return -1, &ArgumentError{Reason: reasonName(C.DRELO_REASON_BAD_OPTION),
			Message: "the list of key directories is empty"}
	}
	if o.Modes != nil && len(o.Modes) == 0 {
		return -1, &ArgumentError{Reason: reasonName(C.DRELO_REASON_BAD_OPTION),
			Message: "Modes accepts no crypto mode"}
	}
	for _, dir := range o.KeyDirs {
		if strings.IndexByte(dir, 0) >= 0 {
			return -1, nulByte("a key directory")
		}
		s.addDir(dir)
	}
	ring := -1
	if o.KeyRing != "" {
		if strings.IndexByte(o.KeyRing, 0) >= 0 {
			return -1, nulByte("the key ring")
		}
		ring = len(s.dirs)
		s.addDir(o.KeyRing)
	}
	if len(s.dirs) == 0 {
		// dirPtr(0) must point somewhere even without directories.
		s.dirs = append(s.dirs, 0)
	}
	args.dir_count = C.size_t(len(o.KeyDirs))
	for _, m := range o.Modes {
		if m < 0 || m > 31 {
			m = 31 // out of range for the library too
		}
		args.modes |= C.uint(1) << uint(m)
	}
	if err := wholeSeconds("Leeway", o.Leeway); err != nil {
		return -1, err
	}
	if err := wholeSeconds("MaxLifetime", o.MaxLifetime); err != nil {
		return -1, err
	}
	args.require_expiry = boolInt(o.RequireExpiry)
	args.require_integrity = boolInt(o.RequireIntegrity)
	args.leeway = C.longlong(o.Leeway / time.Second)
	if o.MaxLifetime != 0 {
		args.has_max_lifetime = 1
		args.max_lifetime = C.longlong(o.MaxLifetime / time.Second)
	}
	args.now = unixSeconds(o.Now)
	return ring, nil
}

// decoded fills d with the outcome of a finished decode, or gives its
// error and leaves d as it is.
func (s *space) decoded(d *Decoded) error {
	r := &s.outcome
	if r.kind != C.DRELO_OK {
		return failure(s)
	}
	*d = Decoded{Query: s.result(r.len), Mode: int(r.mode), Integrity: IntegrityNone,
		KeyIndex: int(r.key_dir), KeyStage: stageName(r.key_stage)}
	if r.expires_at != 0 {
		d.ExpiresAt = time.Unix(int64(r.expires_at), 0)
	}
	if r.integrity != 0 {
		d.Integrity = IntegrityVerified
	}
	return nil
}
