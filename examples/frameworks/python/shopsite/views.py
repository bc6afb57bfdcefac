"""The shop's page links to the partner with an order in a mode 1 token
valid for 10 minutes; the partner opens it from ``request.GET`` (a
``QueryDict`` Django has already unescaped) with ``decode_params``."""
import logging

import drelocrypt
from django.conf import settings
from django.core.exceptions import TooManyFieldsSent
from django.shortcuts import render
from django.urls import reverse
from django.views.decorators.http import require_GET

from shop_order import LINK_LIFETIME, ORDER, order_context, refusal_log_line, utc_text

# The partner's log (settings.LOGGING: the server's standard error).
log = logging.getLogger(__name__)


@require_GET
def shop(request):
    token = drelocrypt.encode(ORDER["query"], mode=1, key_dir=settings.SHOP_KEY_DIR, expires_in=LINK_LIFETIME)
    link = f"{reverse('partner_order')}?{token}"
    return render(request, "shop.html", {"order": ORDER, "link": link})


@require_GET
def partner_order(request):
    try:
        params = request.GET
    except TooManyFieldsSent as err:
        # More parameters than DATA_UPLOAD_MAX_NUMBER_FIELDS (1,000): Django
        # parses none of them; the link gets the refusal page like any other.
        log.warning("partner: link refused: %s", err)
        return render(request, "refused.html", status=400)
    try:
        query, _mode = drelocrypt.decode_params(
            params,
            key_dir=settings.PARTNER_KEY_DIRS,
            modes={1},
            require_expiry=True,
            require_integrity=True,  # implied by require_expiry; said so that it stays
            now=settings.PARTNER_NOW,
        )
    except drelocrypt.TokenExpired as err:
        log.warning(refusal_log_line(err))
        return render(request, "expired.html", {"expired_at": utc_text(err.expired_at)}, status=410)
    except (drelocrypt.InvalidToken, drelocrypt.KeyFileError) as err:
        # Tampered, forged, no lifetime, a partner id without a key: one page
        # for all; the log says which.
        log.warning(refusal_log_line(err))
        return render(request, "refused.html", status=400)
    return render(request, "order.html", order_context(query))
