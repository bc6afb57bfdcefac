"""The shop and the partner of the Flask, Django and PHP examples, each
through its test client and under a real server (see conftest.py): the
shop's link opens at the partner from the framework's parsed parameters,
parameters added on the way do not stop it, a link made under the previous
key opens, every bad token gets the one refusal page while the partner's
log says why, a link with more parameters than the framework takes gets one
of the example's own pages, and a link past its lifetime (the partner's
clock moved on) gets the expired-link page."""
import html
import re
import time

import drelocrypt
import pytest

from shop_order import LINK_LIFETIME, ORDER, PARTNER_KEY_DIRS, SHOP_KEY_DIR, utc_text

CURRENT_KEYS, PREVIOUS_KEYS = PARTNER_KEY_DIRS


def element(page, element_id):
    match = re.search(rf'id="{element_id}"[^>]*>(.*?)</', page, re.S)
    assert match, f"no #{element_id} in:\n{page}"
    return html.unescape(match.group(1))


def shop_link(site):
    status, page = site.get("/")
    assert status == 200, page
    link = html.unescape(re.search(r'id="link" href="([^"]*)"', page).group(1))
    assert link.startswith(site.link_prefix), link
    return link


def opened_expiry(site, target):
    """Opens target at the partner; checks the order shown and returns its
    EXP (the token's end, Unix seconds)."""
    status, page = site.get(target)
    assert status == 200, page
    query = element(page, "query")
    head, _, exp = query.rpartition("&EXP=")
    assert head == ORDER["query"]
    assert element(page, "valid-until") == utc_text(exp)
    shown = re.findall(r"<tr><th>(.*?)</th><td>(.*?)</td></tr>", page)
    expected = [part.split("=", 1) for part in ORDER["query"].split("&")]
    assert [[html.unescape(n), html.unescape(v)] for n, v in shown] == expected
    return int(exp)


def test_the_shops_link_opens_for_ten_minutes(site):
    start = int(time.time())
    exp = opened_expiry(site, shop_link(site))
    assert start + LINK_LIFETIME <= exp <= time.time() + LINK_LIFETIME


def test_parameters_added_on_the_way_do_not_stop_the_token(site):
    opened_expiry(site, shop_link(site) + "&utm_source=newsletter&utm_medium=e%20mail")


def test_a_link_made_under_the_previous_key_opens(site):
    token = drelocrypt.encode(ORDER["query"], mode=1, key_dir=PREVIOUS_KEYS, expires_in=LINK_LIFETIME)
    with pytest.raises(drelocrypt.InvalidToken):
        drelocrypt.decode(token, key_dir=CURRENT_KEYS)
    opened_expiry(site, site.link_prefix + token)


def bad_tokens(token):
    """Tokens that must not open, made from a good one."""
    data_at = token.index("DATA=") + len("DATA=")

    def swap(i, text=token):
        return text[:i] + ("B" if text[i] == "A" else "A") + text[i + 1 :]

    return {
        "padding": swap(len(token) - 3),
        "checksum": swap(data_at + 2),
        "pid": token.replace("PID=ABC1234", "PID=ABC9999"),
        "forged mode 0": drelocrypt.encode(ORDER["query"], mode=0),
        "unknown partner": drelocrypt.encode("PID=QQQ1&N=1", mode=0).replace("CRYPTO=0", "CRYPTO=1"),
        "no lifetime": drelocrypt.encode(ORDER["query"], mode=1, key_dir=SHOP_KEY_DIR),
        "'+' for an escape": re.sub("%2B|%2F", "+", token),
        "NUL byte": token.replace("DATA=", "DATA=%00"),
        # PHP makes an array of a bracketed name's values.
        "bracketed name": token.replace("DATA=", "DATA[]="),
        "no DATA": token[: data_at - len("&DATA=")],
        "empty": "",
    }


REFUSAL_LINE = re.compile(
    r"partner: token refused: (invalid token|key file missing or unreadable) \(([a-z0-9 ]+), code (-?\d+)\)$")


def new_partner_lines(site, before):
    """The partner's log lines written since the log was before."""
    text = site.log_text()
    assert text.startswith(before)
    return [line for line in text[len(before) :].splitlines() if "partner: " in line]


def test_every_bad_token_gets_the_one_refusal_page(site):
    token = shop_link(site)[len(site.link_prefix) :]
    pages = set()
    reasons = set()
    for name, bad in bad_tokens(token).items():
        assert bad != token, name
        before = site.log_text()
        status, page = site.get(site.link_prefix + bad)
        assert status == 400, f"{name}: {page}"
        pages.add(page)
        # The operator's log says why, in one line; the page does not.
        lines = new_partner_lines(site, before)
        assert len(lines) == 1, f"{name}: {lines}"
        match = REFUSAL_LINE.search(lines[0])
        assert match, f"{name}: {lines[0]}"
        reasons.add(match.group(2))
    assert len(pages) == 1
    page = pages.pop()
    assert "This link cannot be used." in element(page, "refused")
    assert "UER_" not in page and "code" not in page
    for reason in reasons:
        assert reason not in element(page, "refused")
    assert {"padding", "checksum", "key missing", "format", "mode not accepted",
            "tag missing"} <= reasons, reasons


def refusal_page(site):
    status, page = site.get(site.link_prefix + drelocrypt.encode(ORDER["query"], mode=0))
    assert status == 400, page
    return page


# What each framework does with more than 1,000 parameters: Werkzeug parses
# them all; PHP keeps the first 1,000 (max_input_vars, with a warning for
# the log); Django parses none (DATA_UPLOAD_MAX_NUMBER_FIELDS).  Whether the
# token comes first or last, the page is the order or the one refusal page.
OPENS_AMONG_MANY = {"flask": (True, True), "php": (True, False), "django": (False, False)}


def test_more_parameters_than_the_framework_takes_get_one_of_the_examples_pages(site):
    link = shop_link(site)
    token = link[len(site.link_prefix) :]
    many = "&".join(f"utm{i}=x" for i in range(1001))
    refused = refusal_page(site)
    targets = (link + "&" + many, site.link_prefix + many + "&" + token)
    for target, opens in zip(targets, OPENS_AMONG_MANY[site.framework]):
        where = "token first" if target.startswith(link) else "token last"
        if opens:
            opened_expiry(site, target)
        else:
            assert site.get(target) == (400, refused), where


def test_a_link_past_its_lifetime_gets_the_expired_link_page(site, stack):
    link = shop_link(site)
    exp = opened_expiry(site, link)
    assert opened_expiry(site.with_clock(exp - 1, stack), link) == exp
    later = site.with_clock(exp + 1, stack)
    before = later.log_text()
    status, page = later.get(link)
    assert status == 410, page
    assert [line[line.index("partner: ") :] for line in new_partner_lines(later, before)] == [
        f"partner: token expired at {utc_text(exp)} (expired, code 0)"
    ]
    assert element(page, "expired") == (
        f"This link expired at {utc_text(exp)}. Please go back to the shop for a new one."
    )
