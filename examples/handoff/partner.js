'use strict';
// The partner: receives a token in its query string (from a link or after
// the shop's redirect) or in a form field (POST), opens it with its key
// directories (current key first, previous key after) and shows the order.
// A refused token gets one page, whatever check failed; the reason goes to
// the log only.  Every page of the partner's links back to the shop.
const http = require('node:http');

const drelo = require('../../bindings/node'); // an application would require('drelocrypt')
const { escapeHtml, page, send } = require('./html');

const MAX_BODY = 1 << 20;

const backToShop = (shopUrl) => `<p><a id="back" href="${escapeHtml(`${shopUrl}/`)}">Back to the shop</a></p>`;

// The one page for every refused token, whatever check failed.
const refusedPage = (shopUrl) => page('Partner', `
<h1>Partner</h1>
<p class="error" id="refused">This link cannot be used. Please go back to the shop and try again.</p>
${backToShop(shopUrl)}`);

const tooLargePage = (shopUrl) => page('Partner', `
<h1>Partner</h1>
<p class="error" id="too-large">The form is too large (more than ${MAX_BODY} bytes).</p>
${backToShop(shopUrl)}`);

function orderPage(query, mode, shopUrl) {
  // The library has already unescaped the query string: split it as text.
  const rows = query.split('&').map((part) => {
    const eq = part.indexOf('=');
    const [name, value] = eq < 0 ? [part, ''] : [part.slice(0, eq), part.slice(eq + 1)];
    return `<tr><th>${escapeHtml(name)}</th><td>${escapeHtml(value)}</td></tr>`;
  }).join('\n');
  return page('Partner', `
<h1>Partner: order received</h1>
<p>Token mode <span id="mode">${mode}</span>. The query string as the shop sent it:</p>
<pre id="query" data-hex="${Buffer.from(query, 'utf8').toString('hex')}">${escapeHtml(query)}</pre>
<table>
${rows}
</table>
${backToShop(shopUrl)}`);
}

// Reads a form body of at most MAX_BODY bytes.  A longer one is refused
// with 413 as soon as it is known (from Content-Length, or once the limit
// is passed); the rest of the body is then read and dropped by the server,
// so that the client, still sending, receives the answer instead of a
// reset connection.
function readBody(req) {
  const tooLarge = () => Object.assign(new Error('body too large'), { status: 413 });
  return new Promise((resolve, reject) => {
    if (Number(req.headers['content-length']) > MAX_BODY) {
      reject(tooLarge());
      return;
    }
    const chunks = [];
    let size = 0;
    const onData = (chunk) => {
      size += chunk.length;
      if (size <= MAX_BODY) {
        chunks.push(chunk);
        return;
      }
      req.off('data', onData);
      reject(tooLarge());
    };
    req.on('data', onData);
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', reject);
  });
}

// The token exactly as it arrived.  A link or redirect carries it as the
// whole query string, which must reach the library still escaped: decoding
// it first (as URLSearchParams would) turns %2B into "+", which the
// library then reads as a blank.  A form carries it in a field, escaped
// once more by the browser, so there the field's value is the token.
async function tokenOf(req) {
  if (req.method === 'GET') {
    const q = req.url.indexOf('?');
    return { channel: 'query', token: q < 0 ? '' : req.url.slice(q + 1) };
  }
  const body = await readBody(req);
  return { channel: 'form', body, token: new URLSearchParams(body).get('token') || '' };
}

// shopUrl: returns the shop's URL, which the pages link back to (a function:
// the shop may start listening after the partner).
function createPartner({ keyDirs, shopUrl, onReceive = () => {} }) {
  return http.createServer((req, res) => {
    const { pathname } = new URL(req.url, 'http://partner.invalid');
    if (pathname !== '/receive' || (req.method !== 'GET' && req.method !== 'POST')) {
      send(res, 404, page('Not found', '<h1>Not found</h1>'));
      return;
    }
    (async () => {
      const received = await tokenOf(req);
      const event = { method: req.method, target: req.url, ...received };
      try {
        const { query, mode } = await drelo.decodeAsync(received.token, { keyDir: keyDirs, modes: [1] });
        onReceive({ ...event, ok: true, query, mode });
        send(res, 200, orderPage(query, mode, shopUrl()));
      } catch (err) {
        if (!(err instanceof drelo.DreloError)) throw err;
        onReceive({ ...event, ok: false, code: err.code, codeName: err.name });
        send(res, 400, refusedPage(shopUrl()));
      }
    })().catch((err) => {
      if (res.headersSent) return;
      if (err.status === 413) send(res, 413, tooLargePage(shopUrl()), { Connection: 'close' });
      else send(res, 500, page('Error', '<h1>Something went wrong</h1>'));
      if (!err.status) console.error('partner:', err);
    });
  });
}

module.exports = { createPartner, refusedPage, MAX_BODY };
