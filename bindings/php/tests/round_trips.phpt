--TEST--
Round trips in modes 0, 1 and 3, with every kind of escape and the largest growth
--EXTENSIONS--
drelocrypt
--FILE--
<?php
require __DIR__ . '/drelo_test.inc';
$keys = sample_keys();

// Query strings whose formatted form opens back to themselves.
$queries = [
    'PID=ABC',
    'PID=ABCDEFGHIJK&NOTE=long partner id',
    'PID=ABC&A=a b&B=x=y&C=1.5%&D=+plus+',
    "PID=ABC&LF=one\ntwo&CRLF=one\r\ntwo",
    "PID=ABC&LATIN=\xe9t\xe9&HIGH=" . implode('', array_map('chr', range(0x80, 0xFF))),
    'PID=ABC&CTRL=' . implode('', array_map('chr', range(1, 0x1F))),
    'PID=ABC&EMPTY=&Z=',
    'PID=ABC&LONG=' . str_repeat('0123456789', 5000),
    // The largest growth of the text (line feeds) and of the Base64 text:
    // names are not escaped, so bytes 0xFF in a name starting on a 3-byte
    // boundary give "/" alone in mode 0 ("\xfb\xef\xbe": "++++"), each
    // escaped to three characters.
    'PID=ABCDEFG&V=' . str_repeat("\n", 3000),
    'PID=ABCDEFG&' . str_repeat("\xff", 3000) . '=1',
    'PID=ABCDEFG&' . str_repeat("\xfb\xef\xbe", 1000) . '=1',
    'PID=ABCDEFG&V=' . str_repeat("\xff", 3000),
];
$failures = 0;
foreach ($queries as $i => $query) {
    foreach ([0, 1, 3] as $mode) {
        $result = drelo_decode(drelo_encode($query, $mode, $keys), $keys, ALL_MODES);
        if ([$result['query'], $result['mode']] !== [$query, $mode]) {
            echo "query $i mode $mode: ", var_export($result, true), "\n";
            $failures++;
        }
    }
}
echo count($queries) * 3, " round trips, $failures failed\n";
echo substr_count(drelo_encode('PID=ABCDEFG&' . str_repeat("\xff", 3000) . '=1', 0), '%2F'), " escaped slashes\n";
?>
--EXPECT--
36 round trips, 0 failed
4000 escaped slashes
