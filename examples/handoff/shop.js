'use strict';
// The shop: a page whose links, redirects and form hand each order to the
// partner as a mode 1 token made with the shop's key.
const http = require('node:http');

const drelo = require('../../bindings/node'); // an application would require('drelocrypt')
const { escapeHtml, page, send } = require('./html');
const { orders, oldOrder } = require('./orders');

function createShop({ partnerUrl, keyDir, previousKeyDir }) {
  const receiveUrl = `${partnerUrl}/receive`;
  // Tokens are made on the thread pool; the key file is read each time.
  const tokenFor = (order, dir = keyDir) => drelo.encodeAsync(order.query, { mode: 1, keyDir: dir });

  async function shopPage(res) {
    const tokens = await Promise.all(orders.map((order) => tokenFor(order)));
    const oldToken = await tokenFor(oldOrder, previousKeyDir);
    const rows = orders.map((order, i) => `
<tr id="order-${order.id}">
  <td>${escapeHtml(order.id)}</td>
  <td>${escapeHtml(order.title)}</td>
  <td><a class="link" href="${escapeHtml(`${receiveUrl}?${tokens[i]}`)}">link</a></td>
  <td><a class="redirect" href="/go/${escapeHtml(order.id)}">through the shop</a></td>
</tr>`).join('');
    const options = orders.map((order, i) =>
      `<option value="${escapeHtml(tokens[i])}" data-order="${escapeHtml(order.id)}">${escapeHtml(order.id)} ${escapeHtml(order.title)}</option>`).join('\n');
    send(res, 200, page('Shop', `
<h1>Shop</h1>
<p>Each order goes to the partner in a token enciphered with the shop's key.</p>
<table>
<tr><th>Order</th><th>What</th><th>Direct link</th><th>Redirect (302)</th></tr>${rows}
<tr id="order-${oldOrder.id}">
  <td>${oldOrder.id}</td><td>${escapeHtml(oldOrder.title)}</td>
  <td><a class="link" href="${escapeHtml(`${receiveUrl}?${oldToken}`)}">link</a></td><td></td>
</tr>
</table>
<h2>Send by form</h2>
<form id="send" method="post" action="${escapeHtml(receiveUrl)}" accept-charset="UTF-8">
<select name="token">
${options}
</select>
<button type="submit">Send to partner</button>
</form>`));
  }

  async function redirect(res, id) {
    const order = orders.find((o) => o.id === id);
    if (!order) return send(res, 404, page('Not found', '<h1>No such order</h1>'));
    const token = await tokenFor(order);
    return send(res, 302, page('Redirect', '<p>Redirecting to the partner.</p>'), { Location: `${receiveUrl}?${token}` });
  }

  return http.createServer((req, res) => {
    const { pathname } = new URL(req.url, 'http://shop.invalid');
    let work;
    if (req.method === 'GET' && pathname === '/') work = shopPage(res);
    else if (req.method === 'GET' && pathname.startsWith('/go/')) work = redirect(res, pathname.slice(4));
    else work = Promise.resolve(send(res, 404, page('Not found', '<h1>Not found</h1>')));
    work.catch((err) => {
      console.error('shop:', err);
      if (!res.headersSent) send(res, 500, page('Error', '<h1>Something went wrong</h1>'));
    });
  });
}

module.exports = { createShop };
