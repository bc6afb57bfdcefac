--TEST--
Token lifetime: EXP appended by drelo_encode($expiresIn), checked by drelo_decode and drelo_decode_params (expired when now > EXP + leeway)
--EXTENSIONS--
drelocrypt
--FILE--
<?php
require __DIR__ . '/drelo_test.inc';
$keys = sample_keys();
const NOW = 1700000000;
const EXP = NOW + 600;

$token = drelo_encode(QUERY, 1, $keys, 600, NOW);
echo drelo_decode($token, $keys, null, false, 0, NOW)['query'], "\n";
parse_str($token, $get);

// Both decoders give one answer: the query string or what they throw.
function both(string $token, array $get, string $keys, bool $require, int $leeway, int $now): string
{
    $answers = [];
    foreach ([fn() => drelo_decode($token, $keys, null, $require, $leeway, $now),
              fn() => drelo_decode_params($get, $keys, null, $require, $leeway, $now)] as $call) {
        try {
            $answers[] = 'opens';
            $call();
        } catch (Drelo\ExpiredTokenException $e) {
            $answers[count($answers) - 1] = get_class($e) . ' ' . $e->getCode() . ' ' . $e->getMessage()
                . ' at ' . $e->getExpiredAt() . ($e instanceof Drelo\InvalidTokenException ? ' (invalid token)' : '');
        } catch (Throwable $e) {
            $answers[count($answers) - 1] = get_class($e) . ' ' . $e->getCode() . ' ' . $e->getMessage();
        }
    }
    return $answers[0] === $answers[1] ? $answers[0] : 'DIFFER: ' . implode(' / ', $answers);
}

echo "\nbefore, at and after EXP:\n";
foreach ([[EXP - 1, 0], [EXP, 0], [EXP + 1, 0], [EXP + 1, 1], [EXP + 30, 30], [EXP + 31, 30], [PHP_INT_MAX, 0]] as [$now, $leeway]) {
    echo 'now EXP', sprintf('%+d', $now - EXP), ", leeway $leeway: ", both($token, $get, $keys, false, $leeway, $now), "\n";
}

echo "\nwithout EXP:\n";
parse_str(MODE1_TOKEN, $plain);
echo 'optional: ', both(MODE1_TOKEN, $plain, $keys, false, 0, NOW), "\n";
echo 'required: ', both(MODE1_TOKEN, $plain, $keys, true, 0, NOW), "\n";

echo "\nmalformed EXP:\n";
foreach (['', '12a', '-5', ' 5', '1e9', '253402300800', '99999999999999999999', '1&EXP=2'] as $exp) {
    $bad = drelo_encode(QUERY . "&EXP=$exp", 1, $keys);
    parse_str($bad, $badGet);
    echo "'$exp': ", both($bad, $badGet, $keys, false, 0, NOW), "\n";
}

echo "\nthe clock:\n";
echo drelo_decode(drelo_encode(QUERY, 1, $keys, 60), $keys)['mode'], "\n";
echo thrown(fn() => drelo_decode(drelo_encode(QUERY, 1, $keys, 0, time() - 5), $keys)), "\n";

echo "\na mode 0 token carrying EXP is held to it too:\n";
$mode0 = drelo_encode(QUERY . '&EXP=5', 0);
echo drelo_decode($mode0, null, null, false, 0, 5)['query'], "\n";
echo thrown(fn() => drelo_decode($mode0, null, null, false, 0, 6)), "\n";
?>
--EXPECT--
PID=ABC1234&N=12&EXP=1700000600

before, at and after EXP:
now EXP-1, leeway 0: opens
now EXP+0, leeway 0: opens
now EXP+1, leeway 0: Drelo\ExpiredTokenException -7 token expired at 1700000600 (invalid token)
now EXP+1, leeway 1: opens
now EXP+30, leeway 30: opens
now EXP+31, leeway 30: Drelo\ExpiredTokenException -7 token expired at 1700000600 (invalid token)
now EXP+9223372035154775207, leeway 0: Drelo\ExpiredTokenException -7 token expired at 1700000600 (invalid token)

without EXP:
optional: opens
required: Drelo\InvalidTokenException -7 invalid token

malformed EXP:
'': Drelo\InvalidTokenException -7 invalid token
'12a': Drelo\InvalidTokenException -7 invalid token
'-5': Drelo\InvalidTokenException -7 invalid token
' 5': Drelo\InvalidTokenException -7 invalid token
'1e9': Drelo\InvalidTokenException -7 invalid token
'253402300800': Drelo\InvalidTokenException -7 invalid token
'99999999999999999999': Drelo\InvalidTokenException -7 invalid token
'1&EXP=2': Drelo\InvalidTokenException -7 invalid token

the clock:
1
Drelo\ExpiredTokenException -7 token expired

a mode 0 token carrying EXP is held to it too:
PID=ABC1234&N=12&EXP=5
Drelo\ExpiredTokenException -7 token expired
