// How the declarations are meant to be used.  The compiler must refuse
// each line that follows a ts-expect-error directive.
import * as drelo from '../..';
import type { Request } from 'express';

const token: string = drelo.encode('PID=ABC1234&N=12', { mode: 1, keyDir: 'keys' });
const tokenBytes: Buffer = drelo.encode(Buffer.from('PID=ABC1234&N=12'), { mode: 0 });
// @ts-expect-error a string query gives a string token
const wrongToken: Buffer = drelo.encode('PID=ABC1234');
const tagged: string = drelo.encode('PID=ABC', { keyRing: 'ring', integrity: true, expiresIn: null, now: null });

const opened = drelo.decode(token, { keyDir: ['current', 'previous'], modes: [1] });
const query: string = opened.query;
const mode: drelo.Mode = opened.mode;
const integrity: 'verified' | 'none' = opened.integrity;
const keyIndex: number | null = opened.keyIndex;
const keyStage: drelo.KeyStage | null = opened.keyStage;
const expiresAt: number | null = opened.expiresAt;
const openedBytes: Buffer = drelo.decode(tokenBytes, { keyDir: 'keys', modes: new Set<drelo.Mode>([0, 1]) }).query;
// @ts-expect-error a Buffer token gives a Buffer query
const wrongQuery: string = drelo.decode(tokenBytes, { keyDir: 'keys' }).query;
// @ts-expect-error modes are 0 to 3
drelo.decode(token, { modes: [5] });
// @ts-expect-error encode takes one key directory
drelo.encode('PID=ABC', { keyDir: ['a', 'b'] });
// @ts-expect-error modes is an option of decode only
drelo.encode('PID=ABC', { modes: [1] });
drelo.decode(tagged, { keyRing: 'ring', requireIntegrity: true, maxLifetime: 3600, leeway: null, now: null });

drelo.encode('PID=ABC', { mode: 0 }, (err, result) => {
  if (!err && result !== undefined) result.toUpperCase();
});
drelo.decode(tokenBytes, (err, result) => {
  if (!err && result) result.query.subarray(0, 1);
});
drelo.keyInfo('ABC', 'keys', (err, info) => {
  if (info) info.marketId.toUpperCase();
});
// @ts-expect-error keyInfo always needs a key directory
drelo.keyInfo('ABC');
// @ts-expect-error keyInfo always needs a key directory
void drelo.keyInfoAsync('ABC');

async function promises(): Promise<void> {
  const t: string = await drelo.encodeAsync('PID=ABC', { keyDir: 'keys' });
  const { query: q } = await drelo.decodeAsync(t, { keyDir: 'keys' });
  const info: drelo.KeyInfo = await drelo.keyInfoAsync('ABC', 'keys');
  void [q, info.creationTime.toFixed(0)];
}

try {
  drelo.keyInfo('ABC', 'keys');
} catch (err) {
  if (err instanceof drelo.KeyError) void [err.code, err.name, err.reason, err.keyInfo?.version];
  if (err instanceof drelo.InvalidTokenError) void (err instanceof drelo.DreloError);
}

const crc: -8 = drelo.codes.UER_CRC;
const versions: string = drelo.libraryVersion() + drelo.version();

// What decodeParams takes: what Express, URLSearchParams and the other
// iterables of pairs give, and plain objects of any values.
declare const req: Request;
const lived: string = drelo.encode('PID=ABC', { keyDir: 'keys', expiresIn: 600, now: 1700000000 });
const options: drelo.DecodeOptions = { keyDir: ['current', 'previous'], requireExpiry: true, leeway: 30 };
const fromParams: string = drelo.decodeParams(new URLSearchParams(lived), options).query;
drelo.decodeParams(req.query, options);
drelo.decodeParams(req.body as Record<string, unknown>, options);
drelo.decodeParams(new Map([['PID', 'ABC']]), options);
drelo.decodeParams(new FormData(), options);
drelo.decodeParams(new Headers(), options);
drelo.decodeParams([['PID', 'ABC'], ['CRYPTO', '3']], options);
drelo.decodeParams({ PID: 'ABC', CRYPTO: '3', N: ['1', '2'], utm: { src: 'x' } }, (err, result) => {
  if (!err && result) result.query.toUpperCase();
});
void drelo.decodeParamsAsync({ PID: 'ABC' });
// @ts-expect-error a query string is not parsed parameters
drelo.decodeParams('PID=ABC');
// @ts-expect-error nor is a number
drelo.decodeParams(7);
// @ts-expect-error nor an iterable of strings
drelo.decodeParams(['PID=ABC']);
// @ts-expect-error unknown option names are refused
drelo.decode(lived, { keydir: 'keys' });
try {
  drelo.decode(lived, { keyDir: 'keys' });
} catch (err) {
  if (err instanceof drelo.ExpiredTokenError) void (err.expiredAt.toFixed(0) + (err instanceof drelo.InvalidTokenError));
}

void [wrongToken, query, mode, integrity, keyIndex, keyStage, expiresAt, openedBytes, wrongQuery, promises, crc,
  versions, fromParams];
