--TEST--
Bad arguments: ValueError naming its one cause (with the library's code when the library refuses), TypeError, and the argument rule the bindings share
--EXTENSIONS--
drelocrypt
--FILE--
<?php
require __DIR__ . '/drelo_test.inc';
$keys = sample_keys();

$calls = [
    // Refused by the library: its message, and the code behind it.
    'mode 2' => fn() => drelo_encode(QUERY, 2, $keys),
    'mode 4' => fn() => drelo_encode(QUERY, 4, $keys),
    'mode -1' => fn() => drelo_encode(QUERY, -1, $keys),
    'mode 2**40' => fn() => drelo_encode(QUERY, 2 ** 40, $keys),
    'CRYPTO=2 inside' => fn() => drelo_encode('PID=ABC&CRYPTO=2', 0, $keys),
    'mode 1 without keys' => fn() => drelo_encode(QUERY),
    'tag without keys' => fn() => drelo_encode(QUERY, 0, integrity: true),
    'key info without keys' => fn() => drelo_key_info('ABC'),
    'no PID' => fn() => drelo_encode('N=12', 0),
    'no PID, mode 3' => fn() => drelo_encode('N=12', 3),
    'CRYPTO=7 inside' => fn() => drelo_encode('PID=ABC&CRYPTO=7', 0),
    'CRYPTO= inside' => fn() => drelo_encode('PID=ABC&CRYPTO=', 0),
    'DATA not opening' => fn() => drelo_encode('PID=ABC1234&DATA=xyz', 3, $keys),
    'lifetime in mode 3' => fn() => drelo_encode(QUERY, 3, $keys, 600),
    'lifetime with CRYPTO=3' => fn() => drelo_encode(QUERY . '&CRYPTO=3', 1, $keys, 600),
    'tag in mode 3' => fn() => drelo_encode(QUERY, 3, $keys, integrity: true),
    'negative lifetime' => fn() => drelo_encode(QUERY, 1, $keys, -1),
    'lifetime past 2286' => fn() => drelo_encode(QUERY, 1, $keys, PHP_INT_MAX),
    'EXP already there' => fn() => drelo_encode(QUERY . '&EXP=5', 1, $keys, 600),
    'MAC already there' => fn() => drelo_encode(QUERY . '&MAC=5', 1, $keys, integrity: true),
    'open tail' => fn() => drelo_encode(QUERY . '&X%', 1, $keys, 600),
    'NUL in query' => fn() => drelo_encode("PID=ABC\0&N=1", 0),
    'null in key dir list' => fn() => drelo_decode(MODE1_TOKEN, [null, $keys]),
    'null in key dir list (params)' => fn() => drelo_decode_params([], [$keys, null]),
    'key dirs and ring' => fn() => drelo_decode(MODE1_TOKEN, $keys, keyRing: $keys),
    'key dir and ring' => fn() => drelo_encode(QUERY, 1, $keys, keyRing: $keys),
    'negative leeway' => fn() => drelo_decode(MODE0_TOKEN, $keys, null, false, -1),
    'negative leeway (params)' => fn() => drelo_decode_params([], $keys, null, false, -1),
    'negative max lifetime' => fn() => drelo_decode(MODE0_TOKEN, $keys, maxLifetime: -1),
    'negative now' => fn() => drelo_decode(MODE0_TOKEN, $keys, now: -1),
    // A token comes from outside: what it lacks makes it invalid.
    'decode without keys' => fn() => drelo_decode(MODE1_TOKEN),
    'mode 0 without keys' => fn() => drelo_decode(MODE0_TOKEN, null, [0]),
    'NUL in token' => fn() => drelo_decode(MODE0_TOKEN . "\0", $keys, ALL_MODES),
    // Refused by the extension.
    'NUL in key dir' => fn() => drelo_encode(QUERY, 1, "$keys\0x"),
    'NUL in key ring' => fn() => drelo_encode(QUERY, 1, keyRing: "$keys\0x"),
    'NUL in key dir list' => fn() => drelo_decode(MODE0_TOKEN, [$keys, "a\0b"]),
    'NUL in key id' => fn() => drelo_key_info("AB\0C", $keys),
    'empty key dir list' => fn() => drelo_decode(MODE0_TOKEN, []),
    'empty modes' => fn() => drelo_decode(MODE0_TOKEN, $keys, []),
    'mode 4 accepted' => fn() => drelo_decode(MODE0_TOKEN, $keys, [0, 4]),
    'mode "1" accepted' => fn() => drelo_decode(MODE0_TOKEN, $keys, ['1']),
    'key dir 42 in list' => fn() => drelo_decode(MODE0_TOKEN, [$keys, 42]),
    'key dir object' => fn() => drelo_decode(MODE0_TOKEN, new stdClass()),
    'mode string' => fn() => drelo_encode(QUERY, 'one', $keys),
    'object in params' => fn() => drelo_decode_params(['PID' => new stdClass()]),
    'int in params' => fn() => drelo_decode_params(['PID' => 5]),
    'key dir 42 (params)' => fn() => drelo_decode_params([], [$keys, 42]),
    'unknown named argument' => fn() => drelo_encode(QUERY, 1, $keys, modes: [1]),
    // $now without a lifetime is not looked at; null is the clock.
    'now without lifetime' => fn() => print(drelo_encode(QUERY, 1, $keys, now: -5) === MODE1_TOKEN ? 'ignored: ' : 'USED: '),
    'now null' => fn() => print(abs(drelo_decode(drelo_encode(QUERY, 1, $keys, 60, null), $keys, now: null)['expires_at'] - time() - 60) <= 2 ? 'the clock: ' : 'NOT THE CLOCK: '),
];
foreach ($calls as $name => $call) {
    echo "$name: ", thrown($call), "\n";
}
?>
--EXPECT--
mode 2: ValueError -4 crypto mode 2 is reserved
mode 4: ValueError 0 crypto mode outside 0 to 3
mode -1: ValueError 0 crypto mode outside 0 to 3
mode 2**40: ValueError 0 crypto mode outside 0 to 3
CRYPTO=2 inside: ValueError -4 crypto mode 2 is reserved
mode 1 without keys: ValueError -4 a key directory is needed
tag without keys: ValueError -4 a key directory is needed
key info without keys: ValueError 0 a key directory is needed
no PID: ValueError -7 query string without PID
no PID, mode 3: ValueError -7 query string without PID
CRYPTO=7 inside: ValueError -7 query string with a CRYPTO value other than 0 to 3
CRYPTO= inside: ValueError -7 query string with a CRYPTO value other than 0 to 3
DATA not opening: ValueError -7 crypto mode 3 query string whose DATA part does not open for its PID
lifetime in mode 3: ValueError 0 crypto mode 3 tokens carry no lifetime and no tag
lifetime with CRYPTO=3: ValueError 0 crypto mode 3 tokens carry no lifetime and no tag
tag in mode 3: ValueError 0 crypto mode 3 tokens carry no lifetime and no tag
negative lifetime: ValueError 0 lifetime negative or ending outside 2001-09-09 to 2286-11-20
lifetime past 2286: ValueError 0 lifetime negative or ending outside 2001-09-09 to 2286-11-20
EXP already there: ValueError 0 query string already holds EXP
MAC already there: ValueError 0 query string already holds MAC
open tail: ValueError 0 query string ends in a part that would swallow the appended EXP or MAC
NUL in query: ValueError 0 text holds a NUL byte
null in key dir list: ValueError 0 key directory list holds a null entry
null in key dir list (params): ValueError 0 key directory list holds a null entry
key dirs and ring: ValueError 0 give key directories or a key ring, not both
key dir and ring: ValueError 0 give key directories or a key ring, not both
negative leeway: ValueError 0 leeway negative
negative leeway (params): ValueError 0 leeway negative
negative max lifetime: ValueError 0 max_lifetime negative
negative now: ValueError 0 now negative
decode without keys: Drelo\InvalidTokenException -2 invalid token (needs key)
mode 0 without keys: nothing thrown
NUL in token: Drelo\InvalidTokenException 0 invalid token (nul in token)
NUL in key dir: ValueError 0 drelo_encode(): Argument #3 ($keyDir) must not contain any null bytes
NUL in key ring: ValueError 0 drelo_encode(): Argument #7 ($keyRing) must not contain any null bytes
NUL in key dir list: ValueError 0 drelo_decode(): Argument #2 ($keyDir) must not contain any null bytes
NUL in key id: ValueError 0 drelo_key_info(): Argument #1 ($keyId) must not contain any null bytes
empty key dir list: ValueError 0 drelo_decode(): Argument #2 ($keyDir) must not be an empty array
empty modes: ValueError 0 drelo_decode(): Argument #3 ($modes) must not be an empty array
mode 4 accepted: ValueError 0 drelo_decode(): Argument #3 ($modes) must contain only crypto modes 0 to 3, 4 given
mode "1" accepted: TypeError 0 drelo_decode(): Argument #3 ($modes) must contain only int, string given
key dir 42 in list: TypeError 0 drelo_decode(): Argument #2 ($keyDir) must contain only strings or null, int given
key dir object: TypeError 0 drelo_decode(): Argument #2 ($keyDir) must be of type array|string|null, stdClass given
mode string: TypeError 0 drelo_encode(): Argument #2 ($mode) must be of type int, string given
object in params: TypeError 0 drelo_decode_params(): Argument #1 ($params) must contain only strings and arrays, stdClass given
int in params: TypeError 0 drelo_decode_params(): Argument #1 ($params) must contain only strings and arrays, int given
key dir 42 (params): TypeError 0 drelo_decode_params(): Argument #2 ($keyDir) must contain only strings or null, int given
unknown named argument: Error 0 Unknown named parameter $modes
now without lifetime: ignored: nothing thrown
now null: the clock: nothing thrown
