--TEST--
Bad arguments: ValueError (with the library's code when the library refuses) and TypeError
--EXTENSIONS--
drelocrypt
--FILE--
<?php
require __DIR__ . '/drelo_test.inc';
$keys = sample_keys();

$calls = [
    // Refused by the library: the code is its UER_* value.
    'mode 2' => fn() => drelo_encode(QUERY, 2, $keys),
    'mode 4' => fn() => drelo_encode(QUERY, 4, $keys),
    'mode -1' => fn() => drelo_encode(QUERY, -1, $keys),
    'mode 2**40' => fn() => drelo_encode(QUERY, 2 ** 40, $keys),
    'CRYPTO=2 inside' => fn() => drelo_encode('PID=ABC&CRYPTO=2', 0, $keys),
    'mode 1 without keys' => fn() => drelo_encode(QUERY),
    'decode without keys' => fn() => drelo_decode(MODE0_TOKEN),
    'key info without keys' => fn() => drelo_key_info('ABC'),
    'no PID' => fn() => drelo_encode('N=12', 0),
    'no PID, mode 3' => fn() => drelo_encode('N=12', 3),
    'CRYPTO=7 inside' => fn() => drelo_encode('PID=ABC&CRYPTO=7', 0),
    'CRYPTO= inside' => fn() => drelo_encode('PID=ABC&CRYPTO=', 0),
    // Refused by the extension.
    'NUL in query' => fn() => drelo_encode("PID=ABC\0&N=1", 0),
    'NUL in token' => fn() => drelo_decode(MODE0_TOKEN . "\0", $keys),
    'NUL in key dir' => fn() => drelo_encode(QUERY, 1, "$keys\0x"),
    'NUL in key dir list' => fn() => drelo_decode(MODE0_TOKEN, [$keys, "a\0b"]),
    'NUL in key id' => fn() => drelo_key_info("AB\0C", $keys),
    'empty key dir list' => fn() => drelo_decode(MODE0_TOKEN, []),
    'empty modes' => fn() => drelo_decode(MODE0_TOKEN, $keys, []),
    'mode 4 accepted' => fn() => drelo_decode(MODE0_TOKEN, $keys, [0, 4]),
    'mode "1" accepted' => fn() => drelo_decode(MODE0_TOKEN, $keys, ['1']),
    'key dir 42 in list' => fn() => drelo_decode(MODE0_TOKEN, [$keys, 42]),
    'key dir object' => fn() => drelo_decode(MODE0_TOKEN, new stdClass()),
    'mode string' => fn() => drelo_encode(QUERY, 'one', $keys),
];
foreach ($calls as $name => $call) {
    echo "$name: ", thrown($call), "\n";
}
?>
--EXPECT--
mode 2: ValueError -4 bad argument: crypto mode 2 or outside 0 to 3, no key directory where a key is needed, or a text too long
mode 4: ValueError -4 bad argument: crypto mode 2 or outside 0 to 3, no key directory where a key is needed, or a text too long
mode -1: ValueError -4 bad argument: crypto mode 2 or outside 0 to 3, no key directory where a key is needed, or a text too long
mode 2**40: ValueError -4 bad argument: crypto mode 2 or outside 0 to 3, no key directory where a key is needed, or a text too long
CRYPTO=2 inside: ValueError -4 bad argument: crypto mode 2 or outside 0 to 3, no key directory where a key is needed, or a text too long
mode 1 without keys: ValueError -4 bad argument: crypto mode 2 or outside 0 to 3, no key directory where a key is needed, or a text too long
decode without keys: ValueError -4 bad argument: crypto mode 2 or outside 0 to 3, no key directory where a key is needed, or a text too long
key info without keys: ValueError -4 bad argument: crypto mode 2 or outside 0 to 3, no key directory where a key is needed, or a text too long
no PID: ValueError -7 query string without PID, or with a CRYPTO value other than 0 to 3
no PID, mode 3: ValueError -7 query string without PID, or with a CRYPTO value other than 0 to 3
CRYPTO=7 inside: ValueError -7 query string without PID, or with a CRYPTO value other than 0 to 3
CRYPTO= inside: ValueError -7 query string without PID, or with a CRYPTO value other than 0 to 3
NUL in query: ValueError 0 drelo_encode(): Argument #1 ($query) must not contain any null bytes
NUL in token: ValueError 0 drelo_decode(): Argument #1 ($token) must not contain any null bytes
NUL in key dir: ValueError 0 drelo_encode(): Argument #3 ($keyDir) must not contain any null bytes
NUL in key dir list: ValueError 0 drelo_decode(): Argument #2 ($keyDir) must not contain any null bytes
NUL in key id: ValueError 0 drelo_key_info(): Argument #1 ($keyId) must not contain any null bytes
empty key dir list: ValueError 0 drelo_decode(): Argument #2 ($keyDir) must not be an empty array
empty modes: ValueError 0 drelo_decode(): Argument #3 ($modes) must not be an empty array
mode 4 accepted: ValueError 0 drelo_decode(): Argument #3 ($modes) must contain only crypto modes 0 to 3, 4 given
mode "1" accepted: TypeError 0 drelo_decode(): Argument #3 ($modes) must contain only int, string given
key dir 42 in list: TypeError 0 drelo_decode(): Argument #2 ($keyDir) must contain only strings or null, int given
key dir object: TypeError 0 drelo_decode(): Argument #2 ($keyDir) must be of type array|string|null, stdClass given
mode string: TypeError 0 drelo_encode(): Argument #2 ($mode) must be of type int, string given
