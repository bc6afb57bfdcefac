package drelocrypt

// #include "calls.h"
import "C"

import (
	"errors"
	"time"
)

// ErrInvalidToken matches, through errors.Is, every error for a token that
// must not be trusted: *InvalidTokenError and *ExpiredError. Show one page
// for all of them; the Reason is for logs only.
var ErrInvalidToken = errors.New("invalid token")

// ErrNoMemory is returned when the library runs out of memory.
var ErrNoMemory = errors.New("drelocrypt: out of memory")

// InvalidTokenError is a token that does not open or fails a check (bad
// padding, checksum or format, a mode not accepted, a missing or wrong
// integrity tag, a malformed or missing EXP, ...). Its message is always
// "invalid token", so that what a visitor sees tells no check from another.
type InvalidTokenError struct {
	Code    int    // the library's UER_* result behind it, 0 when none
	Reason  string // the one cause, for logs ("padding", "tag mismatch", ...)
	Message string
}

func (e *InvalidTokenError) Error() string        { return e.Message }
func (e *InvalidTokenError) Is(target error) bool { return target == ErrInvalidToken }

// ExpiredError is a valid token past its lifetime: now > EXP + leeway. It is
// an invalid token too (errors.Is(err, ErrInvalidToken)).
type ExpiredError struct {
	Code      int
	Reason    string
	Message   string
	ExpiredAt time.Time // the token's EXP
}

func (e *ExpiredError) Error() string        { return e.Message }
func (e *ExpiredError) Is(target error) bool { return target == ErrInvalidToken }

// KeyError is a key record that cannot be had or used (missing or
// unreadable, larger than a record, failing the validity rule).
type KeyError struct {
	Code     int
	Reason   string
	Message  string
	KeyIndex int // the key directory whose key failed (a ring: current 0, next 1, previous 2); -1 when none
	// Info holds what KeyInfo read of a record that fails the validity
	// rule; nil otherwise.
	Info *KeyRecord
}

func (e *KeyError) Error() string { return e.Message }

// ArgumentError is an argument the library refuses; Message names the one
// cause ("crypto mode 2 is reserved", "a key directory is needed", ...).
// It never stands in for a token's own error.
type ArgumentError struct {
	Code    int
	Reason  string
	Message string
}

func (e *ArgumentError) Error() string { return e.Message }

// failure turns a failed call's outcome (s.outcome) into the error of its
// kind; the library's message is in s.out.
func failure(s *space) error {
	o := &s.outcome
	message := s.result(o.len)
	code, reason := int(o.code), reasonName(o.reason)
	switch o.kind {
	case C.DRELO_INVALID_TOKEN:
		return &InvalidTokenError{Code: code, Reason: reason, Message: message}
	case C.DRELO_EXPIRED:
		return &ExpiredError{Code: code, Reason: reason, Message: message,
			ExpiredAt: time.Unix(int64(o.expired_at), 0)}
	case C.DRELO_KEY:
		return &KeyError{Code: code, Reason: reason, Message: message, KeyIndex: int(o.key_dir)}
	case C.DRELO_NOMEM:
		return ErrNoMemory
	default:
		return &ArgumentError{Code: code, Reason: reason, Message: message}
	}
}

// nulByte is the argument error for a NUL byte in a text that C reads up
// to its terminator (a key directory, a key ring, a key identifier).
func nulByte(what string) error {
	return &ArgumentError{Reason: reasonName(C.DRELO_REASON_NUL_BYTE),
		Message: what + " holds a NUL byte"}
}

// wholeSeconds checks a duration option: the library counts whole seconds,
// and a bare number (Leeway: 30) is nanoseconds in Go, which would round
// to nothing without a word. The error is made apart, so that the check
// is inlined where it is made.
func wholeSeconds(what string, d time.Duration) error {
	if d%time.Second == 0 {
		return nil
	}
	return notWholeSeconds(what, d)
}

func notWholeSeconds(what string, d time.Duration) error {
	return &ArgumentError{Reason: reasonName(C.DRELO_REASON_BAD_OPTION),
		Message: what + " is not a whole number of seconds (" + d.String() + "): write it as n * time.Second"}
}
