# The token round trip through the Ruby binding (strings in, strings out),
# as an application calls it.  Same arguments and output as round_trip.c;
# binding_ratios.py runs it with the gem's lib/ and the built extension on
# the load path.
require "drelocrypt"

mode, key_dir, query_file, batches, batch_ms = ARGV
mode = Integer(mode)
query = File.read(query_file, mode: "rb").force_encoding("UTF-8")
modes = [mode].freeze

round_trip = lambda do
  token = DreloCrypt.encode(query, mode: mode, key_dir: key_dir)
  opened = DreloCrypt.decode(token, key_dir: key_dir, modes: modes)
  opened.mode == mode && opened.query == query
end

2000.times do
  unless round_trip.call
    warn "round trip failed"
    exit 1
  end
end
budget = Float(batch_ms) * 1e6
Integer(batches).times do
  trips = 0
  start = now = Process.clock_gettime(Process::CLOCK_THREAD_CPUTIME_ID, :nanosecond)
  process_start = Process.clock_gettime(Process::CLOCK_PROCESS_CPUTIME_ID, :nanosecond)
  while now - start < budget
    256.times { round_trip.call }
    trips += 256
    now = Process.clock_gettime(Process::CLOCK_THREAD_CPUTIME_ID, :nanosecond)
  end
  process_now = Process.clock_gettime(Process::CLOCK_PROCESS_CPUTIME_ID, :nanosecond)
  printf("%.1f %.1f\n", (now - start).fdiv(trips), (process_now - process_start).fdiv(trips))
end
