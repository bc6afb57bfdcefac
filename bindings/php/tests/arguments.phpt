--TEST--
Bad arguments: ValueError naming its one cause (with the library's code when the library refuses) and TypeError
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
    'decode without keys' => fn() => drelo_decode(MODE1_TOKEN),
    'mode 0 without keys' => fn() => drelo_decode(MODE0_TOKEN),
    'key info without keys' => fn() => drelo_key_info('ABC'),
    // A token comes from outside: a NUL in it makes it invalid.
    'NUL in token' => fn() => drelo_decode(MODE0_TOKEN . "\0", $keys),
    'no PID' => fn() => drelo_encode('N=12', 0),
    'no PID, mode 3' => fn() => drelo_encode('N=12', 3),
    'CRYPTO=7 inside' => fn() => drelo_encode('PID=ABC&CRYPTO=7', 0),
    'CRYPTO= inside' => fn() => drelo_encode('PID=ABC&CRYPTO=', 0),
    'DATA not opening' => fn() => drelo_encode('PID=ABC1234&DATA=xyz', 3, $keys),
    'lifetime in mode 0' => fn() => drelo_encode(QUERY, 0, null, 600),
    'lifetime with CRYPTO=3' => fn() => drelo_encode(QUERY . '&CRYPTO=3', 1, $keys, 600),
    'negative lifetime' => fn() => drelo_encode(QUERY, 1, $keys, -1),
    'lifetime past 9999' => fn() => drelo_encode(QUERY, 1, $keys, PHP_INT_MAX),
    'EXP already there' => fn() => drelo_encode(QUERY . '&EXP=5', 1, $keys, 600),
    // Refused by the extension.
    'NUL in query' => fn() => drelo_encode("PID=ABC\0&N=1", 0),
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
    'negative leeway' => fn() => drelo_decode(MODE0_TOKEN, $keys, null, false, -1),
    'negative leeway (params)' => fn() => drelo_decode_params([], $keys, null, false, -1),
    'object in params' => fn() => drelo_decode_params(['PID' => new stdClass()]),
    'int in params' => fn() => drelo_decode_params(['PID' => 5]),
    'key dir 42 (params)' => fn() => drelo_decode_params([], [$keys, 42]),
];
foreach ($calls as $name => $call) {
    echo "$name: ", thrown($call), "\n";
}
?>
--EXPECT--
mode 2: ValueError -4 crypto mode 2 is reserved
mode 4: ValueError -4 crypto mode outside 0 to 3
mode -1: ValueError -4 crypto mode outside 0 to 3
mode 2**40: ValueError -4 crypto mode outside 0 to 3
CRYPTO=2 inside: ValueError -4 crypto mode 2 is reserved
mode 1 without keys: ValueError -4 a key directory is needed
decode without keys: ValueError -4 this token needs a key: give a key directory
mode 0 without keys: nothing thrown
key info without keys: ValueError -4 a key directory is needed
NUL in token: Drelo\InvalidTokenException -7 invalid token
no PID: ValueError -7 query string without PID
no PID, mode 3: ValueError -7 query string without PID
CRYPTO=7 inside: ValueError -7 query string with a CRYPTO value other than 0 to 3
CRYPTO= inside: ValueError -7 query string with a CRYPTO value other than 0 to 3
DATA not opening: ValueError -7 crypto mode 3 query string whose DATA part does not open for its PID
lifetime in mode 0: ValueError -4 only crypto mode 1 tokens carry a lifetime
lifetime with CRYPTO=3: ValueError -4 only crypto mode 1 tokens carry a lifetime
negative lifetime: ValueError -4 lifetime negative or ending after the year 9999
lifetime past 9999: ValueError -4 lifetime negative or ending after the year 9999
EXP already there: ValueError -4 query string already holds EXP
NUL in query: ValueError 0 drelo_encode(): Argument #1 ($query) must not contain any null bytes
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
negative leeway: ValueError 0 drelo_decode(): Argument #5 ($leeway) must not be negative
negative leeway (params): ValueError 0 drelo_decode_params(): Argument #5 ($leeway) must not be negative
object in params: TypeError 0 drelo_decode_params(): Argument #1 ($params) must contain only strings and arrays, stdClass given
int in params: TypeError 0 drelo_decode_params(): Argument #1 ($params) must contain only strings and arrays, int given
key dir 42 (params): TypeError 0 drelo_decode_params(): Argument #2 ($keyDir) must contain only strings or null, int given
