--TEST--
Tokens that must not open: one exception type and one message for every cause
--EXTENSIONS--
drelocrypt
--FILE--
<?php
require __DIR__ . '/drelo_test.inc';
$keys = sample_keys();

function flip_data_char(string $token, int $index): string
{
    [$head, $data] = explode('DATA=', $token);
    $data[$index] = $data[$index] === 'A' ? 'B' : 'A';
    return "{$head}DATA=$data";
}

// Token => the codes the library may give for it.
$bad = [
    'header PID changed' => [str_replace('ABC1234', 'ABC9999', MODE1_TOKEN), [Drelo\UER_BADURL]],
    'no DATA' => ['PID=ABC1234&CRYPTO=1', [Drelo\UER_BADURL]],
    'no CRYPTO' => ['PID=ABC1234&DATA=XSBZ', [Drelo\UER_BADURL]],
    'no PID' => ['CRYPTO=0&DATA=UElE', [Drelo\UER_BADURL]],
    'CRYPTO=9' => [str_replace('CRYPTO=0', 'CRYPTO=9', MODE0_TOKEN), [Drelo\UER_BADURL]],
    'empty' => ['', [Drelo\UER_BADURL]],
    'mode 3 without PID' => ['CRYPTO=3&N=1', [Drelo\UER_BADURL]],
    'Base64 letter changed (mode 0)' => [flip_data_char(MODE0_TOKEN, 3), [Drelo\UER_BADPAD, Drelo\UER_CRC]],
    'Base64 letter changed (mode 1)' => [flip_data_char(MODE1_TOKEN, 30), [Drelo\UER_BADPAD, Drelo\UER_CRC]],
    'DATA cut short' => [substr(MODE1_TOKEN, 0, -4), [Drelo\UER_BADPAD, Drelo\UER_CRC]],
    'escape turned into a blank' => [str_replace('%2F', '+', MODE1_TOKEN), [Drelo\UER_BADPAD, Drelo\UER_CRC]],
    // A token in crypto mode 2 comes from outside like any forgery.
    'mode 2' => [str_replace('CRYPTO=0', 'CRYPTO=2', MODE0_TOKEN), [Drelo\UER_BADPARM]],
];
$messages = [];
$codes = [];
foreach ($bad as $name => [$token, $expected]) {
    try {
        drelo_decode($token, $keys, ALL_MODES);
        echo "$name: opened\n";
    } catch (Drelo\InvalidTokenException $e) {
        if (!in_array($e->getCode(), $expected, true)) {
            echo "$name: code ", $e->getCode(), "\n";
        }
        $messages[$e->getMessage()] = true;
        $codes[$e->getName()] = true;
    }
}
ksort($codes);
echo implode(' ', array_keys($codes)), "\n";
echo implode(' | ', array_keys($messages)), "\n";
?>
--EXPECT--
UER_BADPAD UER_BADPARM UER_BADURL UER_CRC
invalid token
