'use strict';
// Starts the shop and the partner on 127.0.0.1, each on a free port.
//
//   node examples/handoff/run.js      prints the shop's URL; Ctrl-C stops
//
// The shop makes tokens with examples/keys (its current key); the partner
// opens them with examples/keys, then with keys/previous (the key it had
// before), so links made before the key change still work.
const path = require('node:path');

const { createShop } = require('./shop');
const { createPartner } = require('./partner');

const HOST = '127.0.0.1';
const currentKeys = path.join(__dirname, '..', 'keys');
const previousKeys = path.join(__dirname, 'keys', 'previous');

function listen(server) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, HOST, () => resolve(`http://${HOST}:${server.address().port}`));
  });
}

async function start({ onReceive } = {}) {
  // The shop needs the partner's URL to make its links; the partner's pages
  // link back to the shop once it listens.
  let shopUrl;
  const partner = createPartner({ keyDirs: [currentKeys, previousKeys], shopUrl: () => shopUrl, onReceive });
  const partnerUrl = await listen(partner);
  const shop = createShop({ partnerUrl, keyDir: currentKeys, previousKeyDir: previousKeys });
  shopUrl = await listen(shop);
  const close = () => Promise.all([shop, partner].map((server) => new Promise((resolve) => {
    server.closeAllConnections();
    server.close(() => resolve());
  })));
  return { shopUrl, partnerUrl, close };
}

if (require.main === module) {
  start({
    onReceive: (e) => console.log(`partner: ${e.method} ${e.channel}: ${e.ok ? `opened (mode ${e.mode})` : `refused (${e.codeName})`}`),
  }).then(({ shopUrl, partnerUrl, close }) => {
    console.log(`shop:    ${shopUrl}/`);
    console.log(`partner: ${partnerUrl}/receive`);
    console.log('Open the shop in a browser; Ctrl-C stops both.');
    process.once('SIGINT', () => close().then(() => process.exit(0)));
  }, (err) => {
    console.error(err);
    process.exit(1);
  });
}

module.exports = { start, currentKeys, previousKeys };
