--TEST--
Exception classes, their names for codes, and the result code constants
--EXTENSIONS--
drelocrypt
--FILE--
<?php
require __DIR__ . '/drelo_test.inc';
var_dump(is_subclass_of(Drelo\Exception::class, Exception::class));
var_dump(is_subclass_of(Drelo\InvalidTokenException::class, Drelo\Exception::class));
var_dump(is_subclass_of(Drelo\KeyException::class, Drelo\Exception::class));
foreach (['OK', 'NOKEY', 'NOFILE', 'BADPAD', 'BADPARM', 'NOMEM', 'BADSIZE', 'BADURL', 'CRC', 'BADKEY'] as $name) {
    $code = constant("Drelo\\UER_$name");
    echo $code, ' ', var_export((new Drelo\Exception('', $code))->getName(), true), "\n";
}
var_dump((new Drelo\KeyException('', -10))->getName(), (new Drelo\Exception('', 1))->getName());
var_dump((new Drelo\Exception('x'))->getReason());
// The reason of a real failure, and the expiry of an expired token.
try {
    drelo_decode(drelo_encode(QUERY, 0, sample_keys(), 0, 1700000000), sample_keys(), [0], now: 1700000001);
} catch (Drelo\ExpiredTokenException $e) {
    var_dump($e->getReason(), $e->getExpiredAt(), $e->getCode(), $e->getName());
}
?>
--EXPECT--
bool(true)
bool(true)
bool(true)
0 NULL
-1 'UER_NOKEY'
-2 'UER_NOFILE'
-3 'UER_BADPAD'
-4 'UER_BADPARM'
-5 'UER_NOMEM'
-6 'UER_BADSIZE'
-7 'UER_BADURL'
-8 'UER_CRC'
-9 'UER_BADKEY'
NULL
NULL
string(4) "none"
string(7) "expired"
int(1700000000)
int(0)
NULL
