'use strict';
// The hand-off through the Express example (examples/frameworks/express)
// in Debian's Chromium: the shop's link, its 302 redirect and its form POST
// each reach the partner, which opens the token from Express's parsed
// parameters (req.query, req.body) and shows the order; a link past its
// lifetime (the partner's clock set on) gets the expired-link page.  Needs the
// example's packages (npm ci in examples/frameworks/express).  Screenshots
// go to build/frameworks-browser/ (FRAMEWORKS_BROWSER_OUT overrides).
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { describe, it, before, after } = require('node:test');

const { createApp, order } = require('../../frameworks/express/app');
const { launch, outputDir } = require('./chromium');

const outDir = outputDir('FRAMEWORKS_BROWSER_OUT', 'frameworks-browser');
const profileDir = path.join(outDir, 'profile');

describe('hand-off through the Express example in Chromium', { timeout: 180000 }, () => {
  let server;
  let base;
  let context;
  let page;
  let clock; // the partner's clock (Unix seconds); undefined: the system clock
  const requests = [];

  const shot = (name) => page.screenshot({ path: path.join(outDir, `express-${name}.png`), fullPage: true });

  async function openShop() {
    const response = await page.goto(`${base}/`);
    assert.equal(response.status(), 200);
  }

  // The partner's page shows the order the shop sent, with its lifetime.
  async function assertOrderShown(how) {
    assert.match(page.url(), new RegExp(`^${base}/partner/order`), how);
    const query = await page.locator('#query').textContent();
    assert.equal(query.slice(0, query.lastIndexOf('&EXP=')), order.query, how);
    assert.match(await page.locator('#valid-until').textContent(), /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC$/);
    await shot(how);
  }

  before(async () => {
    fs.rmSync(outDir, { recursive: true, force: true });
    fs.mkdirSync(outDir, { recursive: true });
    const app = createApp({ now: () => clock });
    await new Promise((resolve, reject) => {
      server = app.listen(0, '127.0.0.1', (err) => (err ? reject(err) : resolve()));
    });
    server.on('request', (req) => requests.push(`${req.method} ${req.url}`));
    base = `http://127.0.0.1:${server.address().port}`;
    ({ context, page } = await launch(profileDir));
  });

  after(async () => {
    if (context) await context.close();
    if (server) {
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
    }
    fs.rmSync(profileDir, { recursive: true, force: true });
  });

  it('the shop\'s page offers a link, a redirect and a form', async () => {
    await openShop();
    await shot('shop');
    assert.equal(await page.locator('#link').count(), 1);
    assert.equal(await page.locator('#redirect').count(), 1);
    assert.deepEqual(await page.locator('#send input[type=hidden]').evaluateAll((inputs) => inputs.map((i) => i.name)),
      ['PID', 'CRYPTO', 'DATA']);
  });

  it('the link reaches the partner, which opens the token from req.query', async () => {
    await openShop();
    const href = await page.locator('#link').getAttribute('href');
    await Promise.all([page.waitForURL(`${base}/partner/order?**`), page.click('#link')]);
    assert.equal(requests[requests.length - 1], `GET ${href}`, 'the token arrived as the shop wrote it');
    await assertOrderShown('link');
  });

  it('the redirect through the shop reaches the partner', async () => {
    await openShop();
    const [response] = await Promise.all([
      page.waitForNavigation({ url: `${base}/partner/order?**` }),
      page.click('#redirect'),
    ]);
    const first = response.request().redirectedFrom();
    assert.ok(first, 'the partner was reached through a redirect');
    assert.equal(new URL(first.url()).pathname, '/go');
    assert.equal((await first.response()).status(), 302);
    await assertOrderShown('redirect');
  });

  it('the form posts the token\'s parameters and the partner opens them from req.body', async () => {
    await openShop();
    const [request] = await Promise.all([
      page.waitForRequest((r) => r.method() === 'POST'),
      page.click('#send button'),
    ]);
    await page.waitForLoadState();
    assert.match(request.postData(), /^PID=ABC1234&CRYPTO=1&DATA=[A-Za-z0-9%]+$/);
    await assertOrderShown('form');
  });

  it('an altered token gets the refusal page', async () => {
    await openShop();
    const href = await page.locator('#link').getAttribute('href');
    const response = await page.goto(`${base}${href.replace('PID=ABC1234', 'PID=ABC9999')}`);
    assert.equal(response.status(), 400);
    assert.equal(await page.locator('#refused').count(), 1);
    await shot('refused');
  });

  it('the link, ten minutes and a second later, gets the expired-link page', async () => {
    await openShop();
    await Promise.all([page.waitForURL(`${base}/partner/order?**`), page.click('#link')]);
    const query = await page.locator('#query').textContent();
    clock = Number(query.slice(query.lastIndexOf('&EXP=') + 5)) + 1;
    try {
      const response = await page.reload();
      assert.equal(response.status(), 410);
      assert.match(await page.locator('#expired').textContent(), /^This link expired at /);
      await shot('expired');
    } finally {
      clock = undefined;
    }
  });
});
