--TEST--
Key records missing or unusable: Drelo\KeyException from every call that reads one
--EXTENSIONS--
drelocrypt
--FILE--
<?php
require __DIR__ . '/drelo_test.inc';

$cases = [
    'missing' => null,
    'too long' => key_record('ABC') . "\0",
    'magic' => key_record('ABC', magic: 'ZEX'),
    'version' => key_record('ABC', version: 3),
    'market id' => key_record('XYZ'),
    'short' => substr(key_record('ABC'), 0, 10),
];
foreach ($cases as $name => $record) {
    $dir = temp_dir();
    if ($record !== null) {
        file_put_contents("$dir/ABC.des", $record);
    }
    echo "$name:\n";
    echo '  ', thrown(fn() => drelo_encode(QUERY, 1, $dir)), "\n";
    echo '  ', thrown(fn() => drelo_decode(MODE1_TOKEN, $dir)), "\n";
    echo '  ', thrown(fn() => drelo_key_info('ABC', $dir)), "\n";
    // Modes 0 and 3 never read the key directory.
    echo '  ', drelo_encode(QUERY, 0, $dir) === MODE0_TOKEN ? 'mode 0 ok' : 'mode 0 FAILED', "\n";
    remove_dir($dir);
}

// The fields of an invalid record go with the exception.
$dir = temp_dir();
file_put_contents("$dir/ABC.des", key_record('XYZ', 5, version: 3));
try {
    drelo_key_info('ABC', $dir);
} catch (Drelo\KeyException $e) {
    echo json_encode($e->info), "\n";
}
unlink("$dir/ABC.des");
try {
    drelo_key_info('ABC', $dir);
} catch (Drelo\KeyException $e) {
    var_dump($e->info);
}
remove_dir($dir);
?>
--EXPECT--
missing:
  Drelo\KeyException -2 key file missing or unreadable (key missing)
  Drelo\KeyException -2 key file missing or unreadable (key missing)
  Drelo\KeyException -2 key file missing or unreadable (key missing)
  mode 0 ok
too long:
  Drelo\KeyException -1 key record unusable (key file larger than a key record) (key unusable)
  Drelo\KeyException -1 key record unusable (key file larger than a key record) (key unusable)
  Drelo\KeyException -1 key record unusable (key file larger than a key record) (key unusable)
  mode 0 ok
magic:
  Drelo\KeyException -9 key record fails the validity rule (key invalid)
  Drelo\KeyException -9 key record fails the validity rule (key invalid)
  Drelo\KeyException -9 key record fails the validity rule (key invalid)
  mode 0 ok
version:
  Drelo\KeyException -9 key record fails the validity rule (key invalid)
  Drelo\KeyException -9 key record fails the validity rule (key invalid)
  Drelo\KeyException -9 key record fails the validity rule (key invalid)
  mode 0 ok
market id:
  Drelo\KeyException -9 key record fails the validity rule (key invalid)
  Drelo\KeyException -9 key record fails the validity rule (key invalid)
  Drelo\KeyException -9 key record fails the validity rule (key invalid)
  mode 0 ok
short:
  Drelo\KeyException -9 key record fails the validity rule (key invalid)
  Drelo\KeyException -9 key record fails the validity rule (key invalid)
  Drelo\KeyException -9 key record fails the validity rule (key invalid)
  mode 0 ok
{"key_id":"ABC","key_size":38,"id":"ZEM","version":3,"market_id":"XYZ","creation_time":1700000005}
NULL
