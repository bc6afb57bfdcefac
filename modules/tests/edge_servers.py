"""Debian's nginx and apache2, and the echo backend, run for the tests.

Each server gets its own configuration in a work folder, listens on
127.0.0.1 alone, and is stopped by stop() (the test runner calls it on
every exit).  Run as root, the servers' workers run as www-data, which
reads the key files through their group, as the README advises; run as
another user, the servers run as that user.
"""

import json
import os
import re
import signal
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
AS_ROOT = os.geteuid() == 0
SERVER_USER = "www-data"


def free_port():
    """A port on 127.0.0.1 that nothing listens on now."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, seconds=10.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError(f"nothing listens on 127.0.0.1:{port} after {seconds} s")


def readable_by_server(path, directory=False):
    """Lets the server's workers read path (and pass through it)."""
    if AS_ROOT:
        import grp
        os.chown(path, 0, grp.getgrnam(SERVER_USER).gr_gid)
        os.chmod(path, 0o750 if directory else 0o640)
    else:
        os.chmod(path, 0o700 if directory else 0o600)


def children(pid):
    """The pids of a process's children (its workers)."""
    found = []
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/children") as f:
                found += [int(p) for p in f.read().split()]
        except OSError:
            pass
    return found


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def stop_server(server, ask_to_stop, seconds):
    """Stops a started server: asks it with ask_to_stop(), waits up to seconds
    for its master process to go, then kills it."""
    if not server.started:
        return
    server.started = False
    try:
        pid = server.master_pid()
    except (OSError, ValueError):
        return
    ask_to_stop()
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and os.path.exists(f"/proc/{pid}"):
        time.sleep(0.05)
    if os.path.exists(f"/proc/{pid}"):
        os.kill(pid, signal.SIGKILL)


class Backend:
    """The echo backend (backend.py) in a process of its own."""

    def __init__(self, work):
        self.port = free_port()
        self.log = open(os.path.join(work, "backend.log"), "w")
        self.proc = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "backend.py"), str(self.port)],
            stdout=self.log, stderr=subprocess.STDOUT)
        wait_for_port(self.port)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
        self.log.close()


class Nginx:
    """Debian's nginx with the module loaded, one master and its workers."""

    name = "nginx"
    binary = "/usr/sbin/nginx"

    def __init__(self, work, module, port=None):
        self.prefix = os.path.join(work, "nginx")
        os.makedirs(os.path.join(self.prefix, "temp"), exist_ok=True)
        os.chmod(self.prefix, 0o755)
        self.module = module
        self.port = port or free_port()
        self.conf = os.path.join(self.prefix, "nginx.conf")
        self.error_log = os.path.join(self.prefix, "error.log")
        self.pid_file = os.path.join(self.prefix, "nginx.pid")
        self.started = False

    def write_config(self, http_body, workers=1, log_level="info"):
        user = f"user {SERVER_USER} {SERVER_USER};" if AS_ROOT else ""
        temp = os.path.join(self.prefix, "temp")
        text = f"""load_module {self.module};
{user}
worker_processes {workers};
pid {self.pid_file};
error_log {self.error_log} {log_level};
events {{ worker_connections 1024; }}
http {{
    access_log off;
    default_type text/plain;
    client_body_temp_path {temp}/body;
    proxy_temp_path {temp}/proxy;
    fastcgi_temp_path {temp}/fastcgi;
    uwsgi_temp_path {temp}/uwsgi;
    scgi_temp_path {temp}/scgi;
{http_body}
}}
"""
        with open(self.conf, "w") as f:
            f.write(text)

    def _control(self, *args):
        return subprocess.run([self.binary, "-p", self.prefix + "/", "-c", self.conf, *args],
                              capture_output=True, text=True, timeout=60)

    def test_config(self):
        done = self._control("-t")
        return done.returncode == 0, done.stderr

    def start(self):
        ok, text = self.test_config()
        if not ok:
            raise RuntimeError("nginx -t:\n" + text)
        done = self._control()
        if done.returncode != 0:
            raise RuntimeError("nginx did not start:\n" + done.stderr)
        self.started = True
        wait_for_port(self.port)

    def master_pid(self):
        with open(self.pid_file) as f:
            return int(f.read())

    def reload(self):
        done = self._control("-s", "reload")
        if done.returncode != 0:
            raise RuntimeError("nginx -s reload:\n" + done.stderr)

    def workers(self):
        return children(self.master_pid())

    def stop(self):
        stop_server(self, lambda: self._control("-s", "stop"), seconds=10)

    def crashes(self):
        """The error log's lines about a worker that died."""
        return [line for line in read_lines(self.error_log)
                if "exited on signal" in line or re.search(r"exited with (fatal )?code [1-9]", line)]


APACHE_MODULES = ["mpm_event", "authz_core", "mime", "headers", "proxy", "proxy_http", "cgid",
                  "alias", "env"]


class Apache:
    """Debian's apache2 (mpm_event) with the module, driven by apachectl."""

    name = "apache"

    def __init__(self, work, module, port=None):
        self.confdir = os.path.join(work, "apache")
        self.run_dir = os.path.join(self.confdir, "run")
        os.makedirs(self.run_dir, exist_ok=True)
        os.chmod(self.confdir, 0o755)
        self.module = module
        self.port = port or free_port()
        self.conf = os.path.join(self.confdir, "apache2.conf")
        self.error_log = os.path.join(self.confdir, "error.log")
        self.pid_file = os.path.join(self.run_dir, "apache2.pid")
        self.started = False
        with open(os.path.join(self.confdir, "envvars"), "w") as f:
            f.write(f"export APACHE_RUN_DIR={self.run_dir}\n"
                    f"export APACHE_LOCK_DIR={self.run_dir}\n"
                    f"export APACHE_PID_FILE={self.pid_file}\n"
                    f"export APACHE_LOG_DIR={self.confdir}\n"
                    f"export APACHE_RUN_USER={SERVER_USER}\n"
                    f"export APACHE_RUN_GROUP={SERVER_USER}\n")

    def write_config(self, server_body, processes=(2, 4), threads=32, log_level="info"):
        loads = "\n".join(f"LoadModule {m}_module /usr/lib/apache2/modules/mod_{m}.so"
                          for m in APACHE_MODULES)
        user = f"User {SERVER_USER}\nGroup {SERVER_USER}" if AS_ROOT else ""
        start, limit = processes
        text = f"""ServerRoot {self.confdir}
ServerName 127.0.0.1
Listen 127.0.0.1:{self.port}
PidFile {self.pid_file}
DefaultRuntimeDir {self.run_dir}
Mutex file:{self.run_dir} default
ScriptSock {self.run_dir}/cgisock
ErrorLog {self.error_log}
LogLevel {log_level}
{loads}
LoadModule drelo_module {self.module}
{user}
TypesConfig /etc/mime.types
KeepAlive On
MaxKeepAliveRequests 0
StartServers {start}
ServerLimit {limit}
ThreadsPerChild {threads}
ThreadLimit {threads}
MinSpareThreads 1
MaxSpareThreads {threads * limit}
MaxRequestWorkers {threads * limit}
MaxConnectionsPerChild 0
{server_body}
"""
        with open(self.conf, "w") as f:
            f.write(text)

    def apachectl(self, *args):
        env = dict(os.environ, APACHE_CONFDIR=self.confdir)
        return subprocess.run(["apachectl", *args], capture_output=True, text=True, env=env,
                              timeout=60)

    def test_config(self):
        done = self.apachectl("configtest")
        return done.returncode == 0, done.stdout + done.stderr

    def start(self):
        ok, text = self.test_config()
        if not ok:
            raise RuntimeError("apachectl configtest:\n" + text)
        done = self.apachectl("start")
        if done.returncode != 0:
            raise RuntimeError("apachectl start:\n" + done.stdout + done.stderr)
        self.started = True
        wait_for_port(self.port)

    def master_pid(self):
        deadline = time.monotonic() + 10
        while True:
            try:
                with open(self.pid_file) as f:
                    return int(f.read())
            except (OSError, ValueError):
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)

    def reload(self):
        done = self.apachectl("graceful")
        if done.returncode != 0:
            raise RuntimeError("apachectl graceful:\n" + done.stdout + done.stderr)

    def workers(self):
        # The cgid daemon is a child too; the workers are the others.
        return [p for p in children(self.master_pid()) if rss_kib(p) and not is_cgid(p)]

    def stop(self):
        stop_server(self, lambda: self.apachectl("stop"), seconds=15)

    def crashes(self):
        return [line for line in read_lines(self.error_log)
                if "exit signal" in line or "AH00060" in line]


def is_cgid(pid):
    """mod_cgid's daemon: a child that holds no listening socket thread."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("Threads:"):
                    return int(line.split()[1]) == 1
    except OSError:
        pass
    return False


def read_lines(path):
    try:
        with open(path, errors="replace") as f:
            return f.read().splitlines()
    except OSError:
        return []


def dump(value):
    return json.dumps(value, indent=1, sort_keys=True)
