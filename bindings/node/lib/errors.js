'use strict';
// The exceptions the binding throws for failed library calls.
//
// err.code is the negative UER_* value and err.name its name ("UER_CRC"),
// as the library names it (zemResultName).  The first line of err.stack
// and String(err) show the class instead, so that an error page or a log
// line built from them shows an invalid token as just that, whichever
// check failed.  Which class a failure gets and its message come from the
// binding core the Python and PHP bindings share (drelo_calls.h).
const native = require('./native');
const { typeError, rangeError } = require('./arguments');

const codeNames = new Map(Object.entries(native.codes).map(([name, value]) => [value, name]));

class DreloError extends Error {
  constructor(code, message) {
    super(message);
    // The stack is formatted while name is still the class name.
    this.name = new.target.name;
    void this.stack;
    Object.defineProperty(this, 'name', {
      value: codeNames.get(code) || 'UER_UNKNOWN',
      writable: true,
      configurable: true,
      enumerable: false,
    });
    this.code = code;
  }

  toString() {
    return `${this.constructor.name}: ${this.message}`;
  }
}

// A token that fails its padding, checksum or format check, comes in a
// mode the caller does not accept, or carries a lifetime that is malformed
// or missing where one is required.  The message is the same for all of
// them: telling them apart would let whoever sends tokens probe the cipher
// through an application's answers.
class InvalidTokenError extends DreloError {}

// A token past its lifetime (the EXP parameter it carries); expiredAt is
// that time in Unix seconds.
class ExpiredTokenError extends InvalidTokenError {
  constructor(code, message, expiredAt) {
    super(code, message);
    this.expiredAt = expiredAt;
  }
}

// The key record could not be had: file missing, too large, or not valid.
class KeyError extends DreloError {}

// The exception for a failed call: code is the result code, reason and
// expiredAt what the core reported beside it; decoding: the call opened a
// token.
function errorFor(code, { reason = 0, expiredAt = 0, decoding = false } = {}) {
  const [kind, message, argumentClass] = native.errorKind(code, reason, decoding);
  switch (kind) {
    case 'expired': return new ExpiredTokenError(code, message, expiredAt);
    case 'invalidToken': return new InvalidTokenError(code, message);
    case 'key': return new KeyError(code, message);
    default:
      // Arguments the caller gives in the wrong combination (a lifetime in
      // a mode that cannot carry one) are Node's argument errors; the rest
      // keep the library's code.
      if (argumentClass === 'TypeError') return typeError(message, 'ERR_INVALID_ARG_VALUE');
      if (argumentClass === 'RangeError') return rangeError(message);
      return new DreloError(code, message);
  }
}

module.exports = { DreloError, InvalidTokenError, ExpiredTokenError, KeyError, errorFor };
