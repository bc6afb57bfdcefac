'use strict';
// The exceptions the binding throws for failed library calls.
//
// err.code is the negative UER_* value behind the failure and err.name its
// name ("UER_CRC"), as the library names it (zemResultName); a failure of
// one of libdrelotoken's own checks (a tag, a mode not accepted, a
// parameter given twice) has code 0 and keeps the class's name.
// err.reason is the library's one cause ("checksum", "tag mismatch"), for
// logs: never show it to whoever sent the token.  The first line of
// err.stack and String(err) show the class instead, so that an error page
// or a log line built from them shows an invalid token as just that,
// whichever check failed.  Which class a failure gets and its message come
// from the library (drelo_error), so that every binding says the same.
const native = require('./native');
const { typeError, rangeError } = require('./arguments');

const codeNames = new Map(Object.entries(native.codes).map(([name, value]) => [value, name]));

class DreloError extends Error {
  constructor(code, message, reason = 'none') {
    super(message);
    // The stack is formatted while name is still the class name.
    this.name = new.target.name;
    void this.stack;
    if (code !== 0) {
      Object.defineProperty(this, 'name', {
        value: codeNames.get(code) || 'UER_UNKNOWN',
        writable: true,
        configurable: true,
        enumerable: false,
      });
    }
    this.code = code;
    this.reason = reason;
  }

  toString() {
    return `${this.constructor.name}: ${this.message}`;
  }
}

// A token that must not be trusted: it fails its padding, checksum, tag or
// format check, comes in a mode the caller does not accept (or needs a key
// no key directory was given for), repeats a parameter, or carries a
// lifetime that is malformed, too long or missing where one is required.
// The message is the same for all of them: telling them apart would let
// whoever sends tokens probe the cipher through an application's answers.
class InvalidTokenError extends DreloError {}

// A valid token past its lifetime (the EXP parameter it carries);
// expiredAt is that time in Unix seconds.
class ExpiredTokenError extends InvalidTokenError {
  constructor(code, message, expiredAt, reason) {
    super(code, message, reason);
    this.expiredAt = expiredAt;
  }
}

// The key record could not be had: file missing, too large, or not valid.
class KeyError extends DreloError {}

// The exception for a failed call, from the failure the addon gives:
// [errorClass, code, reason, message, expiredAt].
function errorFor(failure) {
  const [errorClass, code, reason, message, expiredAt] = failure;
  let err;
  switch (errorClass) {
    case 'InvalidTokenError': return new InvalidTokenError(code, message, reason);
    case 'ExpiredTokenError': return new ExpiredTokenError(code, message, expiredAt, reason);
    case 'KeyError': return new KeyError(code, message, reason);
    // The caller's arguments: Node's own argument errors, with the
    // library's message.
    case 'TypeError': err = typeError(message, 'ERR_INVALID_ARG_VALUE'); break;
    case 'RangeError': err = rangeError(message); break;
    default: return new DreloError(code, message, reason);
  }
  err.reason = reason;
  return err;
}

module.exports = { DreloError, InvalidTokenError, ExpiredTokenError, KeyError, errorFor };
