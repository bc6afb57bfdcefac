package drelocrypt

// #include "calls.h"
import "C"

import (
	"net/url"
	"sort"
	"unsafe"
)

// DecodeParams opens the token that a request's parsed query parameters
// came from (r.URL.Query(), r.Form, url.ParseQuery): the token is rebuilt
// as the encoder wrote it and opened as Decode opens it.
//
// A mode 0 or 1 token is read from PID, CRYPTO and DATA alone, so the order
// of the parameters does not matter and parameters a framework or a proxy
// added (utm_source) are ignored. A mode 3 token is its parameters, in
// order; a url.Values has none, so they are taken as CRYPTO, PID and DATA
// first, then the other names in sorted order, each name's values in their
// order, and a mode 3 query string comes back in that order. Prefer
// Decode(r.URL.RawQuery) where the raw query exists, or DecodePairs with
// the pairs in the order they arrived. PID, CRYPTO or DATA given twice is an
// invalid token.
func DecodeParams(params url.Values, opts DecodeOptions) (Decoded, error) {
	s := getSpace()
	defer s.release()
	size := 0
	for name, values := range params {
		for _, v := range values {
			size += len(name) + len(v)
		}
	}
	s.reserveText(size)
	for _, name := range []string{"CRYPTO", "PID", "DATA"} {
		for _, v := range params[name] {
			s.addParam(name, v)
		}
	}
	names := make([]string, 0, len(params))
	for name := range params {
		if name != "CRYPTO" && name != "PID" && name != "DATA" {
			names = append(names, name)
		}
	}
	sort.Strings(names)
	for _, name := range names {
		for _, v := range params[name] {
			s.addParam(name, v)
		}
	}
	return s.decodeParams(&opts)
}

// DecodePairs is DecodeParams for (name, value) pairs in the order they
// arrived, names and values unescaped.
func DecodePairs(pairs [][2]string, opts DecodeOptions) (Decoded, error) {
	s := getSpace()
	defer s.release()
	size := 0
	for _, p := range pairs {
		size += len(p[0]) + len(p[1])
	}
	s.reserveText(size)
	for _, p := range pairs {
		s.addParam(p[0], p[1])
	}
	return s.decodeParams(&opts)
}

func (s *space) addParam(name, value string) {
	s.text = append(s.text, name...)
	s.text = append(s.text, value...)
	s.lens = append(s.lens, C.size_t(len(name)), C.size_t(len(value)))
}

func (s *space) decodeParams(o *DecodeOptions) (Decoded, error) {
	ring, err := s.decodeArgs(o)
	if err != nil {
		return Decoded{}, err
	}
	count := len(s.lens) / 2
	if len(s.lens) == 0 {
		s.lens = append(s.lens, 0) // somewhere to point at
	}
	for {
		C.dg_decode_params(&s.args, s.dirPtr(0), s.dirPtr(ring), bytesPtr(s.text),
			(*C.size_t)(unsafe.Pointer(&s.lens[0])), C.size_t(count), s.outPtr(), s.outCap(),
			&s.outcome)
		if !s.grown() {
			break
		}
	}
	var d Decoded
	err = s.decoded(&d)
	return d, err
}
