'use strict';
// Query strings with every kind of byte the escaping scheme treats
// specially: [name, query string].
const queries = [
  ['blanks inside values', 'PID=ABC1234&NAME=Jane Q Public&CITY=New York'],
  ['plus, slash, percent, equals', 'PID=ABC1234&A=1+1=2&B=a/b/c&C=100%&D=%41%2f&E=x=y=z'],
  ['escaped ampersand and entity-like text', 'PID=ABC1234&Q=R%26D&NOTE=Tom &amp; Jerry&N=1'],
  ['line feeds and carriage returns', 'PID=ABC1234&ADDR=Line 1\nLine 2\r\nLine 3\r&Z=1'],
  ['non-ASCII text', 'PID=ABC1234&NAME=Zoë Ørsted&CITY=Łódź&JP=東京&EMOJI=🎁'],
  ['punctuation', 'PID=ABC1234&P=!"#$\'()*,-.:;<>?@[\\]^_`{|}~'],
  ['empty values and names', 'PID=ABC1234&EMPTY=&=x&LAST='],
  ['long value', `PID=ABC1234&LONG=${'0123456789abcdef+/%'.repeat(400)}`],
  ['leading blanks', 'PID=ABC1234&A=  two leading'],
];

module.exports = { queries };
