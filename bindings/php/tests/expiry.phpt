--TEST--
Token lifetime: EXP and the integrity tag appended by drelo_encode($expiresIn), checked by drelo_decode and drelo_decode_params (expired when now > EXP + leeway; $maxLifetime)
--EXTENSIONS--
drelocrypt
--FILE--
<?php
require __DIR__ . '/drelo_test.inc';
$keys = sample_keys();
const NOW = 1700000000;
const EXP = NOW + 600;

// Both decoders give one answer: the query string or what they throw.
function both(string $token, string $keys, array $options): string
{
    parse_str($token, $get);
    $answers = [];
    foreach ([fn() => drelo_decode($token, $keys, ALL_MODES, ...$options),
              fn() => drelo_decode_params($get, $keys, ALL_MODES, ...$options)] as $call) {
        try {
            $r = $call();
            $answers[] = 'opens ' . $r['integrity'] . ' ' . ($r['expires_at'] ?? '-');
        } catch (Drelo\ExpiredTokenException $e) {
            $answers[] = get_class($e) . ' ' . $e->getMessage() . ' at ' . $e->getExpiredAt()
                . ($e instanceof Drelo\InvalidTokenException ? ' (invalid token)' : '');
        } catch (Throwable $e) {
            $answers[] = thrown(fn() => throw $e);
        }
    }
    return $answers[0] === $answers[1] ? $answers[0] : 'DIFFER: ' . implode(' / ', $answers);
}

foreach ([1, 0] as $mode) {
    $token = drelo_encode(QUERY, $mode, $keys, 600, NOW);
    echo "mode $mode: ", drelo_decode($token, $keys, [$mode], now: NOW)['query'], "\n";
    foreach ([[EXP - 1, 0], [EXP, 0], [EXP + 1, 0], [EXP + 1, 1], [EXP + 30, 30], [EXP + 31, 30], [PHP_INT_MAX, 0]] as [$now, $leeway]) {
        echo '  now EXP', sprintf('%+d', $now - EXP), ", leeway $leeway: ", both($token, $keys, ['now' => $now, 'leeway' => $leeway]), "\n";
    }
    foreach ([[600, 0], [599, 0], [599, 1]] as [$max, $leeway]) {
        echo "  maxLifetime $max, leeway $leeway: ", both($token, $keys, ['now' => NOW, 'leeway' => $leeway, 'maxLifetime' => $max]), "\n";
    }
}

echo "\nrequired:\n";
foreach (['untagged' => MODE1_TOKEN, 'tagged without EXP' => drelo_encode(QUERY, 1, $keys, integrity: true)] as $name => $token) {
    echo "$name: ", both($token, $keys, ['now' => NOW]), ' / ', both($token, $keys, ['now' => NOW, 'requireExpiry' => true]), "\n";
}
echo 'integrity required of an untagged token: ', both(MODE1_TOKEN, $keys, ['requireIntegrity' => true]), "\n";

echo "\nEXP is exactly 10 digits:\n";
foreach (['170000060', '17000006000', '1700000600000', '00000000001700000600', '0170000060', '18446744073709552216'] as $exp) {
    echo "$exp: ", both(drelo_encode(QUERY . "&EXP=$exp", 1, $keys), $keys, ['now' => NOW]), "\n";
}

echo "\nthe clock:\n";
echo drelo_decode(drelo_encode(QUERY, 1, $keys, 60), $keys)['mode'], "\n";
echo thrown(fn() => drelo_decode(drelo_encode(QUERY, 1, $keys, 0, time() - 5), $keys)), "\n";
?>
--EXPECT--
mode 1: PID=ABC1234&N=12&EXP=1700000600
  now EXP-1, leeway 0: opens verified 1700000600
  now EXP+0, leeway 0: opens verified 1700000600
  now EXP+1, leeway 0: Drelo\ExpiredTokenException token expired at 1700000600 (invalid token)
  now EXP+1, leeway 1: opens verified 1700000600
  now EXP+30, leeway 30: opens verified 1700000600
  now EXP+31, leeway 30: Drelo\ExpiredTokenException token expired at 1700000600 (invalid token)
  now EXP+9223372035154775207, leeway 0: Drelo\ExpiredTokenException token expired at 1700000600 (invalid token)
  maxLifetime 600, leeway 0: opens verified 1700000600
  maxLifetime 599, leeway 0: Drelo\InvalidTokenException 0 invalid token (lifetime too long)
  maxLifetime 599, leeway 1: opens verified 1700000600
mode 0: PID=ABC1234&N=12&EXP=1700000600
  now EXP-1, leeway 0: opens verified 1700000600
  now EXP+0, leeway 0: opens verified 1700000600
  now EXP+1, leeway 0: Drelo\ExpiredTokenException token expired at 1700000600 (invalid token)
  now EXP+1, leeway 1: opens verified 1700000600
  now EXP+30, leeway 30: opens verified 1700000600
  now EXP+31, leeway 30: Drelo\ExpiredTokenException token expired at 1700000600 (invalid token)
  now EXP+9223372035154775207, leeway 0: Drelo\ExpiredTokenException token expired at 1700000600 (invalid token)
  maxLifetime 600, leeway 0: opens verified 1700000600
  maxLifetime 599, leeway 0: Drelo\InvalidTokenException 0 invalid token (lifetime too long)
  maxLifetime 599, leeway 1: opens verified 1700000600

required:
untagged: opens none - / Drelo\InvalidTokenException 0 invalid token (tag missing)
tagged without EXP: opens verified - / Drelo\InvalidTokenException 0 invalid token (exp missing)
integrity required of an untagged token: Drelo\InvalidTokenException 0 invalid token (tag missing)

EXP is exactly 10 digits:
170000060: Drelo\InvalidTokenException 0 invalid token (exp malformed)
17000006000: Drelo\InvalidTokenException 0 invalid token (exp malformed)
1700000600000: Drelo\InvalidTokenException 0 invalid token (exp malformed)
00000000001700000600: Drelo\InvalidTokenException 0 invalid token (exp malformed)
0170000060: Drelo\InvalidTokenException 0 invalid token (exp malformed)
18446744073709552216: Drelo\InvalidTokenException 0 invalid token (exp malformed)

the clock:
1
Drelo\ExpiredTokenException 0 token expired (expired)
