"""The Flask, Django and PHP examples as sites the tests talk to: each
framework's own test client, and each example under a real server on
127.0.0.1 (Flask's and Django's development servers, ``php -S``) reached
with urllib.  Every site can be asked for a copy whose partner clock is set
(``with_clock``), the way the examples read it: the app's config, a Django
setting, or ``PARTNER_NOW`` in a server's environment; and each keeps the
partner's log (``log_text``): the records of the partner's logger for a
test client, the server's standard output and error for a server.

PHP needs the drelocrypt extension: its path is in DRELO_PHP_EXTENSION."""
import contextlib
import logging
import os
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request
from pathlib import Path

import pytest

FRAMEWORKS = Path(__file__).resolve().parent.parent
PYTHON_EXAMPLES = FRAMEWORKS / "python"
PHP_EXAMPLE = FRAMEWORKS / "php"
PHP_SETTINGS = FRAMEWORKS / "php-server.ini"
SERVER_START_SECONDS = 30
sys.path.insert(0, str(PYTHON_EXAMPLES))


class LogRecords(logging.Handler):
    """The messages a logger emits, kept in order."""

    def __init__(self, logger):
        super().__init__(logging.DEBUG)
        self.lines = []
        logger.addHandler(self)

    def emit(self, record):
        self.lines.append(record.getMessage())

    def text(self):
        return "".join(line + "\n" for line in self.lines)


class FlaskClientSite:
    """The Flask app through Flask's test client."""

    framework = "flask"
    link_prefix = "/partner/order?"

    def __init__(self, now=None):
        import flask_app

        app = flask_app.create_app({"PARTNER_NOW": now, "TESTING": True})
        self.log = LogRecords(app.logger)
        self.client = app.test_client()

    def log_text(self):
        return self.log.text()

    def get(self, target):
        response = self.client.get(target)
        return response.status_code, response.get_data(as_text=True)

    def with_clock(self, now, stack):
        return FlaskClientSite(now)


class DjangoClientSite:
    """The Django site through Django's test Client."""

    framework = "django"
    link_prefix = "/partner/order?"
    log = None  # one for the process: the views' logger is the module's

    def __init__(self, now=None):
        from django.test import Client

        self.now = now
        self.client = Client()
        if DjangoClientSite.log is None:
            DjangoClientSite.log = LogRecords(logging.getLogger("shopsite.views"))

    def log_text(self):
        return self.log.text()

    def get(self, target):
        from django.test import override_settings

        with override_settings(PARTNER_NOW=self.now):
            response = self.client.get(target)
        return response.status_code, response.content.decode("utf-8")

    def with_clock(self, now, stack):
        return DjangoClientSite(now)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def http_get(url, timeout=10):
    """Status and page of a GET; error statuses are answers too."""
    try:
        with urllib.request.urlopen(url, timeout=timeout) as response:
            return response.status, response.read().decode("utf-8")
    except urllib.error.HTTPError as err:
        with err:
            return err.code, err.read().decode("utf-8")


class ServerSite:
    """One example under a real server process on 127.0.0.1, stopped when
    the test's exit stack closes."""

    def __init__(self, kind, stack, now=None):
        self.kind = kind
        self.framework = kind
        self.port = free_port()
        self.base = f"http://127.0.0.1:{self.port}"
        command, cwd = self.command()
        env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")
        env.pop("PARTNER_NOW", None)
        if now is not None:
            env["PARTNER_NOW"] = str(now)
        self.log = log = stack.enter_context(tempfile.TemporaryFile(mode="w+"))
        process = subprocess.Popen(command, cwd=cwd, env=env, stdout=log, stderr=subprocess.STDOUT)
        stack.callback(self.stop, process)
        self.wait_until_up(process, log)
        self.link_prefix = "/partner.php?" if kind == "php" else "/partner/order?"

    def command(self):
        host_port = f"127.0.0.1:{self.port}"
        if self.kind == "flask":
            return [sys.executable, "-m", "flask", "--app", "flask_app", "run", "--host", "127.0.0.1",
                    "--port", str(self.port)], PYTHON_EXAMPLES
        if self.kind == "django":
            return [sys.executable, "manage.py", "runserver", host_port, "--noreload"], PYTHON_EXAMPLES
        extension = os.environ.get("DRELO_PHP_EXTENSION")
        if not extension:
            raise RuntimeError("DRELO_PHP_EXTENSION must name the built drelocrypt.so")
        # -n: no php.ini, so that no installed drelocrypt is loaded beside the
        # one built here; -c: the example's own settings, as its README runs it.
        return ["php", "-n", "-c", str(PHP_SETTINGS), "-d", f"extension={extension}", "-S", host_port,
                "-t", str(PHP_EXAMPLE)], PHP_EXAMPLE

    def wait_until_up(self, process, log):
        deadline = time.monotonic() + SERVER_START_SECONDS
        while time.monotonic() < deadline:
            if process.poll() is not None:
                break
            try:
                status, _ = http_get(self.base + "/", timeout=2)
                if status == 200:
                    return
            except OSError:
                pass
            time.sleep(0.1)
        log.seek(0)
        raise RuntimeError(f"{self.kind} server did not come up on {self.base}:\n{log.read()}")

    @staticmethod
    def stop(process):
        process.terminate()
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()

    def get(self, target):
        return http_get(self.base + target)

    def log_text(self):
        """The server's output so far (written before it answers), read
        without moving the file's offset, which the server writes at."""
        fd = self.log.fileno()
        return os.pread(fd, os.fstat(fd).st_size, 0).decode("utf-8", "replace")

    def with_clock(self, now, stack):
        return ServerSite(self.kind, stack, now)


@pytest.fixture(scope="session")
def django_ready():
    os.environ.setdefault("DJANGO_SETTINGS_MODULE", "shopsite.settings")
    import django
    from django.test.utils import setup_test_environment, teardown_test_environment

    django.setup()
    setup_test_environment()
    yield
    teardown_test_environment()


@pytest.fixture
def stack():
    with contextlib.ExitStack() as exit_stack:
        yield exit_stack


SITE_KINDS = ["flask client", "django client", "flask server", "django server", "php server"]


@pytest.fixture(scope="module", params=SITE_KINDS)
def site(request):
    """Each example once per module: a test client, or one real server run."""
    kind = request.param
    if kind == "flask client":
        yield FlaskClientSite()
    elif kind == "django client":
        request.getfixturevalue("django_ready")
        yield DjangoClientSite()
    else:
        with contextlib.ExitStack() as server_stack:
            yield ServerSite(kind.split()[0], server_stack)
