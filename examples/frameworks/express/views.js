'use strict';
// The pages of the shop and of the partner, as template literals (the
// example needs no template engine).  Every value is HTML-escaped.

function esc(text) {
  return String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

const utc = (unixSeconds) => new Date(unixSeconds * 1000).toISOString().replace('T', ' ').replace(/\.\d+Z$/, ' UTC');

function layout(title, body) {
  return `<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>${esc(title)}</title>
<style>body { font-family: sans-serif; margin: 2em; max-width: 48em; } th, td { border: 1px solid #ccc; padding: .3em .6em; text-align: left; } table { border-collapse: collapse; } .error { color: #a00; }</style>
</head>
<body>
${body}
</body>
</html>
`;
}

// The shop hands the order over three ways: a link, a link to the shop that
// redirects to the partner, and a form whose hidden fields are the token's
// parameters (the browser escapes them again in the body).
function shopPage({ order, link, redirect, formAction, fields }) {
  const hidden = fields.map(([name, value]) =>
    `<input type="hidden" name="${esc(name)}" value="${esc(value)}">`).join('\n');
  return layout('Shop', `<h1>Shop</h1>
<p>Order ${esc(order.id)}: ${esc(order.title)}. The partner link is valid for 10 minutes.</p>
<ul>
<li><a id="link" href="${esc(link)}">Open the order at the partner</a></li>
<li><a id="redirect" href="${esc(redirect)}">Through the shop (302 redirect)</a></li>
</ul>
<form id="send" method="post" action="${esc(formAction)}">
${hidden}
<button type="submit">Send the order by form</button>
</form>`);
}

// The decoded query is text: its parameters are split as such.
function orderPage(query) {
  const params = query.split('&').map((part) => {
    const eq = part.indexOf('=');
    return eq < 0 ? [part, ''] : [part.slice(0, eq), part.slice(eq + 1)];
  });
  const rows = params.filter(([name]) => name !== 'EXP')
    .map(([name, value]) => `<tr><th>${esc(name)}</th><td>${esc(value)}</td></tr>`).join('\n');
  const [, exp] = params.find(([name]) => name === 'EXP');
  return layout('Partner', `<h1>Partner: order received</h1>
<table id="order">
${rows}
</table>
<p>Link valid until <span id="valid-until">${esc(utc(Number(exp)))}</span>.</p>
<p>The query string as the shop made it (EXP: the end of the link's lifetime, in Unix seconds):</p>
<pre id="query">${esc(query)}</pre>`);
}

// One page for every token that does not open, whatever check failed.
const refusedPage = layout('Partner', `<h1>Partner</h1>
<p class="error" id="refused">This link cannot be used. Please go back to the shop and try again.</p>`);

function expiredPage(expiredAt) {
  return layout('Partner: expired link', `<h1>Partner: expired link</h1>
<p class="error" id="expired">This link expired at ${esc(utc(expiredAt))}. Please go back to the shop for a new one.</p>`);
}

function errorPage(status, text) {
  return layout('Partner', `<h1>Partner</h1>\n<p class="error" id="error-${status}">${esc(text)}</p>`);
}

module.exports = { shopPage, orderPage, refusedPage, expiredPage, errorPage };
