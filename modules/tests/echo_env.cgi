#!/usr/bin/python3
# A CGI program for the Apache tests: prints the DRELO_* variables of its
# environment (and REDIRECT_DRELO_* of an error document) as JSON.
import json
import os

found = {k: v for k, v in os.environ.items() if k.startswith(("DRELO_", "REDIRECT_DRELO_"))}
print("Content-Type: application/json")
print()
print(json.dumps(found, sort_keys=True))
