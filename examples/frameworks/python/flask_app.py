"""A shop and a partner in one Flask application.

The shop's page links to the partner with an order in a mode 1 token valid
for 10 minutes; the partner opens it from ``request.args`` (parameters
Werkzeug has already unescaped) with ``decode_params``, trying its current
key first and its previous one after (key rotation).

    python3 -m flask --app flask_app run --host 127.0.0.1 --port 5000

``PARTNER_NOW=<Unix seconds>`` in the environment (or in the app's config)
sets the partner's clock, to see a link expire without waiting ten minutes.
"""
import os

import drelocrypt
from flask import Flask, render_template, request, url_for

from shop_order import LINK_LIFETIME, ORDER, PARTNER_KEY_DIRS, SHOP_KEY_DIR, order_context, refusal_log_line, utc_text


def create_app(config=None):
    app = Flask(__name__)
    app.config.update(
        SHOP_KEY_DIR=SHOP_KEY_DIR,
        PARTNER_KEY_DIRS=PARTNER_KEY_DIRS,
        PARTNER_NOW=int(os.environ["PARTNER_NOW"]) if os.environ.get("PARTNER_NOW") else None,
    )
    app.config.update(config or {})

    @app.get("/")
    def shop():
        token = drelocrypt.encode(ORDER["query"], mode=1, key_dir=app.config["SHOP_KEY_DIR"], expires_in=LINK_LIFETIME)
        link = f"{url_for('partner_order')}?{token}"
        return render_template("shop.html", order=ORDER, link=link)

    @app.get("/partner/order")
    def partner_order():
        try:
            query, _mode = drelocrypt.decode_params(
                request.args,
                key_dir=app.config["PARTNER_KEY_DIRS"],
                modes={1},
                require_expiry=True,
                require_integrity=True,  # implied by require_expiry; said so that it stays
                now=app.config["PARTNER_NOW"],
            )
        except drelocrypt.TokenExpired as err:
            app.logger.warning(refusal_log_line(err))
            return render_template("expired.html", expired_at=utc_text(err.expired_at)), 410
        except (drelocrypt.InvalidToken, drelocrypt.KeyFileError) as err:
            # Tampered, forged, no lifetime, a partner id without a key: one
            # page for all; the log (the server's standard error) says which.
            app.logger.warning(refusal_log_line(err))
            return render_template("refused.html"), 400
        return render_template("order.html", **order_context(query))

    return app


app = create_app()
