// How the declarations are meant to be used.  The compiler must refuse
// each line that follows a ts-expect-error directive.
import * as drelo from '../..';

const token: string = drelo.encode('PID=ABC1234&N=12', { mode: 1, keyDir: 'keys' });
const tokenBytes: Buffer = drelo.encode(Buffer.from('PID=ABC1234&N=12'), { mode: 0 });
// @ts-expect-error a string query gives a string token
const wrongToken: Buffer = drelo.encode('PID=ABC1234');

const opened = drelo.decode(token, { keyDir: ['current', 'previous'], modes: [1] });
const query: string = opened.query;
const mode: drelo.Mode = opened.mode;
const openedBytes: Buffer = drelo.decode(tokenBytes, { keyDir: 'keys', modes: new Set<drelo.Mode>([0, 1]) }).query;
// @ts-expect-error a Buffer token gives a Buffer query
const wrongQuery: string = drelo.decode(tokenBytes, { keyDir: 'keys' }).query;
// @ts-expect-error modes are 0 to 3
drelo.decode(token, { modes: [5] });
// @ts-expect-error encode takes one key directory
drelo.encode('PID=ABC', { keyDir: ['a', 'b'] });

drelo.encode('PID=ABC', { mode: 0 }, (err, result) => {
  if (!err && result !== undefined) result.toUpperCase();
});
drelo.decode(tokenBytes, (err, result) => {
  if (!err && result) result.query.subarray(0, 1);
});
drelo.keyInfo('ABC', 'keys', (err, info) => {
  if (info) info.marketId.toUpperCase();
});

async function promises(): Promise<void> {
  const t: string = await drelo.encodeAsync('PID=ABC', { keyDir: 'keys' });
  const { query: q } = await drelo.decodeAsync(t, { keyDir: 'keys' });
  const info: drelo.KeyInfo = await drelo.keyInfoAsync('ABC', 'keys');
  void [q, info.creationTime.toFixed(0)];
}

try {
  drelo.keyInfo('ABC', 'keys');
} catch (err) {
  if (err instanceof drelo.KeyError) void [err.code, err.name, err.keyInfo?.version];
  if (err instanceof drelo.InvalidTokenError) void (err instanceof drelo.DreloError);
}

const crc: -8 = drelo.codes.UER_CRC;
const version: string = drelo.libraryVersion();

void [wrongToken, query, mode, openedBytes, wrongQuery, promises, crc, version];

const lived: string = drelo.encode('PID=ABC', { keyDir: 'keys', expiresIn: 600, now: 1700000000 });
const fromParams: string = drelo.decodeParams(new URLSearchParams(lived), {
  keyDir: ['current', 'previous'], modes: [1], requireExpiry: true, leeway: 30, now: 1700000100,
}).query;
drelo.decodeParams({ PID: 'ABC', CRYPTO: '3', N: ['1', '2'] }, (err, result) => {
  if (!err && result) result.query.toUpperCase();
});
void drelo.decodeParamsAsync({ PID: 'ABC' });
// @ts-expect-error parameter values are strings
drelo.decodeParams({ PID: 7 });
// @ts-expect-error unknown option names are refused
drelo.decode(lived, { keydir: 'keys' });
try {
  drelo.decode(lived, { keyDir: 'keys' });
} catch (err) {
  if (err instanceof drelo.ExpiredTokenError) void (err.expiredAt.toFixed(0) + (err instanceof drelo.InvalidTokenError));
}
void fromParams;
