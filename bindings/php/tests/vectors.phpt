--TEST--
The shared conformance vectors (tests/vectors/tokens.json): every encode, decode and parsed-parameter case, outcomes mapped to the result keys and exception classes
--EXTENSIONS--
drelocrypt
--FILE--
<?php
require __DIR__ . '/drelo_test.inc';
$dir = repo_dir() . '/tests/vectors';
$vectors = json_decode(file_get_contents("$dir/tokens.json"), true, 512, JSON_THROW_ON_ERROR);
if ($vectors['format'] !== 1) {
    exit("a format of tokens.json this reader does not know\n");
}
$path = fn(?string $name) => $name === null ? null : "$dir/$name";
$classes = [
    'invalid token' => Drelo\InvalidTokenException::class,
    'expired' => Drelo\ExpiredTokenException::class,
    'key' => Drelo\KeyException::class,
    'argument' => ValueError::class,
];

// The decode options of a case as named arguments.
function decode_options(array $in, callable $path): array
{
    return [
        'keyDir' => isset($in['key_dirs']) ? array_map($path, $in['key_dirs']) : null,
        'modes' => $in['modes'] ?? null,
        'requireExpiry' => $in['require_expiry'] ?? false,
        'leeway' => $in['leeway'] ?? 0,
        'now' => $in['now'] ?? null,
        'requireIntegrity' => $in['require_integrity'] ?? false,
        'maxLifetime' => $in['max_lifetime'] ?? null,
        'keyRing' => $path($in['key_ring'] ?? null),
    ];
}

// '' when the outcome of $call is what $expect says, else what differs.
function outcome(callable $call, array $expect, array $classes): string
{
    try {
        $got = $call();
    } catch (Throwable $e) {
        if (!isset($expect['error'])) {
            return 'threw ' . get_class($e) . ': ' . $e->getMessage();
        }
        $want = $expect['error'];
        $reason = $e instanceof Drelo\Exception ? $e->getReason() : null;
        if (get_class($e) !== $classes[$want['kind']]) {
            return 'threw ' . get_class($e) . " ($reason), not " . $classes[$want['kind']];
        }
        // \ValueError carries the message alone; the others their reason.
        if ($reason !== null && $reason !== $want['reason']) {
            return "reason $reason, not {$want['reason']}";
        }
        $message = ['invalid token' => 'invalid token', 'expired' => 'token expired'][$want['kind']] ?? null;
        if ($message !== null && $e->getMessage() !== $message) {
            return 'message ' . $e->getMessage();
        }
        if (isset($want['expired_at']) && $e->getExpiredAt() !== $want['expired_at']) {
            return 'expired at ' . $e->getExpiredAt();
        }
        return '';
    }
    if (isset($expect['error'])) {
        return 'did not fail';
    }
    if (isset($expect['token'])) {
        return $got === $expect['token'] ? '' : "token $got";
    }
    $want = ['query' => $expect['query'], 'mode' => $expect['mode'], 'expires_at' => $expect['expires_at'],
             'integrity' => $expect['integrity'], 'key_index' => $expect['key_index'], 'key_stage' => $expect['key_stage']];
    return $got === $want ? '' : 'result ' . json_encode($got);
}

$calls = [
    'encode' => fn(array $in) => fn() => drelo_encode($in['query'], $in['mode'] ?? 1, $path($in['key_dir'] ?? null),
        $in['lifetime'] ?? null, $in['now'] ?? null, $in['integrity'] ?? false, $path($in['key_ring'] ?? null)),
    'decode' => fn(array $in) => fn() => drelo_decode($in['token'], ...decode_options($in, $path)),
    // The pairs as a list: $_GET cannot hold a name twice.
    'params' => fn(array $in) => fn() => drelo_decode_params_list($in['params'], decode_options($in, $path)),
];

// drelo_decode_params takes the array parse_str makes, which holds a name
// once; a list of pairs with a name twice reaches PHP only as the query
// string it came from, and is opened as such (drelo_decode).
$as_query_string = 0;
function drelo_decode_params_list(array $pairs, array $options): array
{
    global $as_query_string;
    $names = array_column($pairs, 0);
    if (count($names) === count(array_unique($names))) {
        return drelo_decode_params(array_column($pairs, 1, 0), ...$options);
    }
    $as_query_string++;
    $token = implode('&', array_map(fn($p) => rawurlencode($p[0]) . '=' . rawurlencode($p[1]), $pairs));
    return drelo_decode($token, ...$options);
}

foreach ($calls as $section => $make) {
    $differ = 0;
    foreach ($vectors[$section] as $case) {
        $what = outcome($make($case['input']), $case['expect'], $classes);
        if ($what !== '') {
            echo "$section '{$case['name']}': $what\n";
            $differ++;
        }
    }
    echo "$section: ", count($vectors[$section]), " cases, $differ differ\n";
}
echo "$as_query_string parameter lists with a name twice opened as query strings\n";
?>
--EXPECTF--
encode: %d cases, 0 differ
decode: %d cases, 0 differ
params: %d cases, 0 differ
%d parameter lists with a name twice opened as query strings
