<?php
// The shop: its page links to the partner with the order in a mode 1
// token valid for 10 minutes.
require __DIR__ . '/site.php';

$token = drelo_encode(ORDER['query'], 1, SHOP_KEY_DIR, expiresIn: LINK_LIFETIME);
$link = "/partner.php?$token";
page(200, 'Shop', '<h1>Shop</h1>
<p>Order ' . h(ORDER['id']) . ': ' . h(ORDER['title']) . '. The partner link is valid for 10 minutes.</p>
<p><a id="link" href="' . h($link) . '">Open the order at the partner</a></p>');
