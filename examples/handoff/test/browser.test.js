'use strict';
// The hand-off end to end in Debian's Chromium: the shop's links, its
// redirect and its form each bring the partner exactly the original query
// string; altered or forged tokens get the one refusal page; the partner's
// pages link back to the shop.  The sample orders are checked first: every
// parameter a NAME=VALUE row, every character in one of the machine's
// fonts (no box for a missing glyph in a screenshot).  Screenshots
// and a report of what the browser changed on the way go to
// build/handoff-browser/ (HANDOFF_OUT overrides), and the browser is
// /usr/bin/chromium (CHROMIUM overrides).
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { describe, it, before, after } = require('node:test');

const drelo = require('../../../bindings/node');
const { start, currentKeys } = require('../run');
const { orders, oldOrder } = require('../orders');
const { refusedPage } = require('../partner');
const { launch, outputDir } = require('./chromium');

const outDir = outputDir('HANDOFF_OUT', 'handoff-browser');
const profileDir = path.join(outDir, 'profile');

const hex = (text) => Buffer.from(text, 'utf8').toString('hex');

describe('partner hand-off in Chromium', { timeout: 180000 }, () => {
  let servers;
  let context;
  let page;
  const events = [];
  const report = [];

  const lastEvent = () => events[events.length - 1];
  const shot = (name, fullPage = false) => page.screenshot({ path: path.join(outDir, `${name}.png`), fullPage });

  // The partner page shows the query string it opened; its bytes are in
  // data-hex, since the page text cannot show a carriage return.
  async function shownQuery() {
    assert.match(page.url(), new RegExp(`^${servers.partnerUrl}/receive`));
    return Buffer.from(await page.locator('#query').getAttribute('data-hex'), 'hex').toString('utf8');
  }

  async function openShop() {
    const response = await page.goto(`${servers.shopUrl}/`);
    assert.equal(response.status(), 200);
  }

  before(async () => {
    fs.rmSync(outDir, { recursive: true, force: true });
    fs.mkdirSync(outDir, { recursive: true });
    servers = await start({ onReceive: (e) => events.push(e) });
    ({ context, page } = await launch(profileDir));
  });

  after(async () => {
    if (context) await context.close();
    if (servers) await servers.close();
    fs.rmSync(profileDir, { recursive: true, force: true });
    if (report.length) {
      const text = `${report.join('\n')}\n`;
      fs.writeFileSync(path.join(outDir, 'escaping-report.txt'), text);
      console.log(text);
    }
  });

  it('the sample orders: every parameter NAME=VALUE, every character in one of this machine\'s fonts', () => {
    const notPairs = [];
    const missing = new Set();
    for (const order of [...orders, oldOrder]) {
      for (const part of order.query.split('&')) if (!part.includes('=')) notPairs.push(`order ${order.id}: "${part}"`);
      for (const c of `${order.title}${order.query}`) {
        const codePoint = c.codePointAt(0);
        if (codePoint < 0x80) continue;
        // fontconfig is where Chromium looks for a font that has a glyph.
        const fonts = execFileSync('fc-list', [`:charset=${codePoint.toString(16)}`, 'family'], { encoding: 'utf8' });
        if (fonts.trim() === '') missing.add(`${c} (U+${codePoint.toString(16).toUpperCase()}, order ${order.id})`);
      }
    }
    assert.deepEqual({ notPairs, missing: [...missing] }, { notPairs: [], missing: [] });
  });

  it('the shop lists every order with a link, a redirect and a form entry', async () => {
    await openShop();
    await shot('shop', true);
    assert.equal(await page.locator('a.link').count(), orders.length + 1);
    assert.equal(await page.locator('a.redirect').count(), orders.length);
    assert.equal(await page.locator('#send option').count(), orders.length);
  });

  it('each link brings the partner the exact query string, the token unchanged', async () => {
    for (const order of [...orders, oldOrder]) {
      await openShop();
      const link = page.locator(`#order-${order.id} a.link`);
      const href = await link.getAttribute('href');
      await link.click();
      await page.waitForURL(`${servers.partnerUrl}/**`);
      assert.equal(hex(await shownQuery()), hex(order.query), `order ${order.id}`);
      assert.equal(await page.locator('#mode').textContent(), '1');
      const event = lastEvent();
      assert.equal(event.target, href.slice(servers.partnerUrl.length), `order ${order.id}: token changed on the way`);
      assert.equal(await page.locator('#back').getAttribute('href'), `${servers.shopUrl}/`, `order ${order.id}`);
      await shot(`link-${order.id}`);
    }
    // The way back.
    await Promise.all([page.waitForURL(`${servers.shopUrl}/`), page.click('#back')]);
    assert.equal(await page.title(), 'Shop');
    report.push(`link: ${orders.length + 1} tokens arrived byte for byte as the shop wrote them (including the one under the previous key)`);
  });

  it('each redirect through the shop brings the exact query string', async () => {
    for (const order of orders) {
      await openShop();
      const [response] = await Promise.all([
        page.waitForNavigation({ url: `${servers.partnerUrl}/**` }),
        page.locator(`#order-${order.id} a.redirect`).click(),
      ]);
      const first = response.request().redirectedFrom();
      assert.ok(first, 'the partner was reached through a redirect');
      assert.equal(new URL(first.url()).pathname, `/go/${order.id}`);
      assert.equal((await first.response()).status(), 302);
      assert.equal(hex(await shownQuery()), hex(order.query), `order ${order.id}`);
      const location = (await first.response()).headers().location;
      assert.equal(lastEvent().target, location.slice(servers.partnerUrl.length), `order ${order.id}: token changed on the way`);
      await shot(`redirect-${order.id}`);
    }
    report.push(`redirect: ${orders.length} tokens arrived byte for byte as the Location header carried them`);
  });

  it('the form posts each token and the partner opens it', async () => {
    const seen = new Set();
    for (const order of orders) {
      await openShop();
      const token = await page.locator(`#send option[data-order="${order.id}"]`).getAttribute('value');
      await page.selectOption('#send select', { value: token });
      await Promise.all([page.waitForURL(`${servers.partnerUrl}/**`), page.click('#send button')]);
      assert.equal(hex(await shownQuery()), hex(order.query), `order ${order.id}`);
      const event = lastEvent();
      assert.equal(event.method, 'POST');
      assert.equal(event.token, token);
      // The browser escapes the field: note each character it changed.
      const body = event.body.slice('token='.length);
      for (const m of body.matchAll(/%[0-9A-F]{2}/g)) seen.add(`${decodeURIComponent(m[0])} -> ${m[0]}`);
      assert.notEqual(body, token, 'the browser escaped the token in the form body');
      await shot(`form-${order.id}`);
    }
    report.push(`form POST: the body is form-encoded (${[...seen].sort().join(', ')}); the field's value, read with URLSearchParams, is the token byte for byte`);
  });

  it('altered, forged and foreign tokens all get the same refusal page', async () => {
    await openShop();
    const href = await page.locator(`#order-${orders[0].id} a.link`).getAttribute('href');
    const token = href.slice(href.indexOf('?') + 1);
    const dataAt = token.indexOf('DATA=') + 5;
    const swap = (i, c) => token.slice(0, dataAt + i) + c + token.slice(dataAt + i + 1);
    const cases = [
      ['padding', swap(token.length - dataAt - 3, 'A')],
      ['checksum', swap(2, token[dataAt + 2] === 'A' ? 'B' : 'A')],
      ['pid', token.replace('PID=ABC1234', 'PID=ABC9999')],
      ['forged-mode0', drelo.encode(orders[0].query, { mode: 0 })],
      ['unknown-partner', drelo.encode('PID=QQQ1&N=1', { mode: 0 }).replace('CRYPTO=0', 'CRYPTO=1')],
      ['plus-for-escape', token.replace(/%2B/, '+').replace(/%2F/, '+')],
      ['empty', ''],
    ];
    const bodies = new Set();
    const codes = new Set();
    for (const [name, bad] of cases) {
      const response = await page.goto(`${servers.partnerUrl}/receive?${bad}`);
      assert.equal(response.status(), 400, name);
      bodies.add(await response.text());
      assert.equal(await page.locator('#refused').count(), 1, name);
      const event = lastEvent();
      assert.equal(event.ok, false, name);
      codes.add(event.codeName);
      await shot(`refused-${name}`);
    }
    assert.deepEqual([...bodies], [refusedPage(servers.shopUrl)]);
    await Promise.all([page.waitForURL(`${servers.shopUrl}/`), page.click('#back')]);
    assert.equal(await page.title(), 'Shop');
    assert.ok(codes.size >= 4, `several different checks failed: ${[...codes]}`);
    report.push(`refused: ${cases.length} bad tokens (${[...codes].sort().join(', ')} in the partner's log) got one identical page`);
  });

  it('what Chromium changes in a link\'s query string, and the token beside it', async () => {
    // Each probe text follows a good token as an extra parameter, which the
    // library ignores; the partner logs the request target as it arrived.
    const good = drelo.encode(orders[0].query, { keyDir: currentKeys });
    const probes = [' ', '"', '\'', '<', '>', '`', '{', '|', '}', '^', '\\', '+', '/', '=', '%41', '%2f', '%zz', 'é', '€'];
    const href = `${servers.partnerUrl}/receive?${good}${probes.map((p, i) => `&P${i}=${p}`).join('')}&END=1`;
    // The link is written into the page as raw markup would carry it.
    await page.setContent(`<a id="probe" href="${href.replace(/&/g, '&amp;').replace(/"/g, '&quot;')}">probe</a>`);
    await Promise.all([page.waitForURL(`${servers.partnerUrl}/**`), page.click('#probe')]);
    const event = lastEvent();
    assert.equal(event.ok, true, 'the token still opens beside the probes');
    assert.equal(hex(await shownQuery()), hex(orders[0].query));
    assert.ok(event.target.startsWith(`/receive?${good}&P0=`), 'the token itself arrived unchanged');
    const arrived = new Map([...event.target.matchAll(/&P(\d+)=([^&]*)/g)].map((m) => [Number(m[1]), m[2]]));
    assert.equal(arrived.size, probes.length);
    const changed = [];
    const kept = [];
    probes.forEach((probe, i) => {
      if (arrived.get(i) === probe) kept.push(JSON.stringify(probe));
      else changed.push(`${JSON.stringify(probe)} -> ${arrived.get(i)}`);
    });
    // Chromium escapes what the URL standard's query set requires.
    assert.deepEqual(changed, ['" " -> %20', '"\\"" -> %22', '"\'" -> %27', '"<" -> %3C', '">" -> %3E', '"é" -> %C3%A9', '"€" -> %E2%82%AC']);

    // A "#" ends the query: whatever follows never reaches the server.
    await page.goto(`${servers.partnerUrl}/receive?${good.slice(0, 40)}#${good.slice(40)}`);
    assert.equal(lastEvent().ok, false);
    assert.equal(lastEvent().target, `/receive?${good.slice(0, 40)}`);
    report.push(`link query, changed by Chromium: ${changed.join(', ')}`);
    report.push(`link query, kept as written: ${kept.join(' ')}`);
    report.push('link query: a "#" cuts the token there (the rest is a fragment, never sent); the partner refuses what is left');
  });
});
