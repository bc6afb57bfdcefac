<?php
// The token round trip through the PHP extension (strings in, strings
// out), as an application calls it.  Same arguments and output as
// round_trip.c (the PHP command line runs one thread: its process CPU time
// is the calling thread's).
[, $mode, $keyDir, $queryFile, $batches, $batchMs] = $argv;
$mode = (int)$mode;
$query = file_get_contents($queryFile);

function roundTrip(string $query, int $mode, string $keyDir): bool {
    $token = drelo_encode($query, $mode, $keyDir);
    $opened = drelo_decode($token, $keyDir, [$mode]);  // a receiver names the mode it accepts
    return $opened['mode'] === $mode && $opened['query'] === $query;
}

function cpuNanoseconds(): float {
    $u = getrusage();
    return ($u['ru_utime.tv_sec'] + $u['ru_stime.tv_sec']) * 1e9
        + ($u['ru_utime.tv_usec'] + $u['ru_stime.tv_usec']) * 1e3;
}

for ($i = 0; $i < 2000; $i++) {
    if (!roundTrip($query, $mode, $keyDir)) {
        fwrite(STDERR, "round trip failed\n");
        exit(1);
    }
}
$budget = (float)$batchMs * 1e6;
for ($b = 0; $b < (int)$batches; $b++) {
    $trips = 0;
    $start = $now = cpuNanoseconds();
    while ($now - $start < $budget) {
        for ($i = 0; $i < 256; $i++) roundTrip($query, $mode, $keyDir);
        $trips += 256;
        $now = cpuNanoseconds();
    }
    $each = ($now - $start) / $trips;
    printf("%.1f %.1f\n", $each, $each);
}
