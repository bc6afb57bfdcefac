"""No copy of a query string is left in freed memory after a call: the
checks are in wipe_checks.py (which says how), run here in a process of
their own whose allocator keeps freed memory mapped and takes every block
from the heap (glibc's trim and mmap thresholds raised).  Otherwise glibc
hands a freed block at the top of the heap back to the system, or a large
block was a mapping of its own, and a copy left in it could not be told
from one that was wiped."""
import os
import subprocess
import sys
from pathlib import Path

import pytest

KEEP_FREED_MEMORY = "glibc.malloc.trim_threshold=4000000000:glibc.malloc.mmap_threshold=4000000000"


@pytest.mark.skipif(not sys.platform.startswith("linux"),
                    reason="reads /proc/self/maps and /proc/self/mem")
def test_no_copy_of_a_query_string_in_freed_memory(tmp_path):
    checks = Path(__file__).with_name("wipe_checks.py")
    env = dict(os.environ, GLIBC_TUNABLES=KEEP_FREED_MEMORY)
    done = subprocess.run([sys.executable, "-m", "pytest", "-p", "no:cacheprovider", "-q", "-rA",
                           str(checks)], env=env, capture_output=True, text=True, timeout=300,
                          cwd=tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr
    assert " passed" in done.stdout and "skipped" not in done.stdout, done.stdout
