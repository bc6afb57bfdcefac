--TEST--
drelo_decode with a list of key directories (rotation), a key ring, and a set of accepted modes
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
    $r = drelo_decode($token, [$new, $keys]);
    echo $r['query'], ' key_index ', $r['key_index'], "\n";
    $r = drelo_decode($token, [$keys, $new]);
    echo $r['query'], ' key_index ', $r['key_index'], "\n";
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
echo thrown(fn() => drelo_decode("CRYPTO=3&PID=ABC1234&DATA=" . urlencode($data), [$keys, $keys], [3])), "\n";
// A tag of another key moves on too (mode 0 opens under any key).
$tagged = drelo_encode(QUERY, 0, $keys, integrity: true);
$r = drelo_decode($tagged, [$new, $keys], [0]);
echo $r['integrity'], ' key_index ', $r['key_index'], "\n";
echo thrown(fn() => drelo_decode($tagged, $new, [0])), "\n";
// Keys of a list other than 0, 1, ... are fine.
var_dump(drelo_decode(MODE1_TOKEN, ['current' => $new, 'previous' => $keys])['key_index']);

echo "key ring:\n";
$ring = temp_dir();
foreach (['current' => key_record('ABC', 31), 'next' => key_record('ABC', 32), 'previous' => file_get_contents("$keys/ABC.des")] as $stage => $record) {
    mkdir("$ring/$stage");
    file_put_contents("$ring/$stage/ABC.des", $record);
}
$current = drelo_encode(QUERY, 1, keyRing: $ring, integrity: true);
var_dump($current === drelo_encode(QUERY, 1, "$ring/current", integrity: true));
foreach (['current' => $current, 'next' => drelo_encode(QUERY, 1, "$ring/next"), 'previous' => MODE1_TOKEN] as $stage => $token) {
    $r = drelo_decode($token, keyRing: $ring);
    parse_str($token, $get);
    $p = drelo_decode_params($get, keyRing: $ring);
    echo "$stage: {$r['key_stage']} {$r['key_index']} {$r['integrity']}", $p === $r ? '' : ' PARAMS DIFFER', "\n";
}
echo thrown(fn() => drelo_decode($newToken, keyRing: $ring)), "\n";
foreach (['current', 'next', 'previous'] as $stage) {
    unlink("$ring/$stage/ABC.des");
    rmdir("$ring/$stage");
}
rmdir($ring);

echo "modes:\n";
$plain = 'CRYPTO=3&PID=ABC1234&N=12';
foreach ([[null, MODE1_TOKEN], [null, MODE0_TOKEN], [null, $plain], [[1], MODE1_TOKEN], [[1], MODE0_TOKEN],
          [[1], $plain], [[0, 1], MODE0_TOKEN], [[3], $plain], [[0, 1, 2, 3], MODE1_TOKEN], [[0], MODE1_TOKEN]] as [$modes, $token]) {
    echo json_encode($modes), ' ', thrown(fn() => print(drelo_decode($token, $keys, $modes)['mode'] . ' ')), "\n";
}
// A refused mode does not try the next directory.
echo thrown(fn() => drelo_decode(MODE0_TOKEN, [$keys, $new], [1])), "\n";
remove_dir($new);
remove_dir($empty);
?>
--EXPECT--
rotation:
PID=ABC1234&N=12 key_index 1
PID=ABC1234&N=12 key_index 0
PID=ABC1234&N=12 key_index 0
PID=ABC1234&N=12 key_index 1
Drelo\KeyException -2 key file missing or unreadable (key missing)
bool(true)
missing: PID=ABC1234&N=12
too long: PID=ABC1234&N=12
invalid: PID=ABC1234&N=12
other key: PID=ABC1234&N=12
Drelo\InvalidTokenException -7 invalid token (format)
verified key_index 1
Drelo\InvalidTokenException 0 invalid token (tag mismatch)
int(1)
key ring:
bool(true)
current: current 0 verified
next: next 1 none
previous: previous 2 none
Drelo\InvalidTokenException -3 invalid token (padding)
modes:
null 1 nothing thrown
null Drelo\InvalidTokenException 0 invalid token (mode not accepted)
null Drelo\InvalidTokenException 0 invalid token (mode not accepted)
[1] 1 nothing thrown
[1] Drelo\InvalidTokenException 0 invalid token (mode not accepted)
[1] Drelo\InvalidTokenException 0 invalid token (mode not accepted)
[0,1] 0 nothing thrown
[3] 3 nothing thrown
[0,1,2,3] 1 nothing thrown
[0] Drelo\InvalidTokenException 0 invalid token (mode not accepted)
Drelo\InvalidTokenException 0 invalid token (mode not accepted)
