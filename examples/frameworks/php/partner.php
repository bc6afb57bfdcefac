<?php
// The partner: opens the token from $_GET (parameters PHP has already
// unescaped) with drelo_decode_params and shows the order.
require __DIR__ . '/site.php';

try {
    $decoded = drelo_decode_params($_GET, PARTNER_KEY_DIRS, [1], requireExpiry: true,
        requireIntegrity: true, now: partner_now());
} catch (Drelo\ExpiredTokenException $e) {
    log_refusal($e);
    page(410, 'Partner: expired link', '<h1>Partner: expired link</h1>
<p class="error" id="expired">This link expired at ' . h(utc_text($e->getExpiredAt())) . '. Please go back to the shop for a new one.</p>');
    exit;
} catch (Drelo\InvalidTokenException | Drelo\KeyException $e) {
    // Tampered, forged, no lifetime, a partner id without a key: one page for
    // all; the log says which.
    log_refusal($e);
    page(400, 'Partner', '<h1>Partner</h1>
<p class="error" id="refused">This link cannot be used. Please go back to the shop and try again.</p>');
    exit;
}

$query = $decoded['query'];
$rows = '';
$validUntil = '';
foreach (explode('&', $query) as $part) {
    [$name, $value] = array_pad(explode('=', $part, 2), 2, '');
    if ($name === 'EXP') {
        $validUntil = utc_text((int) $value);
    } else {
        $rows .= '<tr><th>' . h($name) . '</th><td>' . h($value) . "</td></tr>\n";
    }
}
$validUntil = h($validUntil);
$queryText = h($query);
page(200, 'Partner', <<<HTML
    <h1>Partner: order received</h1>
    <table id="order">
    $rows</table>
    <p>Link valid until <span id="valid-until">$validUntil</span>.</p>
    <p>The query string as the shop made it (EXP: the end of the link's lifetime, in Unix seconds):</p>
    <pre id="query">$queryText</pre>
    HTML);
