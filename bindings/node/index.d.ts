// Type declarations of the drelocrypt package.

/// <reference types="node" />

/** Crypto mode of a token: 0 checksummed, 1 enciphered (two-key triple DES), 2 reserved (refused), 3 plain. */
export type Mode = 0 | 1 | 2 | 3;

/** Options not listed here are refused with a TypeError naming them. */
export interface EncodeOptions {
  /** Crypto mode; a CRYPTO parameter in the query string overrides it.  Default 1. */
  mode?: Mode;
  /** Key directory holding <ID>.des, ID the first three characters of PID.  Default null. */
  keyDir?: string | null;
  /**
   * Token lifetime in seconds: EXP=<now + expiresIn> (Unix seconds) is
   * appended as the last parameter of the query string.  Crypto mode 1
   * only (anyone can change it in modes 0 and 3): a TypeError otherwise.
   */
  expiresIn?: number;
  /** The clock for expiresIn, in Unix seconds (tests).  Default: now. */
  now?: number;
}

/** Options not listed here are refused with a TypeError naming them. */
export interface DecodeOptions {
  /**
   * Key directory, or directories tried in order (current keys first,
   * previous keys after).  A directory is skipped only for key problems and
   * invalid-token errors; when all fail, the first directory's error is thrown.
   * Without one, tokens that need no key open (mode 0, mode 3 without an
   * enciphered part) and any other is refused: keys are never read from the
   * working directory.
   */
  keyDir?: string | null | readonly string[];
  /** The token modes accepted; a token in another mode is an InvalidTokenError. */
  modes?: readonly Mode[] | ReadonlySet<Mode> | null;
  /** A token without EXP is an InvalidTokenError.  Default false. */
  requireExpiry?: boolean;
  /** Seconds a token still opens after its EXP (clock skew).  Default 0. */
  leeway?: number;
  /** The clock EXP is checked against, in Unix seconds (tests).  Default: now. */
  now?: number;
}

/**
 * Parameters as a web framework parsed them from a token's URL:
 * URLSearchParams (order kept exactly) or a plain object such as Express's
 * req.query, a name given several times as an array of its values.
 */
export type ParsedParams = URLSearchParams | { readonly [name: string]: string | readonly string[] };

export interface Decoded<Q extends string | Buffer> {
  /** The query string the token carries. */
  query: Q;
  /** The token's crypto mode. */
  mode: Mode;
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

/** Opens and checks a token, giving back its query string and mode. */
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
 * do not stop a mode 0 or 1 token.
 */
export function decodeParams(params: ParsedParams, options?: DecodeOptions): Decoded<string>;
export function decodeParams(params: ParsedParams, options: DecodeOptions | undefined, callback: Callback<Decoded<string>>): void;
export function decodeParams(params: ParsedParams, callback: Callback<Decoded<string>>): void;
export function decodeParamsAsync(params: ParsedParams, options?: DecodeOptions): Promise<Decoded<string>>;

/** The descriptive fields of a partner's key record (never key bytes). */
export function keyInfo(keyId: string, keyDir?: string | null): KeyInfo;
export function keyInfo(keyId: string, keyDir: string | null | undefined, callback: Callback<KeyInfo>): void;
export function keyInfo(keyId: string, callback: Callback<KeyInfo>): void;
export function keyInfoAsync(keyId: string, keyDir?: string | null): Promise<KeyInfo>;

/** The library's version text, e.g. "1.1". */
export function libraryVersion(): string;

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

/** A failed library call: code is the negative UER_* value, name its name. */
export class DreloError extends Error {
  readonly code: number;
  name: ResultCodeName | 'UER_UNKNOWN';
}

/**
 * A token that fails its padding, checksum or format check, comes in a mode
 * not accepted or in crypto mode 2, or carries an EXP that is malformed (or
 * none where requireExpiry asks for one).  One message for all of them.
 */
export class InvalidTokenError extends DreloError {}

/** A token past its lifetime. */
export class ExpiredTokenError extends InvalidTokenError {
  /** The token's EXP, in Unix seconds. */
  readonly expiredAt: number;
}

/** The key record is missing, too large or not valid. */
export class KeyError extends DreloError {
  /** The record's fields, when keyInfo read a record that fails the validity rule. */
  keyInfo?: KeyInfo;
}
