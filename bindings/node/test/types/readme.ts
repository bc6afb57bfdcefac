// Every line of the README's Node examples (bindings/node/README.md, the
// repository's README.md: its Node.js section and its Express line),
// type-checked as an application writes them.  types.test.js checks that
// each of those lines is here, as written.
import * as drelo from '../..';
import express = require('express');

const app = express();
const KEY_DIRS = ['examples/keys', 'examples/handoff/keys/previous'];
declare const req: express.Request;

// bindings/node/README.md
export function packageExample(): void {
  const token = drelo.encode('PID=ABC1234&N=12', { keyDir: '/etc/drelo/keys', expiresIn: 600 });
  const { query, mode, expiresAt } = drelo.decode(token, { keyDir: ['/etc/drelo/keys', '/etc/drelo/previous'], requireExpiry: true });
  void [query, mode, expiresAt];
}

app.get('/order', (req, res) => {
  try {
    const { query } = drelo.decodeParams(req.query, { keyRing: '/etc/drelo/ring', requireExpiry: true });
    res.send(`order ${new URLSearchParams(query).get('N')}`);
  } catch (err) {
    if (!(err instanceof drelo.DreloError)) throw err;
    console.warn('refused token:', err.reason, err.code); // for the operator, never the visitor
    res.status(err instanceof drelo.ExpiredTokenError ? 410 : 403).send('This link is not valid.');
  }
});

// README.md, Node.js
export function repositoryExample(): void {
  const token = drelo.encode('PID=ABC1234&N=12', { mode: 1, keyDir: 'examples/keys', integrity: true });
  const { query, mode, integrity } = drelo.decode(token, { keyDir: ['examples/keys', 'examples/handoff/keys/previous'], requireIntegrity: true });
  const info = drelo.keyInfo('ABC', 'examples/keys');      // creationTime, version, ...
  console.log(drelo.libraryVersion(), query, mode, integrity); // 1.1 PID=ABC1234&N=12 1 verified
  void info;
}

export function lifetimeExample(): void {
  const link = drelo.encode('PID=ABC1234&N=12', { keyDir: 'examples/keys', expiresIn: 600 });
  const opened = drelo.decodeParams(new URL(`https://partner.example/?${link}`).searchParams,
    { keyDir: 'examples/keys', requireExpiry: true });
  void opened;
}

// README.md, "Using tokens in a web framework"
export function expressLine(): string {
  const { query } = drelo.decodeParams(req.query, { keyDir: KEY_DIRS, modes: [1], requireExpiry: true })
  return query;
}
