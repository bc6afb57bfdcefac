"""The package from many threads at once, and the interpreter lock released
while the library works."""
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

import drelocrypt
from conftest import ALL_MODES, MODE0_TOKEN, MODE1_TOKEN


def test_many_threads(keys, new_keys):
    def job(n):
        key_dir = (keys, new_keys)[n % 2]
        query = b"PID=%s%04d&N=%d&PAD=%s" % (b"ABC" if n % 3 else b"XYZ", n, n, b"x" * (n % 50))
        for mode in (0, 1, 3):
            token = drelocrypt.encode(query, mode, key_dir)
            assert drelocrypt.decode(token, [key_dir], ALL_MODES) == (query, mode)
        try:
            drelocrypt.decode(drelocrypt.encode(query, 1, key_dir), (new_keys, keys)[n % 2])
        except drelocrypt.InvalidToken:
            return 1
        return 0

    with ThreadPoolExecutor(max_workers=16) as pool:
        refused = sum(pool.map(job, range(800)))
    assert refused == 800  # every token opened under the other generation's key fails


def counted_while(step, times: int = 0, seconds: float = 0.0) -> int:
    """How often a second thread ran while step() was called `times` times,
    or, with `seconds`, called again and again until the thread has run (at
    most that long).  With a switch interval far longer than the test, the
    main thread keeps the interpreter lock until it gives it up itself; the
    counting thread runs only while a call has released it.  A released
    lock is not always taken at once (on a busy machine the counting thread
    may not be scheduled before the call takes it back), hence the repeats
    until it has run."""
    count = 0
    stop = False

    def counter():
        nonlocal count
        while not stop:
            count += 1
            time.sleep(0)  # gives the lock back at once

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000)
    thread = threading.Thread(target=counter)
    try:
        thread.start()
        before = count
        deadline = time.monotonic() + seconds
        done = 0
        while done < times or (seconds and count == before and time.monotonic() < deadline):
            step()
            done += 1
        during = count - before
    finally:
        stop = True
        sys.setswitchinterval(interval)
        thread.join()
    return during


@pytest.mark.parametrize("call", ["encode", "decode"])
def test_lock_released_during_library_call(keys, call):
    query = b"PID=ABC&V=" + b"\n" * 400_000
    token = drelocrypt.encode(query, 1, keys)
    if call == "encode":
        assert counted_while(lambda: drelocrypt.encode(query, 1, keys), seconds=10) > 0
    else:
        assert counted_while(lambda: drelocrypt.decode(token, keys), seconds=10) > 0


@pytest.mark.parametrize("query, mode, options, released", [
    (b"PID=ABC1234&N=1", 1, {}, True),                      # may read a key file
    (b"PID=ABC1234&CRYPTO=1&N=1", 0, {}, True),             # the text may ask for mode 1
    (b"PID=ABC1234&N=1", 0, {"integrity": True}, True),     # the tag takes the key
    (b"PID=ABC1234&N=1", 0, {"expires_in": 60}, True),
    (b"PID=ABC1234&N=1", 0, {}, False),                     # short and needs no key
    (b"PID=ABC1234&N=1", 3, {}, True),                      # mode 3 may carry DATA
    (b"PID=ABC1234&N=1", 1, {"key_dir": None}, False),      # refused at once: no key
])
def test_lock_released_for_short_encodings_that_may_need_a_key(keys, query, mode, options,
                                                                released):
    options = {"key_dir": keys, **options}

    def step():
        try:
            drelocrypt.encode(query, mode, **options)
        except drelocrypt.ArgumentError:
            pass
    if released:
        assert counted_while(step, seconds=10) > 0
    else:
        assert counted_while(step, times=2000) == 0


@pytest.mark.parametrize("token, options, released", [
    (MODE1_TOKEN, {}, True),
    (MODE0_TOKEN, {"modes": {0}}, False),                    # needs no key
    (MODE0_TOKEN, {"modes": {0}, "require_integrity": True}, True),
    (MODE0_TOKEN, {"modes": {0, 1}}, True),
    (MODE0_TOKEN, {"modes": {0}, "key_dir": None}, False),
])
def test_lock_released_for_short_decodings_that_may_need_a_key(keys, token, options, released):
    options = {"key_dir": keys, **options}

    def step():
        try:
            drelocrypt.decode(token, **options)
        except drelocrypt.InvalidToken:
            pass
    if released:
        assert counted_while(step, seconds=10) > 0
    else:
        assert counted_while(step, times=2000) == 0
