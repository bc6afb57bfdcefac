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
        $back = drelo_decode($token, $keys);
        echo "drelode -> php, mode $mode: ", $status === 0 && $back === ['query' => $query, 'mode' => $mode] ? 'same' : "status $status", "\n";
    }
}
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
