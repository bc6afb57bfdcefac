package drelocrypt

import (
	"bytes"
	"errors"
	"fmt"
	"os"
	"runtime"
	"strconv"
	"strings"
	"sync"
	"testing"
	"time"
)

// Texts far past the 2 KB scratch space, bytes that are not UTF-8, a
// byte-slice query changed after the call.
func TestLargeAndBinaryTexts(t *testing.T) {
	big := "PID=ABC1234&N=" + strings.Repeat("x+/%&=\n ", 1<<17) // 1 MB, heavy escaping
	for _, mode := range []int{0, 1, 3} {
		token := mustEncode(t, big, EncodeOptions{Mode: mode, KeyDir: sampleKeys})
		d, err := Decode(token, DecodeOptions{KeyDirs: []string{sampleKeys}, Modes: []int{mode}})
		if err != nil || d.Mode != mode || len(d.Query) < len(big)/2 {
			t.Errorf("mode %d, 1 MB: %d bytes, %v", mode, len(d.Query), err)
		}
	}
	binary := "PID=ABC1234&B=\xff\xfe\x80\xc3(" + string([]byte{1, 2, 127, 200})
	token := mustEncode(t, binary, EncodeOptions{Mode: 1, KeyDir: sampleKeys})
	d, err := Decode(token, DecodeOptions{KeyDirs: []string{sampleKeys}})
	if err != nil || d.Query != binary {
		t.Errorf("bytes that are not UTF-8: %q, %v", d.Query, err)
	}
	q := []byte(binary)
	tb, err := EncodeBytes(q, EncodeOptions{Mode: 1, KeyDir: sampleKeys})
	copy(q, "XXXXXXX") // the token is the caller's own copy
	if err != nil || string(tb) != token {
		t.Errorf("EncodeBytes: %q, %v", tb, err)
	}
	if tb2, _ := EncodeBytes(nil, EncodeOptions{Mode: 0}); tb2 != nil {
		t.Errorf("nil query: %q", tb2)
	}
	// Garbage tokens of every length up to 3000 bytes: an error, no crash.
	junk := bytes.Repeat([]byte("%A+/="), 600)
	for n := 0; n <= len(junk); n += 7 {
		if _, err := Decode(string(junk[:n]), DecodeOptions{KeyDirs: []string{sampleKeys}}); !errors.Is(err, ErrInvalidToken) {
			t.Fatalf("junk of %d bytes: %v", n, err)
		}
	}
	// Lone line feeds in a parsed value take six bytes each in the rebuilt
	// token.
	feeds := strings.Repeat("\n", 1600)
	if d, err := DecodePairs([][2]string{{"CRYPTO", "3"}, {"PID", "ABC1234"}, {"N", feeds}},
		DecodeOptions{Modes: []int{3}}); err != nil || d.Query != "PID=ABC1234&N="+feeds {
		t.Errorf("line feeds in a parsed value: %q, %v", d.Query, err)
	}
	// Nothing at all.
	for name, call := range map[string]func() error{
		"nil url.Values": func() error { _, err := DecodeParams(nil, DecodeOptions{}); return err },
		"nil pairs":      func() error { _, err := DecodePairs(nil, DecodeOptions{}); return err },
		"empty token":    func() error { _, err := Decode("", DecodeOptions{KeyDirs: []string{sampleKeys}}); return err },
	} {
		if err := call(); !errors.Is(err, ErrInvalidToken) {
			t.Errorf("%s: %v", name, err)
		}
	}
	// Many parameters: more than the binding describes on the stack.
	var pairs [][2]string
	for i := 0; i < 200; i++ {
		pairs = append(pairs, [2]string{"P" + strconv.Itoa(i), strings.Repeat("v", i)})
	}
	if _, err := DecodePairs(pairs, DecodeOptions{}); !errors.Is(err, ErrInvalidToken) {
		t.Errorf("200 parameters: %v", err)
	}
}

// 16 goroutines at once, each with its own queries, modes and options,
// every result checked.
func TestConcurrentCalls(t *testing.T) {
	var wg sync.WaitGroup
	failures := make(chan string, 16)
	for g := 0; g < 16; g++ {
		wg.Add(1)
		go func(g int) {
			defer wg.Done()
			mode := []int{0, 1, 3}[g%3]
			for i := 0; i < 300; i++ {
				query := fmt.Sprintf("PID=ABC%d&G=%d&I=%d&T=%s", g, g, i, strings.Repeat("y", (g*i)%3000))
				o := EncodeOptions{Mode: mode, KeyDir: sampleKeys}
				if mode != 3 && i%2 == 0 {
					o.Lifetime, o.Now = time.Hour, now
				}
				token, err := Encode(query, o)
				if err != nil {
					failures <- fmt.Sprintf("goroutine %d: %v", g, err)
					return
				}
				d, err := Decode(token, DecodeOptions{KeyDirs: []string{t.TempDir(), sampleKeys},
					Modes: []int{mode}, Now: now})
				if err != nil || !strings.HasPrefix(d.Query, query) || d.KeyIndex != 1 && mode != 3 && mode != 0 {
					failures <- fmt.Sprintf("goroutine %d: %q, %+v, %v", g, query, d, err)
					return
				}
				if _, err := Decode(token+"A", DecodeOptions{KeyDirs: []string{sampleKeys}, Modes: []int{mode}}); err == nil && mode != 3 {
					failures <- fmt.Sprintf("goroutine %d: a changed token opened", g)
					return
				}
			}
		}(g)
	}
	wg.Wait()
	close(failures)
	for f := range failures {
		t.Error(f)
	}
}

// residentKB is this process's resident set, C allocations included.
func residentKB(t *testing.T) int {
	data, err := os.ReadFile("/proc/self/statm")
	if err != nil {
		t.Skip("no /proc/self/statm")
	}
	fields := strings.Fields(string(data))
	pages, _ := strconv.Atoi(fields[1])
	return pages * os.Getpagesize() / 1024
}

// 100,000 calls of each kind, successes and failures: the process does not
// grow (C memory included).
func TestLongLoopsDoNotGrow(t *testing.T) {
	if testing.Short() {
		t.Skip("long loop")
	}
	token := mustEncode(t, "PID=ABC1234&N=12", EncodeOptions{Mode: 1, KeyDir: sampleKeys})
	pairs := [][2]string{{"PID", "ABC1234"}, {"CRYPTO", "0"}, {"DATA", "x"}}
	loop := func() {
		for i := 0; i < 100000; i++ {
			switch i % 5 {
			case 0:
				_, _ = Encode("PID=ABC1234&N=12", EncodeOptions{Mode: 1, KeyDir: sampleKeys, Integrity: true})
			case 1:
				_, _ = Decode(token, DecodeOptions{KeyDirs: []string{sampleKeys}})
			case 2:
				_, _ = Decode(token[:len(token)-2], DecodeOptions{KeyDirs: []string{sampleKeys}})
			case 3:
				_, _ = DecodePairs(pairs, DecodeOptions{Modes: []int{0}})
			case 4:
				_, _ = KeyInfo("ABC", sampleKeys)
			}
		}
		runtime.GC()
	}
	loop() // warm-up: pools, caches, the runtime's own arenas
	before := residentKB(t)
	loop()
	loop()
	if grown := residentKB(t) - before; grown > 2048 {
		t.Errorf("200,000 calls grew the process by %d KB", grown)
	}
}
