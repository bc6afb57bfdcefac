--TEST--
Every size across the fixed buffers on a call's path (the extension's 8 KB output on the stack, the library's 2 KB local texts): queries encoded and opened in each mode, tagged and not, and tokens of every length opened
--EXTENSIONS--
drelocrypt
--FILE--
<?php
require __DIR__ . '/drelo_test.inc';
$keys = sample_keys();

function query_of(int $length): string
{
    $head = 'PID=ABC1234&V=';
    return $head . substr(str_repeat('abcdefghij', intdiv($length, 10) + 1), 0, $length - strlen($head));
}

// Query lengths around the library's 2 KB copies, the extension's 8 KB
// output bound (near 680 bytes of query), the 2 KB opened placeholder of a
// tagged encoding (near 165) and 8 KB queries.
$queries = ['2 KB query' => [1940, 2110], '8 KB output bound' => [600, 800],
            '2 KB opened placeholder' => [100, 230], '8 KB query' => [8100, 8259]];
foreach ($queries as $edge => [$from, $to]) {
    $wrong = 0;
    for ($length = $from; $length <= $to; $length++) {
        $query = query_of($length);
        foreach ([[0, false], [1, false], [3, false], [0, true], [1, true]] as [$mode, $tagged]) {
            $token = drelo_encode($query, $mode, $keys, integrity: $tagged);
            $r = drelo_decode($token, $keys, [$mode], requireIntegrity: $tagged);
            $wrong += $r['query'] !== $query;
        }
    }
    echo "$edge: ", $to - $from + 1, " lengths, $wrong wrong\n";
}

// Token lengths around the library's 2 KB copies and the extension's 8 KB
// output (bound: length + 64).  A mode 0 or 1 token grows in steps of
// four; a parameter after it, which the decoder passes over, fills in
// every length between.
foreach (['2 KB token' => [1940, 2110], '8 KB token' => [8080, 8259]] as $edge => [$from, $to]) {
    $wrong = 0;
    for ($length = $from; $length <= $to; $length++) {
        foreach ([0, 1, 3] as $mode) {
            if ($mode === 3) {
                $token = drelo_encode(query_of($length - strlen('CRYPTO=3&')), 3);
            } else {
                $query = query_of(max(15, intdiv($length * 3, 4) - 60));
                $token = drelo_encode($query, $mode, $keys);
                while (strlen($token) > $length - 3) {
                    $query = substr($query, 0, -3);
                    $token = drelo_encode($query, $mode, $keys);
                }
                $token .= '&Z=' . str_repeat('z', $length - strlen($token) - 3);
            }
            $r = drelo_decode($token, $keys, ALL_MODES);
            $wrong += strlen($token) !== $length || $r['mode'] !== $mode;
        }
    }
    echo "$edge: ", $to - $from + 1, " lengths, $wrong wrong\n";
}
?>
--EXPECT--
2 KB query: 171 lengths, 0 wrong
8 KB output bound: 201 lengths, 0 wrong
2 KB opened placeholder: 131 lengths, 0 wrong
8 KB query: 160 lengths, 0 wrong
2 KB token: 171 lengths, 0 wrong
8 KB token: 180 lengths, 0 wrong
