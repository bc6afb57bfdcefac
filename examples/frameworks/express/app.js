'use strict';
// A shop and a partner in one Express application.  The shop hands an order
// to the partner as a mode 1 token valid for 10 minutes; the partner opens
// it from the parameters Express has already parsed (req.query for a link,
// req.body for a form) with decodeParams, trying its current key first and
// its previous one after (key rotation).
const path = require('node:path');
const express = require('express');

const drelo = require('../../../bindings/node'); // an application would require('drelocrypt')
const views = require('./views');

const LINK_LIFETIME = 10 * 60; // seconds
const MAX_BODY = '1mb';

const order = {
  id: '1001',
  title: 'Blue T-shirt',
  query: 'PID=ABC1234&ORDER=1001&ITEM=Blue T-shirt, size M&NOTE=1+1 free, 50% off/today&CITY=Köln',
};

const currentKeys = path.join(__dirname, '..', '..', 'keys');
const previousKeys = path.join(__dirname, '..', '..', 'handoff', 'keys', 'previous');

// What the operator's log says of a refused token: the reason and the
// library's code (the visitor's page never says either).
function refusalLogLine(err) {
  const what = err instanceof drelo.ExpiredTokenError
    ? `token expired at ${new Date(err.expiredAt * 1000).toISOString()}`
    : `token refused: ${err.message}`;
  // The one cause (for the operator alone), the library's name and code.
  return `partner: ${what} (${err.reason}; ${err.name}, code ${err.code})`;
}

// now: returns the partner's clock in Unix seconds, or undefined for the
// system clock (tests set it to see links expire).  log: takes each line of
// the partner's log (standard error by default).
function createApp({
  shopKeyDir = currentKeys, partnerKeyDirs = [currentKeys, previousKeys], now = () => undefined,
  log = (line) => console.error(line),
} = {}) {
  const app = express();
  app.disable('x-powered-by');

  const partnerLink = () =>
    `/partner/order?${drelo.encode(order.query, { mode: 1, keyDir: shopKeyDir, expiresIn: LINK_LIFETIME })}`;

  // ------------------------------------------------------------ the shop
  app.get('/', (req, res) => {
    const link = partnerLink();
    const token = link.slice(link.indexOf('?') + 1);
    res.send(views.shopPage({
      order, link, redirect: '/go', formAction: '/partner/order', fields: [...new URLSearchParams(token)],
    }));
  });

  app.get('/go', (req, res) => res.redirect(302, partnerLink()));

  // ------------------------------------------------------------ the partner
  function receive(params, res) {
    let query;
    try {
      ({ query } = drelo.decodeParams(params, {
        // requireExpiry implies requireIntegrity; both said, so that the tag stays required.
        keyDir: partnerKeyDirs, modes: [1], requireExpiry: true, requireIntegrity: true, now: now(),
      }));
    } catch (err) {
      if (!(err instanceof drelo.DreloError)) throw err;
      log(refusalLogLine(err));
      if (err instanceof drelo.ExpiredTokenError) return res.status(410).send(views.expiredPage(err.expiredAt));
      // Tampered, forged, unknown partner, no lifetime: one page for all; the
      // log says which.
      return res.status(400).send(views.refusedPage);
    }
    return res.send(views.orderPage(query));
  }

  app.get('/partner/order', (req, res) => receive(req.query, res));
  app.post('/partner/order', express.urlencoded({ extended: false, limit: MAX_BODY }),
    (req, res) => receive(req.body, res));

  // A body over the limit (413) or one that does not parse (400) gets a
  // page of its own; anything else is the application's fault.
  app.use((err, req, res, next) => {
    if (res.headersSent) return next(err);
    if (err.status === 413) return res.status(413).send(views.errorPage(413, 'The form is too large.'));
    if (err.status === 400) return res.status(400).send(views.refusedPage);
    console.error(err);
    return res.status(500).send(views.errorPage(500, 'Something went wrong.'));
  });
  return app;
}

module.exports = { createApp, order, currentKeys, previousKeys, LINK_LIFETIME };
