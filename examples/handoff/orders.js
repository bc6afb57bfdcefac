'use strict';
// The shop's sample orders: query strings with the characters that break
// tokens in real URLs (blanks, "+", "/", "%", escaped ampersands, non-ASCII
// text, line feeds, long values).  Each is handed to the partner as a mode
// 1 token made with the shop's key.  Every parameter is NAME=VALUE (the
// partner shows them as rows), and the non-ASCII text is in the fonts a
// Debian machine has by default (DejaVu Sans: Latin, Greek, Cyrillic, some
// symbols and emoji), so that no page shows a box for a missing glyph.
const longComment = Array.from({ length: 60 }, (_, i) =>
  `line ${i}: 3/4 cup + 20% more = "enough", then some`).join(' | ');

const orders = [
  { id: '1001', title: 'T-shirt', query: 'PID=ABC1234&ORDER=1001&ITEM=Blue T-shirt, size M&QTY=2&TOTAL=39.90 EUR' },
  { id: '1002', title: 'Coupon', query: 'PID=ABC1234&ORDER=1002&COUPON=SAVE+10/2024&NOTE=50% off, 1+1 free, %41 stays' },
  { id: '1003', title: 'Gift', query: 'PID=ABC1234&ORDER=1003&NAME=Zoë Ørsted-Łukasz&CITY=Köln&GIFT=Подарок ★ 😀' },
  { id: '1004', title: 'Escaped ampersands', query: 'PID=ABC1234&ORDER=1004&BRAND=AT%26T&DEPT=R%26D&NOTE=%26 is an escaped ampersand&END=1' },
  { id: '1005', title: 'Address', query: 'PID=ABC1234&ORDER=1005&ADDR=Main Street 1\nFlat 2\r\nBack door&ZIP=12345' },
  { id: '1006', title: 'Long comment', query: `PID=ABC1234&ORDER=1006&COMMENT=${longComment}` },
];

// A link the shop made before the partner's key was changed: the partner
// still opens it with its previous key.
const oldOrder = { id: '0999', title: 'Last year\'s order', query: 'PID=ABC1234&ORDER=0999&NOTE=made with the previous key' };

module.exports = { orders, oldOrder };
