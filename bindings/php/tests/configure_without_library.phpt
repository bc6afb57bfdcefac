--TEST--
Without the libraries, configure stops with a message that says where they come from (this project's Debian packages, or a cmake --install prefix through PKG_CONFIG_PATH)
--EXTENSIONS--
drelocrypt
--SKIPIF--
<?php
if (!is_file(__DIR__ . '/../config.m4') || shell_exec('command -v phpize') === null) die('skip needs the sources and phpize');
?>
--FILE--
<?php
require __DIR__ . '/drelo_test.inc';
// The sources in a scratch folder, laid out as in the repository (or the
// PECL package, with common/ inside).
$scratch = temp_dir();
$common = is_dir(__DIR__ . '/../common') ? __DIR__ . '/../common' : __DIR__ . '/../../common';
exec('cp -r ' . escapeshellarg(__DIR__ . '/..') . ' ' . escapeshellarg("$scratch/php") . ' && cp -r '
     . escapeshellarg($common) . ' ' . escapeshellarg("$scratch/common"), $out, $status);
$empty = temp_dir();
$run = 'cd ' . escapeshellarg("$scratch/php") . ' && phpize >/dev/null 2>&1 && PKG_CONFIG_PATH= PKG_CONFIG_LIBDIR='
     . escapeshellarg($empty) . ' ./configure 2>&1';
exec($run, $lines, $status);
$message = implode("\n", $lines);
echo 'configure status: ', $status === 0 ? 'success' : 'failure', "\n";
foreach (['the dreloToken library was not found', 'not from Debian', 'libdrelotoken-dev',
          'libdrelocrypt-dev', 'scripts/package-deb.sh', 'cmake --install',
          'PKG_CONFIG_PATH=<prefix>/lib/pkgconfig', '--with-drelocrypt=<prefix>'] as $words) {
    echo $words, ': ', str_contains($message, $words) ? 'said' : 'MISSING', "\n";
}
echo 'apt-get install of a package by name: ', str_contains($message, 'apt-get install libdrelo') ? 'yes' : 'no', "\n";
exec('rm -rf ' . escapeshellarg($scratch) . ' ' . escapeshellarg($empty));
?>
--EXPECT--
configure status: failure
the dreloToken library was not found: said
not from Debian: said
libdrelotoken-dev: said
libdrelocrypt-dev: said
scripts/package-deb.sh: said
cmake --install: said
PKG_CONFIG_PATH=<prefix>/lib/pkgconfig: said
--with-drelocrypt=<prefix>: said
apt-get install of a package by name: no
