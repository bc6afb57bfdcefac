package drelocrypt

import (
	"bytes"
	"testing"
)

// After a call, nothing of its query string, token or parameters is left
// in the scratch space it goes back to the pool with, whether the call
// succeeded or failed.
func TestScratchSpaceIsWiped(t *testing.T) {
	marker := "SECRETMARKER"
	query := "PID=ABC1234&S=" + marker
	token := mustEncode(t, query, EncodeOptions{Mode: 0})
	calls := map[string]func(){
		"encode":        func() { _, _ = Encode(query, EncodeOptions{Mode: 1, KeyDir: sampleKeys}) },
		"decode":        func() { _, _ = Decode(token, DecodeOptions{Modes: []int{0}}) },
		"failed decode": func() { _, _ = Decode(token[:len(token)-1]+"A", DecodeOptions{Modes: []int{0}}) },
		"params": func() {
			_, _ = DecodePairs([][2]string{{"PID", "ABC1234"}, {"S", marker}}, DecodeOptions{Modes: []int{3}})
		},
		"big decode": func() {
			long := mustEncode(t, query+string(bytes.Repeat([]byte("z"), 5000)), EncodeOptions{Mode: 0})
			_, _ = Decode(long, DecodeOptions{Modes: []int{0}})
		},
	}
	for name, call := range calls {
		call()
		s := getSpace()
		for _, b := range [][]byte{s.out[:cap(s.out)], s.text[:cap(s.text)], s.dirs[:cap(s.dirs)]} {
			if bytes.Contains(b, []byte(marker)) || bytes.Contains(b, []byte("PID=ABC1234")) {
				t.Errorf("%s: the scratch space still holds the text", name)
			}
		}
		s.release()
	}
}
