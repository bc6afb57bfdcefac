<?php
// The PHP extension's runner of the cross-implementation matrix: one JSON
// request a line on standard input, one JSON answer a line on standard
// output (tests/cross/README.md).  A null or absent field takes the
// extension's default.

function kind_of(Throwable $e): string
{
    return match (true) {
        $e instanceof Drelo\ExpiredTokenException => 'expired',
        $e instanceof Drelo\InvalidTokenException => 'invalid token',
        $e instanceof Drelo\KeyException => 'key',
        $e instanceof ValueError, $e instanceof TypeError => 'argument',
        default => 'argument',
    };
}

function answer(string $line): array
{
    try {
        $r = json_decode($line, true, 16, JSON_THROW_ON_ERROR);
        switch ($r['op'] ?? null) {
        case 'encode':
            return ['token' => drelo_encode($r['query'], $r['mode'] ?? 1, $r['key_dir'] ?? null,
                $r['lifetime'] ?? null, $r['now'] ?? null, (bool)($r['integrity'] ?? false),
                $r['key_ring'] ?? null)];
        case 'decode':
            $opened = drelo_decode($r['token'], $r['key_dirs'] ?? null, $r['modes'] ?? null,
                (bool)($r['require_expiry'] ?? false), $r['leeway'] ?? 0, $r['now'] ?? null,
                (bool)($r['require_integrity'] ?? false), $r['max_lifetime'] ?? null,
                $r['key_ring'] ?? null);
            return ['query' => $opened['query'], 'mode' => $opened['mode'],
                    'integrity' => $opened['integrity'], 'key_index' => $opened['key_index'],
                    'key_stage' => $opened['key_stage'], 'expires_at' => $opened['expires_at']];
        default:
            return ['error' => 'argument'];
        }
    } catch (Throwable $e) {
        return ['error' => kind_of($e)];
    }
}

while (($line = fgets(STDIN)) !== false) {
    if (trim($line) === '') {
        continue;
    }
    echo json_encode(answer($line), JSON_UNESCAPED_UNICODE | JSON_UNESCAPED_SLASHES | JSON_INVALID_UTF8_SUBSTITUTE), "\n";
    fflush(STDOUT);
}
