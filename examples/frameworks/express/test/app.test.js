'use strict';
// The Express example over a real listening server on 127.0.0.1: the shop's
// link, redirect and form open at the partner from Express's parsed
// parameters; tampered tokens get one refusal page, and the partner's log
// (never the page) says why; expired ones (the partner's clock moved on) get
// the expired-link page, and a link made under the previous key still
// opens.  One run of server.js itself: its log is its standard error.
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const path = require('node:path');
const { describe, it, before, after } = require('node:test');

const drelo = require('../../../../bindings/node');
const { createApp, order, currentKeys, previousKeys, LINK_LIFETIME } = require('../app');
const { refusedPage } = require('../views');

const unescapeHtml = (text) => text.replace(/&#(\d+);/g, (_, code) => String.fromCharCode(Number(code)));

function attribute(html, pattern) {
  const m = html.match(pattern);
  assert.ok(m, `no match for ${pattern}`);
  return unescapeHtml(m[1]);
}

describe('Express example', () => {
  let server;
  let base;
  let clock; // the partner's clock in Unix seconds; undefined: the system clock
  const logged = []; // the partner's log lines

  const get = (target, init) => fetch(`${base}${target}`, { redirect: 'manual', ...init });
  const post = (body) => get('/partner/order', {
    method: 'POST', body, headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
  });

  async function shop() {
    const html = await (await get('/')).text();
    const link = attribute(html, /id="link" href="([^"]*)"/);
    const fields = [...html.matchAll(/type="hidden" name="([^"]*)" value="([^"]*)"/g)]
      .map(([, name, value]) => [unescapeHtml(name), unescapeHtml(value)]);
    return { link, token: link.slice(link.indexOf('?') + 1), fields };
  }

  async function assertOpens(response, what) {
    const html = await response.text();
    assert.equal(response.status, 200, `${what}: ${html}`);
    const query = unescapeHtml(html.match(/<pre id="query">([^<]*)<\/pre>/)[1]);
    assert.match(query, /^(.*)&EXP=(\d+)$/, what);
    assert.equal(query.slice(0, query.lastIndexOf('&EXP=')), order.query, what);
    return Number(query.slice(query.lastIndexOf('=') + 1));
  }

  before(async () => {
    const app = createApp({ now: () => clock, log: (line) => logged.push(line) });
    await new Promise((resolve, reject) => {
      server = app.listen(0, '127.0.0.1', (err) => (err ? reject(err) : resolve()));
    });
    base = `http://127.0.0.1:${server.address().port}`;
  });

  after(() => new Promise((resolve) => {
    server.closeAllConnections();
    server.close(resolve);
  }));

  it('the shop\'s link opens at the partner, valid for ten minutes', async () => {
    const before = Math.floor(Date.now() / 1000);
    const { link } = await shop();
    const exp = await assertOpens(await get(link), 'link');
    assert.ok(exp >= before + LINK_LIFETIME && exp <= Math.ceil(Date.now() / 1000) + LINK_LIFETIME, `EXP ${exp}`);
  });

  it('the shop\'s redirect leads to the partner, which opens the token', async () => {
    const response = await get('/go');
    assert.equal(response.status, 302);
    const location = response.headers.get('location');
    assert.match(location, /^\/partner\/order\?PID=ABC1234&CRYPTO=1&DATA=/);
    await assertOpens(await get(location), 'redirect');
  });

  it('the shop\'s form posts the token\'s parameters and the partner opens them from req.body', async () => {
    const { fields } = await shop();
    assert.deepEqual(fields.map(([name]) => name), ['PID', 'CRYPTO', 'DATA']);
    await assertOpens(await post(new URLSearchParams(fields).toString()), 'form');
  });

  it('parameters added on the way (a newsletter\'s utm_source) do not stop the token', async () => {
    const { link } = await shop();
    await assertOpens(await get(`${link}&utm_source=newsletter&utm_medium=email`), 'utm_source');
  });

  it('a link made under the previous key still opens (key rotation)', async () => {
    const token = drelo.encode(order.query, { mode: 1, keyDir: previousKeys, expiresIn: LINK_LIFETIME });
    assert.throws(() => drelo.decode(token, { keyDir: currentKeys }), drelo.InvalidTokenError);
    await assertOpens(await get(`/partner/order?${token}`), 'previous key');
  });

  it('tampered, forged and lifetime-less tokens all get the one refusal page', async () => {
    const { token } = await shop();
    const dataAt = token.indexOf('DATA=') + 5;
    const swap = (i, c) => token.slice(0, dataAt + i) + c + token.slice(dataAt + i + 1);
    const cases = [
      ['padding', swap(token.length - dataAt - 3, token[token.length - 3] === 'A' ? 'B' : 'A')],
      ['checksum', swap(2, token[dataAt + 2] === 'A' ? 'B' : 'A')],
      ['pid', token.replace('PID=ABC1234', 'PID=ABC9999')],
      ['forged mode 0', drelo.encode(order.query, { mode: 0 })],
      ['unknown partner', drelo.encode('PID=QQQ1&N=1', { mode: 0 }).replace('CRYPTO=0', 'CRYPTO=1')],
      ['no lifetime', drelo.encode(order.query, { mode: 1, keyDir: currentKeys })],
      ['"+" for an escape', token.replace(/%2B|%2F/g, '+')],
      ['NUL byte', token.replace('DATA=', 'DATA=%00')],
      ['bracketed name', token.replace('DATA=', 'DATA[]=')],
      ['a second PID', `${token}&PID=XYZ0001`],
      ['empty', ''],
    ];
    const pages = new Set();
    const reasons = new Set();
    // Each refusal: one log line with the reason and the library's code.
    const refusal = async (name, send) => {
      const since = logged.length;
      const response = await send();
      assert.equal(response.status, 400, name);
      pages.add(await response.text());
      assert.equal(logged.length, since + 1, `${name}: ${logged.slice(since).join('\n')}`);
      const m = logged[since].match(/^partner: token refused: (invalid token|key file missing or unreadable) \(([a-z0-9 ]+); (UER_[A-Z]+|InvalidTokenError), code (-?\d+)\)$/);
      assert.ok(m, `${name}: ${logged[since]}`);
      assert.equal(Number(m[4]), m[3] === 'InvalidTokenError' ? 0 : drelo.codes[m[3]], name);
      reasons.add(m[2]);
    };
    for (const [name, bad] of cases) {
      assert.notEqual(bad, token, name);
      await refusal(name, () => get(`/partner/order?${bad}`));
    }
    const { fields } = await shop();
    const badForm = fields.map(([n, v]) => [n, n === 'DATA' ? v.replace(/[A-Z]/, 'q') : v]);
    await refusal('form', () => post(new URLSearchParams(badForm).toString()));
    assert.deepEqual([...pages], [refusedPage]);
    assert.ok(!refusedPage.includes('UER_'));
    for (const reason of ['padding', 'checksum', 'key missing', 'mode not accepted', 'tag missing', 'duplicate'])
      assert.ok(reasons.has(reason), [...reasons].join());
  });

  it('more than the 1,000 parameters Express parses: the token opens if among them, else the one refusal page', async () => {
    const { link, token } = await shop();
    const many = Array.from({ length: 1001 }, (_, i) => `utm${i}=x`).join('&');
    await assertOpens(await get(`${link}&${many}`), 'token first');
    const response = await get(`/partner/order?${many}&${token}`);
    assert.equal(response.status, 400);
    assert.equal(await response.text(), refusedPage);
  });

  it('an expired link gets the expired-link page; just before it still opens', async () => {
    const { link } = await shop();
    const exp = Number(new URLSearchParams(link.slice(link.indexOf('?'))).get('EXP') ?? NaN);
    assert.ok(Number.isNaN(exp), 'the lifetime travels inside the token, not beside it');
    const opened = await assertOpens(await get(link), 'fresh');
    try {
      clock = opened - 1;
      await assertOpens(await get(link), 'one second before its end');
      clock = opened + 1;
      const response = await get(link);
      const html = await response.text();
      assert.equal(response.status, 410);
      assert.match(html, /id="expired">This link expired at /);
      assert.match(logged.at(-1), new RegExp(`^partner: token expired at ${new Date(opened * 1000).toISOString()} \\(expired; ExpiredTokenError, code 0\\)$`));
      assert.ok(html.includes(new Date(opened * 1000).toISOString().slice(0, 19).replace('T', ' ')), html);
    } finally {
      clock = undefined;
    }
  });

  it('a form over 1 MB gets a 413 page', async () => {
    const { fields } = await shop();
    const body = `${new URLSearchParams(fields)}&PAD=${'x'.repeat(1 << 20)}`;
    const response = await post(body);
    assert.equal(response.status, 413);
    assert.match(await response.text(), /too large/);
  });
});

// server.js as an operator runs it: the partner's log lines are on its
// standard error; the visitor's page is the refusal page alone.
describe('Express example, server.js', () => {
  it('logs a refused token on its standard error', { timeout: 30000 }, async () => {
    const server = spawn(process.execPath, [path.join(__dirname, '..', 'server.js')], {
      env: { ...process.env, PORT: '0' }, stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    server.stdout.on('data', (chunk) => { stdout += chunk; });
    server.stderr.on('data', (chunk) => { stderr += chunk; });
    try {
      const until = async (what, done) => {
        for (let i = 0; i < 200 && !done(); i += 1) await new Promise((r) => setTimeout(r, 50));
        assert.ok(done(), `${what}; stdout: ${stdout}; stderr: ${stderr}`);
      };
      await until('server.js did not say where it listens', () => /shop: http:\/\/127\.0\.0\.1:\d+\//.test(stdout));
      const base = stdout.match(/shop: (http:\/\/127\.0\.0\.1:\d+)\//)[1];
      const response = await fetch(`${base}/partner/order?${drelo.encode(order.query, { mode: 0 })}`);
      assert.equal(response.status, 400);
      assert.equal(await response.text(), refusedPage);
      await until('no log line', () => stderr.includes('partner: token refused: '));
      assert.match(stderr, /^partner: token refused: invalid token \(mode not accepted; InvalidTokenError, code 0\)$/m);
    } finally {
      server.kill();
    }
  });
});
