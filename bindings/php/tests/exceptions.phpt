--TEST--
Exception classes, their names for codes, and the result code constants
--EXTENSIONS--
drelocrypt
--FILE--
<?php
var_dump(is_subclass_of(Drelo\Exception::class, Exception::class));
var_dump(is_subclass_of(Drelo\InvalidTokenException::class, Drelo\Exception::class));
var_dump(is_subclass_of(Drelo\KeyException::class, Drelo\Exception::class));
foreach (['OK', 'NOKEY', 'NOFILE', 'BADPAD', 'BADPARM', 'NOMEM', 'BADSIZE', 'BADURL', 'CRC', 'BADKEY'] as $name) {
    $code = constant("Drelo\\UER_$name");
    echo $code, ' ', (new Drelo\Exception('', $code))->getName(), "\n";
}
var_dump((new Drelo\KeyException('', -10))->getName(), (new Drelo\Exception('', 1))->getName());
?>
--EXPECT--
bool(true)
bool(true)
bool(true)
0 UER_OK
-1 UER_NOKEY
-2 UER_NOFILE
-3 UER_BADPAD
-4 UER_BADPARM
-5 UER_NOMEM
-6 UER_BADSIZE
-7 UER_BADURL
-8 UER_CRC
-9 UER_BADKEY
NULL
NULL
