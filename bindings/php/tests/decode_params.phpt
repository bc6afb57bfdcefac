--TEST--
drelo_decode_params: tokens of every mode and escape class opened from what parse_str ($_GET) makes of them
--EXTENSIONS--
drelocrypt
--FILE--
<?php
require __DIR__ . '/drelo_test.inc';
$keys = sample_keys();

// One query string per escape class.
$queries = [
    'plain' => 'PID=ABC1234&N=12',
    'blank and plus' => 'PID=ABC1234&NOTE=a b+c&SUM=1+1',
    'percent, equals, slash' => 'PID=ABC1234&Q=100%&EXPR=x=y&P=a/b?c#d',
    'url inside' => 'PID=ABC1234&BACK=https://shop.example/cart?id=7&x=%41',
    'line feed' => "PID=ABC1234&T=one\ntwo",
    'carriage returns' => "PID=ABC1234&T=one\r\ntwo\rthree\r",
    'utf-8' => 'PID=ABC1234&NAME=Zoë Ørsted',
    'bytes' => "PID=ABC1234&N=\xe9\xff\x80&M=\x01 \x7f",
    'empty values' => 'PID=ABC1234&EMPTY=&LAST=',
    'PID with + and %' => 'PID=ABC+%z&N=1',
    'lists and keys' => 'PID=ABC1234&A[]=1&A[]=2&B[x]=y&C[x][]=z',
    'long' => 'PID=ABC1234&V=' . str_repeat('xyz/+ é', 45),
];
foreach ($queries as $name => $query) {
    $line = [];
    foreach ([0, 1, 3] as $mode) {
        $token = drelo_encode($query, $mode, $keys);
        parse_str($token, $get);
        $direct = drelo_decode($token, $keys, ALL_MODES);
        $params = drelo_decode_params($get, $keys, ALL_MODES);
        $line[] = $params === $direct && $direct['query'] === rtrim($query, ' ') ? "$mode same" : "$mode DIFFERS";
    }
    echo "$name: ", implode(', ', $line), "\n";
}

echo "\nparameters added by a framework or a proxy:\n";
foreach ([0, 1] as $mode) {
    parse_str(drelo_encode(QUERY, $mode, $keys), $get);
    $get = ['utm_source' => 'mail', 'fbclid' => 'a&PID=XYZ'] + $get + ['gclid' => "\0", 'x' => ['y']];
    echo "mode $mode: ", drelo_decode_params($get, $keys, [$mode])['query'], "\n";
}
parse_str(drelo_encode('PID=ABC&N=1', 3), $get);
$get['utm_source'] = 'mail';
echo "mode 3: ", drelo_decode_params($get, modes: [3])['query'], "\n";

echo "\nwithout a key directory:\n";
parse_str(MODE0_TOKEN, $get);
echo drelo_decode_params($get, modes: [0])['query'], "\n";
parse_str(MODE1_TOKEN, $get);
echo thrown(fn() => drelo_decode_params($get)), "\n";
$r = drelo_decode_params($get, ['/nonexistent', $keys]);
echo $r['query'], ' key_index ', $r['key_index'], "\n";

echo "\nparse_str turns '.' and blanks in names into '_':\n";
parse_str(drelo_encode('PID=ABC&a.b=1&c d=2', 3), $get);
echo drelo_decode_params($get, modes: [3])['query'], "\n";

echo "\na tagged token with a lifetime:\n";
parse_str(drelo_encode(QUERY, 1, $keys, 600, 1700000000), $get);
$r = drelo_decode_params($get, $keys, requireExpiry: true, now: 1700000000);
echo $r['query'], ' ', $r['integrity'], ' ', $r['expires_at'], "\n";

echo "\ninvalid tokens:\n";
$invalid = [
    'empty' => [],
    'no token' => ['utm_source' => 'x'],
    'no DATA' => ['PID' => 'ABC1234', 'CRYPTO' => '1'],
    'PID changed' => ['PID' => 'ABC9999', 'CRYPTO' => '1', 'DATA' => 'XSBZ/Zrys9RB6OSifyrHUNXLoAxWXHF5AwMD'],
    'plus read as blank' => ['PID' => 'ABC1234', 'CRYPTO' => '1', 'DATA' => 'XSBZ Zrys9RB6OSifyrHUNXLoAxWXHF5AwMD'],
    'mode 2' => ['PID' => 'ABC1234', 'CRYPTO' => '2', 'DATA' => 'UElEPUFCQzEyMzQmTj0xMj/1UjQB'],
    'PID as an array' => ['PID' => ['ABC1234'], 'CRYPTO' => '0', 'DATA' => 'UElEPUFCQzEyMzQmTj0xMj/1UjQB'],
    'NUL' => ['CRYPTO' => '3', 'PID' => "A\0"],
    'mode not accepted' => ['PID' => 'ABC1234', 'CRYPTO' => '0', 'DATA' => 'UElEPUFCQzEyMzQmTj0xMj/1UjQB'],
];
foreach ($invalid as $name => $params) {
    echo "$name: ", thrown(fn() => drelo_decode_params($params, $keys, [1])), "\n";
}
?>
--EXPECT--
plain: 0 same, 1 same, 3 same
blank and plus: 0 same, 1 same, 3 same
percent, equals, slash: 0 same, 1 same, 3 same
url inside: 0 same, 1 same, 3 same
line feed: 0 same, 1 same, 3 same
carriage returns: 0 same, 1 same, 3 same
utf-8: 0 same, 1 same, 3 same
bytes: 0 same, 1 same, 3 same
empty values: 0 same, 1 same, 3 same
PID with + and %: 0 same, 1 same, 3 same
lists and keys: 0 same, 1 same, 3 same
long: 0 same, 1 same, 3 same

parameters added by a framework or a proxy:
mode 0: PID=ABC1234&N=12
mode 1: PID=ABC1234&N=12
mode 3: PID=ABC&N=1&utm_source=mail

without a key directory:
PID=ABC1234&N=12
Drelo\InvalidTokenException -2 invalid token (needs key)
PID=ABC1234&N=12 key_index 1

parse_str turns '.' and blanks in names into '_':
PID=ABC&a_b=1&c_d=2

a tagged token with a lifetime:
PID=ABC1234&N=12&EXP=1700000600 verified 1700000600

invalid tokens:
empty: Drelo\InvalidTokenException -7 invalid token (format)
no token: Drelo\InvalidTokenException -7 invalid token (format)
no DATA: Drelo\InvalidTokenException -7 invalid token (format)
PID changed: Drelo\InvalidTokenException -7 invalid token (format)
plus read as blank: Drelo\InvalidTokenException -3 invalid token (padding)
mode 2: Drelo\InvalidTokenException -4 invalid token (token mode 2)
PID as an array: Drelo\InvalidTokenException -7 invalid token (format)
NUL: Drelo\InvalidTokenException 0 invalid token (nul in token)
mode not accepted: Drelo\InvalidTokenException 0 invalid token (mode not accepted)
