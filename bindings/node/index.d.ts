// Type declarations of the drelocrypt package.

/// <reference types="node" />

/** Crypto mode of a token: 0 checksummed, 1 enciphered (two-key triple DES), 2 reserved (refused), 3 plain. */
export type Mode = 0 | 1 | 2 | 3;

/** The stage of a key ring that opened a token. */
export type KeyStage = 'current' | 'next' | 'previous';

/** Options not listed here are refused with a TypeError naming them; only own properties count. */
export interface EncodeOptions {
  /** Crypto mode 0, 1 or 3; a CRYPTO parameter in the query string overrides it.  Default 1. */
  mode?: Mode;
  /** Key directory holding <ID>.des, ID the first three characters of PID (mode 1, tagged tokens). */
  keyDir?: string | null;
  /** Or a key ring (a folder with current/, next/, previous/): encodes with its current key. */
  keyRing?: string | null;
  /**
   * Token lifetime in seconds: EXP=<now + expiresIn> (Unix seconds) and the
   * integrity tag are appended to the query string.  Modes 0 and 1.
   */
  expiresIn?: number | null;
  /** Append the integrity tag (MAC) without a lifetime.  Modes 0 and 1.  Default false. */
  integrity?: boolean;
  /** The clock for expiresIn, in Unix seconds (tests); ignored without a lifetime.  Default (null): now. */
  now?: number | null;
}

/** Options not listed here are refused with a TypeError naming them; only own properties count. */
export interface DecodeOptions {
  /**
   * Key directory, or directories tried in order (current keys first,
   * previous keys after).  A directory is skipped only for key problems and
   * invalid-token errors; when all fail, the first directory's error is thrown.
   * Without one, only tokens that need no key open (mode 0 and mode 3
   * without an enciphered part or a tag, where accepted).
   */
  keyDir?: string | null | readonly string[];
  /** Or a key ring: its current, next and previous keys, in that order. */
  keyRing?: string | null;
  /** The token modes accepted; a token in another mode is an InvalidTokenError.  Default: mode 1 alone. */
  modes?: readonly Mode[] | ReadonlySet<Mode> | null;
  /** A token without a verified EXP is an InvalidTokenError.  Default false. */
  requireExpiry?: boolean;
  /** A token without a verified integrity tag is an InvalidTokenError.  Default false. */
  requireIntegrity?: boolean;
  /** Seconds a token still opens after its EXP (clock skew).  Default 0. */
  leeway?: number | null;
  /** The longest lifetime accepted: an EXP further ahead than now + maxLifetime + leeway is invalid. */
  maxLifetime?: number | null;
  /** The clock EXP is checked against, in Unix seconds (tests).  Default (null): now. */
  now?: number | null;
}

/**
 * Parameters as a web framework parsed them from a token's URL: any
 * iterable of [name, value] pairs (URLSearchParams, Map, FormData,
 * Headers; the order is kept), or a plain object such as Express's
 * req.query (either query parser), a name given several times as an array
 * of its values.  Values that are no strings (what Express's extended
 * parser makes of "utm[src]=x") are ignored where a token ignores the
 * parameter and make the token invalid where it reads it.
 */
export type ParsedParams = Iterable<readonly [string, unknown]> | { readonly [name: string]: unknown };

export interface Decoded<Q extends string | Buffer> {
  /** The query string the token carries (with EXP when it has one, without the tag). */
  query: Q;
  /** The token's crypto mode. */
  mode: Mode;
  /** Whether the token's integrity tag was verified. */
  integrity: 'verified' | 'none';
  /** The index of the key directory that opened the token (of a ring: current 0, next 1, previous 2); null without one. */
  keyIndex: number | null;
  /** The ring stage that opened the token; null without a ring. */
  keyStage: KeyStage | null;
  /** The token's EXP in Unix seconds; null when it has none. */
  expiresAt: number | null;
}

export interface KeyInfo {
  keyId: string;
  keySize: number;
  /** The record's magic, "ZEM" for a valid record. */
  id: string;
  version: number;
  marketId: string;
  /** Seconds since 1970-01-01 00:00:00 UTC. */
  creationTime: number;
}

export type Callback<T> = (err: Error | null, result?: T) => void;

/** Builds a token from a query string: a string gives a string, bytes give a Buffer. */
export function encode(query: string, options?: EncodeOptions): string;
export function encode(query: Uint8Array, options?: EncodeOptions): Buffer;
/** With a callback the call runs on the thread pool. */
export function encode(query: string, options: EncodeOptions | undefined, callback: Callback<string>): void;
export function encode(query: Uint8Array, options: EncodeOptions | undefined, callback: Callback<Buffer>): void;
export function encode(query: string, callback: Callback<string>): void;
export function encode(query: Uint8Array, callback: Callback<Buffer>): void;
export function encodeAsync(query: string, options?: EncodeOptions): Promise<string>;
export function encodeAsync(query: Uint8Array, options?: EncodeOptions): Promise<Buffer>;

/** Opens and checks a token, giving back its query string, mode and what opened it. */
export function decode(token: string, options?: DecodeOptions): Decoded<string>;
export function decode(token: Uint8Array, options?: DecodeOptions): Decoded<Buffer>;
export function decode(token: string, options: DecodeOptions | undefined, callback: Callback<Decoded<string>>): void;
export function decode(token: Uint8Array, options: DecodeOptions | undefined, callback: Callback<Decoded<Buffer>>): void;
export function decode(token: string, callback: Callback<Decoded<string>>): void;
export function decode(token: Uint8Array, callback: Callback<Decoded<Buffer>>): void;
export function decodeAsync(token: string, options?: DecodeOptions): Promise<Decoded<string>>;
export function decodeAsync(token: Uint8Array, options?: DecodeOptions): Promise<Decoded<Buffer>>;

/**
 * Rebuilds the token from the parameters a web framework parsed (names and
 * values unescaped) as the encoder wrote it, and opens it as decode does,
 * with the same errors.  Parameters a framework or proxy added (utm_source)
 * do not stop a mode 0 or 1 token; PID, CRYPTO or DATA twice is an invalid token.
 */
export function decodeParams(params: ParsedParams, options?: DecodeOptions): Decoded<string>;
export function decodeParams(params: ParsedParams, options: DecodeOptions | undefined, callback: Callback<Decoded<string>>): void;
export function decodeParams(params: ParsedParams, callback: Callback<Decoded<string>>): void;
export function decodeParamsAsync(params: ParsedParams, options?: DecodeOptions): Promise<Decoded<string>>;

/** The descriptive fields of a partner's key record (never key bytes), read from keyDir. */
export function keyInfo(keyId: string, keyDir: string): KeyInfo;
export function keyInfo(keyId: string, keyDir: string, callback: Callback<KeyInfo>): void;
export function keyInfoAsync(keyId: string, keyDir: string): Promise<KeyInfo>;

/** The seed library's version text, e.g. "1.1". */
export function libraryVersion(): string;

/** The project's version, e.g. "1.2.0" (the package's). */
export function version(): string;

/** The library's result codes. */
export const codes: Readonly<{
  UER_OK: 0;
  UER_NOKEY: -1;
  UER_NOFILE: -2;
  UER_BADPAD: -3;
  UER_BADPARM: -4;
  UER_NOMEM: -5;
  UER_BADSIZE: -6;
  UER_BADURL: -7;
  UER_CRC: -8;
  UER_BADKEY: -9;
}>;

export type ResultCodeName = Exclude<keyof typeof codes, 'UER_OK'>;

/**
 * A failed library call: code is the negative UER_* value behind it and
 * name its name, or 0 and the class's name for a check of the token
 * conventions (a tag, a mode not accepted); reason is the one cause, for
 * logs ("padding", "tag mismatch", ...).
 */
export class DreloError extends Error {
  readonly code: number;
  readonly reason: string;
  name: ResultCodeName | 'UER_UNKNOWN' | 'DreloError' | 'InvalidTokenError' | 'ExpiredTokenError' | 'KeyError';
}

/**
 * A token that must not be trusted: it fails its padding, checksum, tag or
 * format check, comes in a mode not accepted, needs a key no directory was
 * given for, repeats a parameter, or carries an EXP that is malformed, too
 * far ahead or missing where required.  One message for all of them.
 */
export class InvalidTokenError extends DreloError {}

/** A valid token past its lifetime. */
export class ExpiredTokenError extends InvalidTokenError {
  /** The token's EXP, in Unix seconds. */
  readonly expiredAt: number;
}

/** The key record is missing, too large or not valid. */
export class KeyError extends DreloError {
  /** The record's fields, when keyInfo read a record that fails the validity rule. */
  keyInfo?: KeyInfo;
}
