"""The shop's page links to the partner with an order in a mode 1 token
valid for 10 minutes; the partner opens it from ``request.GET`` (a
``QueryDict`` Django has already unescaped) with ``decode_params``."""
import drelocrypt
from django.conf import settings
from django.shortcuts import render
from django.urls import reverse
from django.views.decorators.http import require_GET

from shop_order import LINK_LIFETIME, ORDER, order_context, utc_text


@require_GET
def shop(request):
    token = drelocrypt.encode(ORDER["query"], mode=1, key_dir=settings.SHOP_KEY_DIR, expires_in=LINK_LIFETIME)
    link = f"{reverse('partner_order')}?{token}"
    return render(request, "shop.html", {"order": ORDER, "link": link})


@require_GET
def partner_order(request):
    try:
        query, _mode = drelocrypt.decode_params(
            request.GET,
            key_dir=settings.PARTNER_KEY_DIRS,
            modes={1},
            require_expiry=True,
            now=settings.PARTNER_NOW,
        )
    except drelocrypt.TokenExpired as err:
        return render(request, "expired.html", {"expired_at": utc_text(err.expired_at)}, status=410)
    except (drelocrypt.InvalidToken, drelocrypt.KeyFileError):
        # Tampered, forged, no lifetime, a partner id without a key: one page for all.
        return render(request, "refused.html", status=400)
    return render(request, "order.html", order_context(query))
