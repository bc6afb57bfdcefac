package drelocrypt

import (
	"strings"
	"testing"
)

// A 300-byte query string, the kind bench/bindings measures.
var benchQuery = ("PID=ABC1234&" + strings.Repeat("abcdefghij KLMNOP.0123456789\n", 11))[:300]

func benchmarkRoundTrip(b *testing.B, mode int) {
	enc := EncodeOptions{Mode: mode, KeyDir: sampleKeys}
	dec := DecodeOptions{KeyDirs: []string{sampleKeys}, Modes: []int{mode}}
	b.ReportAllocs()
	for i := 0; i < b.N; i++ {
		token, err := Encode(benchQuery, enc)
		if err != nil {
			b.Fatal(err)
		}
		if _, err := Decode(token, dec); err != nil {
			b.Fatal(err)
		}
	}
}

func BenchmarkRoundTripMode1(b *testing.B) { benchmarkRoundTrip(b, 1) }
func BenchmarkRoundTripMode0(b *testing.B) { benchmarkRoundTrip(b, 0) }

func BenchmarkDecodeParams(b *testing.B) {
	token, _ := Encode(benchQuery, EncodeOptions{Mode: 1, KeyDir: sampleKeys})
	pairs := [][2]string{{"PID", "ABC1234"}, {"CRYPTO", "1"}, {"DATA", token[strings.Index(token, "DATA=")+5:]}}
	dec := DecodeOptions{KeyDirs: []string{sampleKeys}}
	b.ReportAllocs()
	for i := 0; i < b.N; i++ {
		_, _ = DecodePairs(pairs, dec)
	}
}
