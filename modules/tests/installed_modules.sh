#!/usr/bin/env bash
# Debian's nginx and apache2 with the installed module packages: each loads
# the module as its package enabled it (nginx: the load files in
# /etc/nginx/modules-enabled, apache2: /etc/apache2/mods-enabled/drelo.load),
# is started on 127.0.0.1 with a configuration of its own in a temporary
# folder, and must pass a token made with the packaged drelode under a key
# from the packaged drelokey, and refuse it changed (403) and expired (410).
# The servers are stopped and the folder removed on every exit.  Run as
# root (the workers run as www-data and read the key through its group).
set -euo pipefail
work=$(mktemp -d /tmp/drelo-installed.XXXXXX)
chmod 755 "$work"
cleanup() {
  local pid_file
  for pid_file in "$work/nginx.pid" "$work/apache/apache2.pid"; do
    [ -f "$pid_file" ] && kill -TERM "$(cat "$pid_file")" 2>/dev/null || true
  done
  sleep 0.5
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
# status PORT PATH: the HTTP status of a GET, once the server listens.
status() {
  python3 - "$1" "$2" <<'EOF'
import http.client, sys, time
for attempt in range(100):
    try:
        conn = http.client.HTTPConnection("127.0.0.1", int(sys.argv[1]), timeout=5)
        conn.request("GET", sys.argv[2])
        print(conn.getresponse().status)
        break
    except ConnectionRefusedError:
        time.sleep(0.1)
else:
    print("no answer")
EOF
}

mkdir -p "$work/keys" "$work/www/p"
drelokey generate --group www-data -p "$work/keys/" QRS >/dev/null
chgrp www-data "$work/keys" && chmod 750 "$work/keys"
echo ok >"$work/www/p/ok.txt"
chmod -R a+rX "$work/www"
now=$(date +%s)
valid=$(drelode -p "$work/keys/" -s "PID=QRS0042&ORDER=17")
changed=${valid%?}$([ "${valid: -1}" = A ] && echo B || echo A)
# An expired token (a lifetime of 60 s that ended an hour ago) from the
# packaged libdrelotoken itself, through Python's ctypes.
expired=$(python3 - "$work/keys" "$now" <<'EOF'
import ctypes, sys
lib = ctypes.CDLL("libdrelotoken.so.1")
class Opts(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("mode", ctypes.c_int), ("key_dir", ctypes.c_char_p),
                ("key_ring", ctypes.c_char_p), ("has_lifetime", ctypes.c_int),
                ("lifetime", ctypes.c_longlong), ("now", ctypes.c_longlong),
                ("integrity", ctypes.c_int)]
o = Opts(ctypes.sizeof(Opts), 1, sys.argv[1].encode(), None, 1, 60, int(sys.argv[2]) - 3600, 0)
query = b"PID=QRS0042&ORDER=18"
out = ctypes.create_string_buffer(512)
size = ctypes.c_size_t(512)
err = ctypes.create_string_buffer(512)
if lib.drelo_encode(ctypes.byref(o), query, len(query), out, ctypes.byref(size), err) != 0:
    sys.exit("drelo_encode failed")
print(out.value.decode())
EOF
)

# nginx: Debian's binary, the modules its packages enabled.
nginx_port=$(free_port)
cat >"$work/nginx.conf" <<EOF
include /etc/nginx/modules-enabled/*.conf;
user www-data;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/nginx-error.log info;
events { worker_connections 64; }
http {
    access_log off;
    client_body_temp_path $work/body;
    proxy_temp_path $work/proxy;
    fastcgi_temp_path $work/fastcgi;
    uwsgi_temp_path $work/uwsgi;
    scgi_temp_path $work/scgi;
    server {
        listen 127.0.0.1:$nginx_port;
        root $work/www;
        location /p/ { drelo_key_dirs $work/keys; }
    }
}
EOF
if nginx -c "$work/nginx.conf"; then
  for case in "valid 200 $valid" "changed 403 $changed" "expired 410 $expired" "missing 403 "; do
    read -r name want token <<<"$case"
    got=$(status "$nginx_port" "/p/ok.txt?$token")
    echo "nginx: $name token: $got"
    [ "$got" = "$want" ] || fail "nginx answered the $name token with $got, not $want"
  done
else
  fail "nginx did not start with the packaged module"
fi

# apache2: Debian's binary, the module's own load file.
apache_port=$(free_port)
mkdir -p "$work/apache"
cat >"$work/apache/apache2.conf" <<EOF
ServerRoot $work/apache
ServerName 127.0.0.1
Listen 127.0.0.1:$apache_port
PidFile $work/apache/apache2.pid
DefaultRuntimeDir $work/apache
Mutex file:$work/apache default
ErrorLog $work/apache/error.log
LoadModule mpm_event_module /usr/lib/apache2/modules/mod_mpm_event.so
LoadModule authz_core_module /usr/lib/apache2/modules/mod_authz_core.so
Include /etc/apache2/mods-enabled/drelo.load
User www-data
Group www-data
DocumentRoot $work/www
<Directory $work/www>
    Require all granted
</Directory>
<Location /p/>
    DreloToken on
    DreloKeyDirs $work/keys
</Location>
EOF
if apache2 -f "$work/apache/apache2.conf" -k start; then
  for case in "valid 200 $valid" "changed 403 $changed" "expired 410 $expired" "missing 403 "; do
    read -r name want token <<<"$case"
    got=$(status "$apache_port" "/p/ok.txt?$token")
    echo "apache2: $name token: $got"
    [ "$got" = "$want" ] || fail "apache2 answered the $name token with $got, not $want"
  done
else
  fail "apache2 did not start with the packaged module"
fi
[ $failures -eq 0 ]
