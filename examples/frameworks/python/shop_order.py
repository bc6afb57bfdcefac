"""What the Flask and the Django example share: the order the shop hands
over, the link's lifetime, the key directories, the partner's view of a
decoded order (the pages are the templates in ``templates/``) and its log
line for a refused token."""
import datetime
from pathlib import Path

import drelocrypt

EXAMPLES = Path(__file__).resolve().parent.parent.parent
# The shop makes its tokens with its current key; the partner tries its
# current key, then the previous one (key rotation).
SHOP_KEY_DIR = str(EXAMPLES / "keys")
PARTNER_KEY_DIRS = [SHOP_KEY_DIR, str(EXAMPLES / "handoff" / "keys" / "previous")]

LINK_LIFETIME = 10 * 60  # seconds
ORDER = {
    "id": "1001",
    "title": "Blue T-shirt",
    "query": "PID=ABC1234&ORDER=1001&ITEM=Blue T-shirt, size M&NOTE=1+1 free, 50% off/today&CITY=Köln",
}


def utc_text(unix_seconds):
    when = datetime.datetime.fromtimestamp(int(unix_seconds), datetime.timezone.utc)
    return when.strftime("%Y-%m-%d %H:%M:%S UTC")


def refusal_log_line(err):
    """What the operator's log says of a refused token: the library's reason
    and code (the visitor's page never says either)."""
    if isinstance(err, drelocrypt.TokenExpired):
        what = f"token expired at {utc_text(err.expired_at)}"
    else:
        what = f"token refused: {err}"
    return f"partner: {what} ({err.reason}, code {err.code})"


def order_context(query):
    """The order page's values from the decoded query, which is text: its
    parameters are split as such; EXP is shown as the link's end."""
    params = [part.partition("=")[::2] for part in query.split("&")]
    return {
        "rows": [(name, value) for name, value in params if name != "EXP"],
        "valid_until": utc_text(dict(params)["EXP"]),
        "query": query,
    }
