package drelocrypt

// #cgo pkg-config: dreloToken
// /* LibraryVersion reads the seed library's version text, which only
//    libdreloCrypt exports (it lies beside libdrelotoken). */
// #cgo LDFLAGS: -ldreloCrypt
// #include <stdlib.h>
// #include "calls.h"
import "C"

import (
	"sync"
	"unsafe"
)

// A scratch space holds the texts of one call: the key directories (each
// ended by a NUL byte), the parameters of DecodeParams and the output the
// library writes. Spaces are reused through a pool; every byte a call wrote
// is wiped before its space goes back, and spaces grown past maxPooled are
// wiped and dropped.
type space struct {
	dirs []byte
	text []byte
	lens []C.size_t
	out  []byte
	// The options of a decoding and what a call reports: C reads and
	// writes them in place.
	args    C.dg_decode_args
	outcome C.dg_outcome
}

const maxPooled = 64 << 10

var spaces = sync.Pool{New: func() any {
	return &space{out: make([]byte, 2048)}
}}

func getSpace() *space { return spaces.Get().(*space) }

// release wipes what the call put into s and returns it to the pool.
func (s *space) release() {
	wipe(s.text)
	s.text = s.text[:0]
	s.dirs = s.dirs[:0]
	s.lens = s.lens[:0]
	if cap(s.out) > maxPooled || cap(s.text) > maxPooled || cap(s.dirs) > maxPooled {
		wipe(s.out)
		return
	}
	spaces.Put(s)
}

// ensure gives s.out room for n bytes (the library's bound).
func (s *space) ensure(n C.size_t) {
	if uint64(n) > uint64(cap(s.out)) {
		wipe(s.out)
		s.out = make([]byte, int(n))
	}
	s.out = s.out[:cap(s.out)]
}

// grown tells, after a call, whether the library asked for a larger s.out;
// it then has one, and the call is to be made again.
func (s *space) grown() bool {
	if s.outcome.kind != C.DG_GROW {
		return false
	}
	s.ensure(s.outcome.len)
	return true
}

// reserveText gives s.text room for n bytes at once, so that no array
// holding parameters is dropped unwiped as appends outgrow it.
func (s *space) reserveText(n int) {
	if n > cap(s.text) {
		wipe(s.text[:cap(s.text)])
		s.text = make([]byte, 0, n)
	}
}

func wipe(b []byte) {
	for i := range b {
		b[i] = 0
	}
}

// outPtr and outCap describe s.out to C.
func (s *space) outPtr() *C.char  { return (*C.char)(unsafe.Pointer(&s.out[0])) }
func (s *space) outCap() C.size_t { return C.size_t(len(s.out)) }

// result copies the library's text out of s.out into Go memory and wipes
// it (terminator included).
func (s *space) result(n C.size_t) string {
	text := string(s.out[:n])
	wipe(s.out[:n+1])
	return text
}

// resultBytes is result as a byte slice.
func (s *space) resultBytes(n C.size_t) []byte {
	text := make([]byte, int(n))
	copy(text, s.out[:n])
	wipe(s.out[:n+1])
	return text
}

// addDir adds dir and a NUL byte to s.dirs: C needs terminated key
// directories.
func (s *space) addDir(dir string) {
	s.dirs = append(s.dirs, dir...)
	s.dirs = append(s.dirs, 0)
}

// dirPtr points at the byte at offset at of s.dirs, or is nil when at is
// negative.
func (s *space) dirPtr(at int) *C.char {
	if at < 0 {
		return nil
	}
	return (*C.char)(unsafe.Pointer(&s.dirs[at]))
}

// emptyText stands for an empty string: the library refuses a null pointer.
var emptyText = [1]byte{0}

// stringPtr points at the bytes of s without copying them; C only reads
// them during the call.
func stringPtr(s string) *C.char {
	if len(s) == 0 {
		return (*C.char)(unsafe.Pointer(&emptyText[0]))
	}
	return (*C.char)(*(*unsafe.Pointer)(unsafe.Pointer(&s)))
}

func bytesPtr(b []byte) *C.char {
	if len(b) == 0 {
		return (*C.char)(unsafe.Pointer(&emptyText[0]))
	}
	return (*C.char)(unsafe.Pointer(&b[0]))
}

func goString(p *C.char) string { return C.GoString(p) }

func kindName(kind C.int) string     { return goString(C.drelo_error_kind_name(kind)) }
func reasonName(reason C.int) string { return goString(C.drelo_reason_name(reason)) }

// The library's names of the key ring's stages, read once.
var stageNames = [...]string{
	C.DRELO_STAGE_CURRENT:  goString(C.drelo_key_stage_name(C.DRELO_STAGE_CURRENT)),
	C.DRELO_STAGE_NEXT:     goString(C.drelo_key_stage_name(C.DRELO_STAGE_NEXT)),
	C.DRELO_STAGE_PREVIOUS: goString(C.drelo_key_stage_name(C.DRELO_STAGE_PREVIOUS)),
}

func stageName(stage C.int) string {
	if stage < 0 || int(stage) >= len(stageNames) {
		return ""
	}
	return stageNames[stage]
}
