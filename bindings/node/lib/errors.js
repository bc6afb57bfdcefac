'use strict';
// The exceptions the binding throws for the library's result codes.
//
// err.code is the negative UER_* value and err.name its name ("UER_CRC").
// The first line of err.stack and String(err) show the class instead, so
// that an error page or a log line built from them shows an invalid token
// as just that, whichever check failed.
const { codes } = require('./native');

const codeNames = new Map(Object.entries(codes).map(([name, value]) => [value, name]));

const messages = new Map([
  [codes.UER_NOKEY, 'key record not available (key file larger than a key record, or registry lookup failed)'],
  [codes.UER_NOFILE, 'key file missing or unreadable'],
  [codes.UER_BADKEY, 'key record not valid'],
  [codes.UER_BADPARM, 'argument refused by the library (crypto mode 2, or no key directory where one is needed)'],
  [codes.UER_NOMEM, 'out of memory'],
  [codes.UER_BADSIZE, 'output buffer too small'],
  [codes.UER_BADURL, 'query string malformed (no PID parameter, or a CRYPTO parameter outside 0 to 3)'],
]);

const INVALID_TOKEN_MESSAGE = 'invalid token';

class DreloError extends Error {
  constructor(code, message = messages.get(code) || `library error ${code}`) {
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

// A token that fails its padding, checksum or format check.  The message is
// the same for all three: telling them apart would let whoever sends
// tokens probe the cipher through an application's answers.
class InvalidTokenError extends DreloError {
  constructor(code) {
    super(code, INVALID_TOKEN_MESSAGE);
  }
}

// The key record could not be had: file missing, too large, or not valid.
class KeyError extends DreloError {}

const INVALID_TOKEN_CODES = new Set([codes.UER_BADPAD, codes.UER_CRC, codes.UER_BADURL]);
const KEY_CODES = new Set([codes.UER_NOFILE, codes.UER_NOKEY, codes.UER_BADKEY]);

// The exception for a failed library call; decoding is the only call whose
// UER_BADURL means a bad token rather than a bad query string.
function errorFor(code, { decoding = false } = {}) {
  if (decoding && INVALID_TOKEN_CODES.has(code)) return new InvalidTokenError(code);
  if (KEY_CODES.has(code)) return new KeyError(code);
  return new DreloError(code);
}

module.exports = { DreloError, InvalidTokenError, KeyError, errorFor };
