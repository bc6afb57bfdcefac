"""The sites the tests serve, written once for nginx and once for Apache.

A Check is one combination of the modules' directives; each becomes a
location /<name>/ that passes its requests to the echo backend with the
results in request headers (X-Drelo-*), and answers every request with
X-Drelo-Status and X-Drelo-Reason.  Both servers also get:

  - at the server level the key directory "current" (nginx: and
    "drelo_modes 1" at the http level), which locations without key
    directories of their own inherit;
  - /off/: the module turned off below a level where it is on;
  - /errors/: the partner's error pages (under the server level's check: an
    error page shown for a refusal, or for a 404 under a valid token, must
    not be refused for want of a token of its own);
  - /missing/: a folder that is not there, its 404 answered with a page
    from /errors/;
  - nginx: /named/, checked in the access phase, then answered by a named
    location where the module is off (try_files), which passes on the
    results;
  - /load/ (a small static file) and /reload/, whose key directories the
    load and reload tests change;
  - Apache: /cgi/, a CGI program that prints its DRELO_* environment.

The shared vectors' decode options get locations of their own in a second
server (port vectors_port) without any server-level directive.
"""

from dataclasses import dataclass, field
from typing import List, Optional

# The results passed to the backend: header name, nginx variable, Apache
# environment variable.
RESULT_HEADERS = [
    ("X-Drelo-Status", "$drelo_status", "DRELO_STATUS"),
    ("X-Drelo-Query", "$drelo_query", "DRELO_QUERY"),
    ("X-Drelo-Mode", "$drelo_mode", "DRELO_MODE"),
    ("X-Drelo-Expires", "$drelo_expires", "DRELO_EXPIRES"),
    ("X-Drelo-Key-Index", "$drelo_key_index", "DRELO_KEY_INDEX"),
    ("X-Drelo-Key-Stage", "$drelo_key_stage", "DRELO_KEY_STAGE"),
    ("X-Drelo-Integrity", "$drelo_integrity", "DRELO_INTEGRITY"),
    ("X-Drelo-Reason", "$drelo_reason", "DRELO_REASON"),
    ("X-Drelo-Arg-Order", "$drelo_arg_ORDER", "DRELO_ARG_ORDER"),
    ("X-Drelo-Arg-Note", "$drelo_arg_note", "DRELO_ARG_NOTE"),
]

RING_STAGES = ["current", "next", "previous"]


@dataclass
class Check:
    name: str
    key_dirs: Optional[List[str]] = None  # None: inherited from the server level; []: none
    key_ring: Optional[str] = None
    modes: Optional[List[int]] = None
    require_expiry: bool = False
    leeway: int = 0
    max_lifetime: Optional[int] = None
    require_integrity: bool = False
    reject: bool = True
    error_pages: bool = False
    token_header: bool = False  # nginx: drelo_token $http_x_drelo_token
    off: bool = False
    nginx_only: bool = False

    def key_index(self, key):
        """(index, stage) a token made under key opens with here."""
        if self.key_ring is not None:
            stage = {"current": "current", "staged": "next", "previous": "previous"}[key]
            return RING_STAGES.index(stage), stage
        return (self.key_dirs or ["current"]).index(key), ""


CHECKS = [
    Check("basic", key_dirs=["current"]),
    Check("rotation", key_dirs=["current", "previous"]),
    Check("ring", key_ring="ring"),
    Check("strict", key_dirs=["current", "previous"], require_expiry=True, leeway=30,
          max_lifetime=86400, require_integrity=True),
    Check("integrity", key_dirs=["current"], require_integrity=True),
    Check("inherit", require_integrity=True),
    Check("modes", key_dirs=["current"], modes=[0, 1, 3]),
    Check("report", key_dirs=["current"], reject=False),
    Check("errpage", key_dirs=["current"], error_pages=True),
    Check("header", key_dirs=["current"], token_header=True, nginx_only=True),
    Check("off", off=True),
]

ERROR_PAGES = {403: "refused page\n", 404: "not found page\n", 410: "expired page\n"}


@dataclass
class Site:
    keys: str  # the folder of the key directories
    www: str  # the static files (errors/, load/)
    cgi: str  # Apache's CGI folder
    backend: int  # the echo backend's port
    load_dirs: List[str] = field(default_factory=lambda: ["current"])
    reload_dirs: List[str] = field(default_factory=lambda: ["current"])
    vectors: list = field(default_factory=list)  # (location, options) of the shared vectors


def _path(site, name):
    return name if name.startswith("/") else f"{site.keys}/{name}"


# ---------------------------------------------------------------- nginx

def _nginx_options(site, check):
    lines = []
    if check.off:
        return ["drelo_token off;"]
    if check.token_header:
        lines.append("drelo_token $http_x_drelo_token;")
    if check.key_dirs:
        lines.append("drelo_key_dirs " + " ".join(_path(site, d) for d in check.key_dirs) + ";")
    if check.key_ring is not None:
        lines.append(f"drelo_key_ring {_path(site, check.key_ring)};")
    if check.modes is not None:
        lines.append("drelo_modes " + " ".join(str(m) for m in check.modes) + ";")
    if check.require_expiry:
        lines.append("drelo_require_expiry on;")
    if check.leeway:
        lines.append(f"drelo_leeway {check.leeway}s;")
    if check.max_lifetime is not None:
        lines.append(f"drelo_max_lifetime {check.max_lifetime}s;")
    if check.require_integrity:
        lines.append("drelo_require_integrity on;")
    if not check.reject:
        lines.append("drelo_reject off;")
    if check.error_pages:
        lines += [f"error_page {code} /errors/{code}.txt;" for code in ERROR_PAGES]
    return lines


def nginx_http(site, port, vectors_port):
    proxy_headers = "\n".join(f"        proxy_set_header {h} {v};" for h, v, _ in RESULT_HEADERS)
    locations = []
    for check in CHECKS:
        body = "\n".join("            " + line for line in _nginx_options(site, check))
        locations.append(f"""        location /{check.name}/ {{
{body}
            proxy_pass http://127.0.0.1:{site.backend};
        }}""")
    vectors = []
    for name, options in site.vectors:
        body = "\n".join("            " + line for line in _nginx_options(site, options))
        vectors.append(f"""        location /{name}/ {{
{body}
            proxy_pass http://127.0.0.1:{site.backend};
        }}""")
    load_dirs = " ".join(_path(site, d) for d in site.load_dirs)
    reload_dirs = " ".join(_path(site, d) for d in site.reload_dirs)
    return f"""    drelo_modes 1;
    server {{
        listen 127.0.0.1:{port};
        drelo_key_dirs {site.keys}/current;
        add_header X-Drelo-Status $drelo_status always;
        add_header X-Drelo-Reason $drelo_reason always;
{proxy_headers}
        proxy_http_version 1.1;
        proxy_set_header Connection "";
{chr(10).join(locations)}
        location /errors/ {{
            root {site.www};
        }}
        location /named/ {{
            drelo_key_dirs {site.keys}/current;
            try_files /.no-such-file @named;
        }}
        location @named {{
            drelo_token off;
            proxy_pass http://127.0.0.1:{site.backend};
        }}
        location /missing/ {{
            root {site.www};
            error_page 404 /errors/404.txt;
        }}
        location /load/ {{
            drelo_key_dirs {load_dirs};
            root {site.www};
        }}
        location /reload/ {{
            drelo_key_dirs {reload_dirs};
            proxy_pass http://127.0.0.1:{site.backend};
        }}
    }}
    server {{
        listen 127.0.0.1:{vectors_port};
        add_header X-Drelo-Status $drelo_status always;
        add_header X-Drelo-Reason $drelo_reason always;
{proxy_headers}
        proxy_http_version 1.1;
        proxy_set_header Connection "";
{chr(10).join(vectors)}
    }}"""


# ---------------------------------------------------------------- Apache

def _apache_options(site, check):
    if check.off:
        return ["DreloToken off"]
    lines = []
    if check.key_dirs:
        lines.append("DreloKeyDirs " + " ".join(_path(site, d) for d in check.key_dirs))
    if check.key_ring is not None:
        lines.append(f"DreloKeyRing {_path(site, check.key_ring)}")
    if check.modes is not None:
        lines.append("DreloModes " + " ".join(str(m) for m in check.modes))
    if check.require_expiry:
        lines.append("DreloRequireExpiry on")
    if check.leeway:
        lines.append(f"DreloLeeway {check.leeway}s")
    if check.max_lifetime is not None:
        lines.append(f"DreloMaxLifetime {check.max_lifetime}")
    if check.require_integrity:
        lines.append("DreloRequireIntegrity on")
    if not check.reject:
        lines.append("DreloReject off")
    if check.error_pages:
        lines += [f"ErrorDocument {code} /errors/{code}.txt" for code in ERROR_PAGES]
    return lines


def apache_server(site, port, vectors_port):
    request_headers = "\n".join(f'RequestHeader set {h} "expr=%{{reqenv:{e}}}"'
                                for h, _, e in RESULT_HEADERS)
    def locations(checks):
        found = []
        for name, check in checks:
            body = "\n".join("        " + line for line in _apache_options(site, check))
            found.append(f"""    <Location /{name}/>
{body}
        ProxyPass http://127.0.0.1:{site.backend}/{name}/
    </Location>""")
        return "\n".join(found)

    load_dirs = " ".join(_path(site, d) for d in site.load_dirs)
    reload_dirs = " ".join(_path(site, d) for d in site.reload_dirs)
    checks = [(c.name, c) for c in CHECKS if not c.nginx_only]
    return f"""Listen 127.0.0.1:{vectors_port}
<Directory {site.www}>
    Require all granted
</Directory>
<Directory {site.cgi}>
    Require all granted
</Directory>
{request_headers}
Header always set X-Drelo-Status "expr=%{{reqenv:DRELO_STATUS}}"
Header always set X-Drelo-Reason "expr=%{{reqenv:DRELO_REASON}}"
<VirtualHost 127.0.0.1:{port}>
    DocumentRoot {site.www}
    DreloToken on
    DreloKeyDirs {site.keys}/current
{locations(checks)}
    <Location /load/>
        DreloKeyDirs {load_dirs}
    </Location>
    <Location /missing/>
        ErrorDocument 404 /errors/404.txt
    </Location>
    <Location /reload/>
        DreloKeyDirs {reload_dirs}
        ProxyPass http://127.0.0.1:{site.backend}/reload/
    </Location>
    ScriptAlias /cgi/ {site.cgi}/
</VirtualHost>
<VirtualHost 127.0.0.1:{vectors_port}>
    DocumentRoot {site.www}
    DreloToken on
{locations(site.vectors)}
</VirtualHost>
"""
