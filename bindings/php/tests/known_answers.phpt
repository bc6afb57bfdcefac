--TEST--
Tokens beyond the shared vectors (mode 1 by default, reordered parameters, mode 3 with an enciphered part, the 7-character PID header), versions and key information
--EXTENSIONS--
drelocrypt
--FILE--
<?php
require __DIR__ . '/drelo_test.inc';
$keys = sample_keys();

// The worked examples of every mode are in the shared vectors (vectors.phpt).
var_dump(drelo_encode(QUERY, keyDir: $keys) === MODE1_TOKEN);   // mode 1 by default
var_dump(drelo_decode(MODE0_TOKEN, $keys, [0]));

// Parameters in another order; a CRYPTO parameter wins over the mode.
[$pid, $crypto, $data] = explode('&', MODE1_TOKEN);
var_dump(drelo_decode("$data&$pid&$crypto", $keys)['query'] === QUERY);

// Mode 3: plain, and carrying the DATA part of a mode 1 token.
var_dump($plain = drelo_encode('PID=ABC&NOTE=a b', 3));
var_dump(drelo_decode($plain, $keys, [3])['query']);
$secret = explode('DATA=', drelo_encode('PID=ABC1234&SECRET=42', 1, $keys))[1];
var_dump(drelo_decode(drelo_encode("PID=ABC1234&SHOWN=yes&DATA=$secret", 3, $keys), $keys, [3])['query']);

// The PID is cut to 7 characters in the header, kept whole inside.
$token = drelo_encode('PID=ABC123456&N=1', 1, $keys);
var_dump(substr($token, 0, 26), drelo_decode($token, $keys)['query']);

var_dump(drelo_library_version());
ob_start();
phpinfo(INFO_MODULES);
echo preg_match('/libdrelotoken project version => (\S+)/', ob_get_clean(), $m) ? $m[1] === phpversion('drelocrypt') : 'missing', "\n";
var_dump(drelo_key_info('ABC', $keys));
var_dump(gmdate('Y-m-d H:i:s', drelo_key_info('XYZ', $keys)['creation_time']));
?>
--EXPECT--
bool(true)
array(6) {
  ["query"]=>
  string(16) "PID=ABC1234&N=12"
  ["mode"]=>
  int(0)
  ["expires_at"]=>
  NULL
  ["integrity"]=>
  string(4) "none"
  ["key_index"]=>
  int(0)
  ["key_stage"]=>
  NULL
}
bool(true)
string(25) "CRYPTO=3&PID=ABC&NOTE=a+b"
string(16) "PID=ABC&NOTE=a b"
string(31) "PID=ABC1234&SHOWN=yes&SECRET=42"
string(26) "PID=ABC1234&CRYPTO=1&DATA="
string(17) "PID=ABC123456&N=1"
string(3) "1.1"
1
array(6) {
  ["key_id"]=>
  string(3) "ABC"
  ["key_size"]=>
  int(38)
  ["id"]=>
  string(3) "ZEM"
  ["version"]=>
  int(2)
  ["market_id"]=>
  string(3) "ABC"
  ["creation_time"]=>
  int(1600000000)
}
string(19) "2010-01-01 00:00:00"
