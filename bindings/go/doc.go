// Package drelocrypt makes and opens dreloCrypt tokens: query strings one
// web site hands another inside a URL, checked (CRC-32, the integrity tag)
// and, in crypto mode 1, enciphered under the partner's key.
//
// The package is a thin skin over the C library libdrelotoken (cgo,
// pkg-config dreloToken): the library does all the work (key rotation over
// key directories or a key ring, accepted modes, the EXP lifetime, the
// integrity tag, rebuilding a token from parsed parameters, the grouping of
// failures); the package converts arguments and maps failures to errors.
//
//	token, err := drelocrypt.Encode("PID=ABC1234&N=12",
//		drelocrypt.EncodeOptions{Mode: 1, KeyDir: "/etc/drelo/keys", Lifetime: 10 * time.Minute})
//	opened, err := drelocrypt.Decode(r.URL.RawQuery,
//		drelocrypt.DecodeOptions{KeyDirs: []string{"/etc/drelo/keys"}, RequireExpiry: true})
//	if errors.Is(err, drelocrypt.ErrInvalidToken) { ... one refusal page ... }
//
// Every function may be called from many goroutines at once. Texts go to C
// through scratch space that is wiped after each call; no C memory is
// handed to Go.
package drelocrypt
