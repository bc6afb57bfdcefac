--TEST--
drelo_decode with a list of key directories (rotation) and a set of accepted modes
--EXTENSIONS--
drelocrypt
--FILE--
<?php
require __DIR__ . '/drelo_test.inc';
$keys = sample_keys();
$new = temp_dir();
file_put_contents("$new/ABC.des", key_record('ABC', 7));
$empty = temp_dir();
$newToken = drelo_encode(QUERY, 1, $new);

echo "rotation:\n";
foreach ([MODE1_TOKEN, $newToken] as $token) {
    var_dump(drelo_decode($token, [$new, $keys])['query'] === QUERY);
    var_dump(drelo_decode($token, [$keys, $new])['query'] === QUERY);
}
// Every directory fails: the first one's error.
echo thrown(fn() => drelo_decode($newToken, [$empty, $keys])), "\n";
$e = null;
try { drelo_decode($newToken, [$keys, $empty]); } catch (Drelo\InvalidTokenException $e) {}
var_dump(in_array($e?->getName(), ['UER_BADPAD', 'UER_CRC'], true));
// A key missing, too long or invalid, or another key, moves on.
foreach (['missing' => null, 'too long' => key_record('ABC') . 'x',
          'invalid' => key_record('ABC', version: 1), 'other key' => key_record('ABC', 99)] as $name => $record) {
    $first = temp_dir();
    if ($record !== null) {
        file_put_contents("$first/ABC.des", $record);
    }
    echo "$name: ", drelo_decode(MODE1_TOKEN, [$first, $keys])['query'], "\n";
    remove_dir($first);
}
// A text whose enclosed PID does not match (UER_BADURL) moves on as well.
$data = explode('DATA=', drelo_encode('PID=ABC9999&S=1', 1, $keys))[1];
echo thrown(fn() => drelo_decode(drelo_encode("PID=ABC1234&DATA=$data", 3), [$keys, $keys])), "\n";
// A null entry is no key directory: it opens what needs no key, moves on
// for what does, and never replaces a token's own error.
echo drelo_decode(MODE0_TOKEN, [null, $keys])['query'], "\n";
echo drelo_decode(MODE1_TOKEN, [null, $keys])['query'], "\n";
echo thrown(fn() => drelo_decode(str_replace('ABC1234', 'ABC9999', MODE1_TOKEN), [$keys, null])), "\n";
echo thrown(fn() => drelo_decode(MODE1_TOKEN, [null])), "\n";
// Keys of a list other than 0, 1, ... are fine.
var_dump(drelo_decode(MODE1_TOKEN, ['current' => $new, 'previous' => $keys])['mode']);

echo "modes:\n";
$plain = 'CRYPTO=3&PID=ABC1234&N=12';
foreach ([[[1], MODE1_TOKEN], [[1], MODE0_TOKEN], [[1], $plain], [[0, 1], MODE0_TOKEN],
          [[3], $plain], [[0, 1, 2, 3], MODE1_TOKEN], [[0], MODE1_TOKEN]] as [$modes, $token]) {
    echo json_encode($modes), ' ', thrown(fn() => print(drelo_decode($token, $keys, $modes)['mode'] . ' ')), "\n";
}
// A refused mode does not try the next directory.
echo thrown(fn() => drelo_decode(MODE0_TOKEN, [$keys, $new], [1])), "\n";
remove_dir($new);
remove_dir($empty);
?>
--EXPECT--
rotation:
bool(true)
bool(true)
bool(true)
bool(true)
Drelo\KeyException -2 key file missing or unreadable
bool(true)
missing: PID=ABC1234&N=12
too long: PID=ABC1234&N=12
invalid: PID=ABC1234&N=12
other key: PID=ABC1234&N=12
Drelo\InvalidTokenException -7 invalid token
PID=ABC1234&N=12
PID=ABC1234&N=12
Drelo\InvalidTokenException -7 invalid token
ValueError -4 this token needs a key: give a key directory
int(1)
modes:
[1] 1 nothing thrown
[1] Drelo\InvalidTokenException -7 invalid token
[1] Drelo\InvalidTokenException -7 invalid token
[0,1] 0 nothing thrown
[3] 3 nothing thrown
[0,1,2,3] 1 nothing thrown
[0] Drelo\InvalidTokenException -7 invalid token
Drelo\InvalidTokenException -7 invalid token
