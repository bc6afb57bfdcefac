<?php
// What the shop's and the partner's pages share: the order, the key
// directories, the partner's clock, the log and the page layout.

// No message of PHP's goes into a page, even where the server runs without
// the example's settings (../php-server.ini, which also covers the
// messages PHP writes before this script runs): they go to the log.
ini_set('display_errors', '0');
ini_set('log_errors', '1');

const LINK_LIFETIME = 10 * 60; // seconds
const ORDER = [
    'id' => '1001',
    'title' => 'Blue T-shirt',
    'query' => 'PID=ABC1234&ORDER=1001&ITEM=Blue T-shirt, size M&NOTE=1+1 free, 50% off/today&CITY=Köln',
];

$examples = dirname(__DIR__, 2);
// The shop makes its tokens with its current key; the partner tries its
// current key, then the previous one (key rotation).
define('SHOP_KEY_DIR', "$examples/keys");
define('PARTNER_KEY_DIRS', ["$examples/keys", "$examples/handoff/keys/previous"]);

// The partner's clock in Unix seconds (null: the system clock); set
// PARTNER_NOW to see a link expire without waiting ten minutes.
function partner_now(): ?int
{
    $now = getenv('PARTNER_NOW');
    return $now === false || $now === '' ? null : (int) $now;
}

// Tells the operator why a token was refused (the server's log: error_log
// writes to php -S's standard error); the visitor's page never says it.
function log_refusal(Drelo\Exception $e): void
{
    $what = $e instanceof Drelo\ExpiredTokenException
        ? 'token expired at ' . utc_text($e->getExpiredAt())
        : 'token refused: ' . $e->getMessage();
    error_log(sprintf('partner: %s (%s, code %d)', $what, $e->getReason(), $e->getCode()));
}

function h(string $text): string
{
    return htmlspecialchars($text, ENT_QUOTES | ENT_SUBSTITUTE, 'UTF-8');
}

function utc_text(int $unixSeconds): string
{
    return gmdate('Y-m-d H:i:s \U\T\C', $unixSeconds);
}

function page(int $status, string $title, string $body): void
{
    http_response_code($status);
    header('Content-Type: text/html; charset=utf-8');
    echo <<<HTML
    <!DOCTYPE html>
    <html lang="en">
    <head>
    <meta charset="utf-8">
    <title>{$title}</title>
    <style>body { font-family: sans-serif; margin: 2em; max-width: 48em; } th, td { border: 1px solid #ccc; padding: .3em .6em; text-align: left; } table { border-collapse: collapse; } .error { color: #a00; }</style>
    </head>
    <body>
    {$body}
    </body>
    </html>

    HTML;
}
