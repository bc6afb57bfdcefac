package drelocrypt

// #include <stdlib.h>
// #include "calls.h"
import "C"

import (
	"strings"
	"time"
	"unsafe"
)

// KeyRecord holds the descriptive fields of a partner's key record, never
// key bytes.
type KeyRecord struct {
	KeyID        string    // the identifier asked for
	KeySize      int       // bytes read; 38 for a well-formed record
	ID           string    // the record's magic, "ZEM" for a valid record
	Version      int       // the record's version
	MarketID     string    // the identifier stored in the record
	CreationTime time.Time // when the key was made (UTC)
}

// KeyInfo reads the key record of keyID (the first three characters of a
// PID) in keyDir. A record that fails the validity rule gives a *KeyError
// whose Info holds what was read.
func KeyInfo(keyID, keyDir string) (KeyRecord, error) {
	if strings.IndexByte(keyID, 0) >= 0 {
		return KeyRecord{}, nulByte("the key identifier")
	}
	if strings.IndexByte(keyDir, 0) >= 0 {
		return KeyRecord{}, nulByte("the key directory")
	}
	s := getSpace()
	defer s.release()
	s.addDir(keyID)
	dir := -1
	if keyDir != "" {
		dir = len(s.dirs)
		s.addDir(keyDir)
	}
	info := (*C.zemKeyInfo)(C.calloc(1, C.sizeof_zemKeyInfo))
	if info == nil {
		return KeyRecord{}, ErrNoMemory
	}
	defer C.free(unsafe.Pointer(info))
	C.dg_key_info(s.dirPtr(dir), s.dirPtr(0), info, s.outPtr(), s.outCap(), &s.outcome)
	if s.outcome.kind == C.DRELO_OK {
		return record(info), nil
	}
	err := failure(s)
	if k, ok := err.(*KeyError); ok && s.outcome.reason == C.DRELO_REASON_KEY_INVALID {
		rec := record(info)
		k.Info = &rec
	}
	return KeyRecord{}, err
}

func record(info *C.zemKeyInfo) KeyRecord {
	return KeyRecord{
		KeyID:        C.GoString(&info.keyId[0]),
		KeySize:      int(info.keySize),
		ID:           C.GoString(&info.id[0]),
		Version:      int(info.version),
		MarketID:     C.GoString(&info.marketId[0]),
		CreationTime: time.Unix(int64(info.creationTime), 0).UTC(),
	}
}

// LibraryVersion is the token library's version text ("1.1").
func LibraryVersion() string {
	var buf [64]C.char
	n := C.dg_library_version(&buf[0], C.size_t(len(buf)))
	return C.GoStringN(&buf[0], C.int(n))
}

// LinkedVersion is the project version of the libdrelotoken this program
// runs with ("1.2.0").
func LinkedVersion() string { return goString(C.drelo_version()) }
