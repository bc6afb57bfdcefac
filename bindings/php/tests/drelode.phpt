--TEST--
Tokens made by the extension open in drelode, and the reverse
--EXTENSIONS--
drelocrypt
--SKIPIF--
<?php
require __DIR__ . '/drelo_test.inc';
if (drelode_path() === null) die('skip drelode not found (set DRELODE)');
?>
--FILE--
<?php
require __DIR__ . '/drelo_test.inc';
$keys = sample_keys();
$queries = ['PID=ABC1234&N=12', 'PID=XYZ0001&NAME=Zoë&NOTE=a b+c', 'PID=ABC&V=' . str_repeat('xyz/', 200)];
foreach ($queries as $query) {
    foreach ([0, 1] as $mode) {
        $token = drelo_encode($query, $mode, $keys);
        [$status, $out] = drelode('-d', '-p', $keys, '-s', $token);
        echo "php -> drelode, mode $mode: ", $status === 0 && $out === $query ? 'same' : "status $status: $out", "\n";
        [$status, $token] = drelode('-c', (string)$mode, '-p', $keys, '-s', $query);
        $back = drelo_decode($token, $keys, [$mode]);
        echo "drelode -> php, mode $mode: ", $status === 0 && [$back['query'], $back['mode']] === [$query, $mode] ? 'same' : "status $status", "\n";
    }
}
// drelode knows nothing of the tag: it shows EXP and MAC as parameters and
// makes the same token again from them.
$token = drelo_encode(QUERY, 1, $keys, 600, 1700000000);
[$status, $out] = drelode('-d', '-p', $keys, '-s', $token);
echo 'tagged: ', $status, ' ', preg_replace('/MAC=[0-9a-f]{32}$/', 'MAC=<tag>', $out), "\n";
[$status, $again] = drelode('-c', '1', '-p', $keys, '-s', $out);
echo 'made again by drelode: ', $again === $token ? 'same' : 'DIFFERS', "\n";
?>
--EXPECT--
php -> drelode, mode 0: same
drelode -> php, mode 0: same
php -> drelode, mode 1: same
drelode -> php, mode 1: same
php -> drelode, mode 0: same
drelode -> php, mode 0: same
php -> drelode, mode 1: same
drelode -> php, mode 1: same
php -> drelode, mode 0: same
drelode -> php, mode 0: same
php -> drelode, mode 1: same
drelode -> php, mode 1: same
tagged: 0 PID=ABC1234&N=12&EXP=1700000600&MAC=<tag>
made again by drelode: same
