"""The token round trip through the Python binding (str in, str out), as an
application calls it.  Same arguments and output as round_trip.c."""
import sys
import time

import drelocrypt


def main() -> int:
    mode, key_dir, query_file, batches, batch_ms = sys.argv[1:]
    mode = int(mode)
    with open(query_file, encoding="utf-8", newline="") as f:
        query = f.read()
    encode, decode = drelocrypt.encode, drelocrypt.decode
    accepted = (mode,)  # a receiver names the mode it accepts

    def round_trip() -> bool:
        token = encode(query, mode=mode, key_dir=key_dir)
        opened, got_mode = decode(token, key_dir=key_dir, modes=accepted)
        return got_mode == mode and opened == query

    for _ in range(2000):
        if not round_trip():
            print("round trip failed", file=sys.stderr)
            return 1
    budget = float(batch_ms) * 1e6
    clock, process_clock = time.thread_time_ns, time.process_time_ns
    for _ in range(int(batches)):
        trips = 0
        start = now = clock()
        process_start = process_clock()
        while now - start < budget:
            for _ in range(256):
                round_trip()
            trips += 256
            now = clock()
        process_now = process_clock()
        print(f"{(now - start) / trips:.1f} {(process_now - process_start) / trips:.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
