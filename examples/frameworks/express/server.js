'use strict';
// Runs the example on 127.0.0.1:
//
//   PORT=3000 node server.js          (PORT=0 picks a free port)
//
// PARTNER_NOW=<Unix seconds> sets the partner's clock (to see a link
// expire without waiting ten minutes).
const { createApp } = require('./app');

const fixedNow = process.env.PARTNER_NOW ? Number(process.env.PARTNER_NOW) : undefined;
const app = createApp({ now: () => fixedNow });
const server = app.listen(Number(process.env.PORT || 3000), '127.0.0.1', (err) => {
  if (err) throw err;
  console.log(`shop: http://127.0.0.1:${server.address().port}/`);
});
