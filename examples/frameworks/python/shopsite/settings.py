"""Settings of the Django example: a shop and a partner in one site, with no
database, no sessions and no static files.

    python3 manage.py runserver 127.0.0.1:8000
"""
import os
from pathlib import Path

import shop_order

# Example only: a real site reads its secret from its environment.
SECRET_KEY = "example-only-not-secret"
DEBUG = False
ALLOWED_HOSTS = ["127.0.0.1", "localhost"]
ROOT_URLCONF = "shopsite.urls"
INSTALLED_APPS = []
MIDDLEWARE = ["django.middleware.security.SecurityMiddleware", "django.middleware.common.CommonMiddleware"]
DATABASES = {}
USE_TZ = True
TIME_ZONE = "UTC"
TEMPLATES = [
    {
        "BACKEND": "django.template.backends.django.DjangoTemplates",
        "DIRS": [Path(__file__).resolve().parent.parent / "templates"],
    }
]

# The partner's log lines (why a token was refused) on the server's
# standard error.
LOGGING = {
    "version": 1,
    "disable_existing_loggers": False,
    "handlers": {"console": {"class": "logging.StreamHandler"}},
    "loggers": {"shopsite": {"handlers": ["console"], "level": "INFO"}},
}

SHOP_KEY_DIR = shop_order.SHOP_KEY_DIR
PARTNER_KEY_DIRS = shop_order.PARTNER_KEY_DIRS
# The partner's clock in Unix seconds (None: the system clock); set it to
# see a link expire without waiting ten minutes.
PARTNER_NOW = int(os.environ["PARTNER_NOW"]) if os.environ.get("PARTNER_NOW") else None
