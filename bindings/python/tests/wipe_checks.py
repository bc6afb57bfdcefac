"""No copy of a query string is left in freed memory after a call: the UTF-8
copy the package makes of a str (query strings, parsed parameters), its
output buffers and the library's scratch copies are wiped before they are
released.  The process's heap ([heap] and the anonymous mappings, where
Python's and the C library's allocators keep their blocks) is read through
/proc/self/mem after the calls and searched for the marker; the stack is
left out (the compiler leaves fragments there that code cannot wipe).

The marker is a text with letters beyond ASCII, made at run time: Python
keeps such a str one byte per letter, so its UTF-8 form exists only where
something converted it.  It is searched for as two halves, the second
checked right after each find of the first, so that the search itself never
holds the whole marker.

test_wipe.py runs these checks in a process whose allocator keeps freed
memory mapped (see there)."""
import gc
import os
import secrets
import sys

import pytest

import drelocrypt
from conftest import ALL_MODES

pytestmark = pytest.mark.skipif(not sys.platform.startswith("linux"),
                                reason="reads /proc/self/maps and /proc/self/mem")

CHUNK = 1 << 20


class HeapScan:
    """Reads the heap into buffers allocated before the calls under test, so
    that the search allocates nothing that could take over (and overwrite)
    a block the calls freed."""

    def __init__(self):
        self.listing = bytearray(1 << 20)
        self.buffer = bytearray(CHUNK + (1 << 16))

    def regions(self):
        """(start, end) of the writable [heap] and anonymous mappings."""
        view, size = memoryview(self.listing), 0
        with open("/proc/self/maps", "rb", buffering=0) as f:
            while size < len(self.listing) and (n := f.readinto(view[size:])):
                size += n
        for line in bytes(view[:size]).splitlines():
            fields = line.split(None, 5)
            name = fields[5].strip() if len(fields) > 5 else b""
            if fields[1][:2] == b"rw" and name in (b"", b"[heap]"):
                start, end = (int(x, 16) for x in fields[0].split(b"-"))
                yield start, end

    def count(self, first: bytes, second: bytes) -> int:
        """How many places of the heap hold first immediately followed by
        second."""
        gc.collect()
        hits, overlap = 0, len(first) + len(second)
        view = memoryview(self.buffer)
        fd = os.open("/proc/self/mem", os.O_RDONLY)
        try:
            for start, end in list(self.regions()):
                for at in range(start, end, CHUNK):
                    want = min(CHUNK + overlap, end - at, len(self.buffer))
                    try:
                        n = os.preadv(fd, [view[:want]], at)
                    except OSError:  # unmapped since the listing, or not readable
                        break
                    pos = self.buffer.find(first, 0, n)
                    while pos >= 0:
                        after = pos + len(first)
                        hits += view[after:after + len(second)] == second
                        pos = self.buffer.find(first, pos + 1, n)
        finally:
            os.close(fd)
        view.release()
        return hits


class Marker:
    """A query string made of two halves of random text with letters beyond
    ASCII, never joined in UTF-8 here; the halves' UTF-8 forms and the scan's
    buffers are made before the calls."""

    def __init__(self, filler: int):
        sharp_s, u_umlaut = chr(0xDF), chr(0xFC)
        self.first = "PID=ABC1234&NOTE=" + secrets.token_hex(12) + u_umlaut
        self.second = sharp_s + secrets.token_hex(12) + "x" * filler
        self.query = self.first + self.second  # str: one byte per letter
        self.value = self.query.split("NOTE=", 1)[1]
        self.halves = self.first.encode(), self.second.encode()
        self.value_halves = self.value[:25].encode(), self.value[25:].encode()
        self.scan = HeapScan()

    def left_over(self) -> int:
        return self.scan.count(*self.halves)

    def value_left_over(self) -> int:
        return self.scan.count(*self.value_halves)


@pytest.mark.parametrize("filler", [200, 20000], ids=["short", "long"])
def test_the_search_finds_a_copy_left_in_freed_memory(filler):
    # The method itself: a UTF-8 copy, dropped without a wipe, is found.
    marker = Marker(filler)
    dropped = marker.query.encode()
    del dropped
    assert marker.left_over() >= 1


# Short texts stay on the stack and in Python's small-object arenas; long
# ones (20 KB) go to malloc, in the package and in the library.
@pytest.mark.parametrize("filler", [200, 20000], ids=["short", "long"])
@pytest.mark.parametrize("mode", [0, 1, 3])
def test_encode_and_decode_leave_no_copy(keys, filler, mode):
    # Each call checked on its own: a later call's blocks may take over
    # what an earlier one freed.
    marker = Marker(filler)
    token = drelocrypt.encode(marker.query, mode, keys, integrity=mode != 3)
    assert marker.left_over() == 0
    opened = drelocrypt.decode(token, keys, ALL_MODES)
    assert opened.query == marker.query
    del opened
    assert marker.left_over() == 0


@pytest.mark.parametrize("filler", [200, 20000], ids=["short", "long"])
def test_decode_params_leaves_no_copy(keys, filler):
    marker = Marker(filler)
    # A mode 3 token's parameters are its plain text.
    params = [("CRYPTO", "3"), ("PID", "ABC1234"), ("NOTE", marker.value)]
    opened = drelocrypt.decode_params(params, modes={3})
    assert opened.query == marker.query
    del opened
    # The value alone, as the package converts it.
    assert marker.value_left_over() == 0


def test_refused_calls_leave_no_copy(keys):
    marker = Marker(200)
    with pytest.raises(drelocrypt.ArgumentError):
        drelocrypt.encode(marker.query + "&EXP=1", 1, keys, expires_in=60)
    with pytest.raises(drelocrypt.ArgumentError):
        drelocrypt.encode(marker.query, 2, keys)
    assert marker.left_over() == 0


def test_the_heap_is_read():
    assert any(end > start for start, end in HeapScan().regions())
