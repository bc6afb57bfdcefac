'use strict';
// The partner's answers to hostile form posts, over a real connection: a
// token that no binding call can take still gets the one refusal page, and
// a body over the limit gets a 413 page (the connection is not reset under
// the client while it is still sending); every page links back to the shop.
const assert = require('node:assert/strict');
const http = require('node:http');
const { describe, it, before, after } = require('node:test');

const drelo = require('../../../bindings/node');
const { createPartner, refusedPage, MAX_BODY } = require('../partner');
const { currentKeys, previousKeys } = require('../run');
const { orders } = require('../orders');

// Posts body as a form (with its Content-Length, or chunked without one)
// and resolves with the status and the page, or rejects with the
// connection's error.
function postForm(url, body, { chunked = false } = {}) {
  return new Promise((resolve, reject) => {
    const headers = { 'Content-Type': 'application/x-www-form-urlencoded' };
    if (!chunked) headers['Content-Length'] = Buffer.byteLength(body);
    const req = http.request(url, { method: 'POST', headers }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, page: Buffer.concat(chunks).toString('utf8') }));
      res.on('error', reject);
    });
    req.on('error', reject);
    if (!chunked) {
      req.end(body);
      return;
    }
    for (let at = 0; at < body.length; at += 64 * 1024) req.write(body.slice(at, at + 64 * 1024));
    req.end();
  });
}

describe('partner: hostile form posts', () => {
  let server;
  let url;
  const events = [];
  const good = drelo.encode(orders[0].query, { mode: 1, keyDir: currentKeys });
  const shopUrl = 'http://127.0.0.1:9';
  const backLink = `<a id="back" href="${shopUrl}/">Back to the shop</a>`;

  before(async () => {
    server = createPartner({
      keyDirs: [currentKeys, previousKeys], shopUrl: () => shopUrl, onReceive: (e) => events.push(e),
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    url = `http://127.0.0.1:${server.address().port}/receive`;
  });

  after(() => new Promise((resolve) => {
    server.closeAllConnections();
    server.close(resolve);
  }));

  it('opens the good token sent the same way (the control case)', async () => {
    const { status, page } = await postForm(url, new URLSearchParams({ token: good }).toString());
    assert.equal(status, 200);
    assert.ok(page.includes(backLink), page);
  });

  it('refuses a token with a NUL byte with the one refusal page', async () => {
    for (const token of ['\0', `${good}\0`, `\0${good}`, good.replace('DATA=', 'DATA=\0')]) {
      const { status, page } = await postForm(url, new URLSearchParams({ token }).toString());
      assert.equal(status, 400, JSON.stringify(token));
      assert.equal(page, refusedPage(shopUrl));
      assert.ok(page.includes(backLink), page);
      assert.equal(events[events.length - 1].ok, false);
    }
  });

  it('answers a body over the limit with a 413 page, and takes one at the limit', async () => {
    const atLimit = `token=${'A'.repeat(MAX_BODY - 'token='.length)}`;
    assert.equal((await postForm(url, atLimit)).status, 400);
    for (const size of [MAX_BODY + 1, 4 * MAX_BODY]) {
      for (const chunked of [false, true]) {
        const { status, page } = await postForm(url, `token=${'A'.repeat(size - 'token='.length)}`, { chunked });
        assert.equal(status, 413, `${size} bytes${chunked ? ', chunked' : ''}`);
        assert.match(page, /too large/i);
        assert.ok(page.includes(backLink), page);
      }
    }
    // The partner still answers afterwards.
    assert.equal((await postForm(url, new URLSearchParams({ token: good }).toString())).status, 200);
  });
});
