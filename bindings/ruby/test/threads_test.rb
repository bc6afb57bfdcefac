require_relative "test_helper"
require "tmpdir"
require "rack/utils"
require "timeout"

# 16 threads at once, the GVL released where it should be, 100,000-call
# loops that do not grow the process.
class ThreadsTest < Minitest::Test
  include DreloTest

  def test_sixteen_threads
    Dir.mktmpdir do |empty|
      errors = Queue.new
      threads = (0...16).map do |t|
        Thread.new do
          mode = [0, 1, 3][t % 3]
          200.times do |i|
            query = "PID=ABC#{t}&T=#{t}&I=#{i}&X=#{'y' * ((t * i) % 3000)}"
            options = { mode: mode, key_dir: KEYS }
            options.merge!(expires_in: 3600, now: NOW) if mode != 3 && i.even?
            token = DreloCrypt.encode(query, **options)
            opened = DreloCrypt.decode(token, key_dir: [empty, KEYS], modes: [mode], now: NOW)
            errors << "thread #{t}: #{opened.query[0, 40]}" unless opened.query.start_with?(query)
          end
        rescue StandardError => e
          errors << "thread #{t}: #{e.class}: #{e.message}"
        end
      end
      threads.each(&:join)
      assert errors.empty?, errors.size.times.map { errors.pop }.join("\n")
    end
  end

  # While another thread changes the argument strings, compacts the heap
  # and collects garbage, the calls that run without the GVL work on their
  # own copies: results stay right, nothing crashes.
  def test_arguments_changed_while_the_gvl_is_released
    query = "PID=ABC1234&N=" + ("z" * 5000)
    token = DreloCrypt.encode(query, key_dir: KEYS)
    victim = token.dup
    stop = false
    churn = Thread.new do
      until stop
        victim.replace(victim.size.even? ? token + "A" : token)
        GC.compact if rand < 0.01
        GC.start if rand < 0.05
        Thread.pass # the calls get the GVL back at once, not after a time slice
      end
    end
    300.times do
      opened = DreloCrypt.decode(victim, key_dir: KEYS)
      assert_equal query, opened.query
    rescue DreloCrypt::InvalidToken
      # the other thread's version, with a byte more
    end
  ensure
    stop = true
    churn&.join
  end

  # Whether another Ruby thread ran while a call was in the library: the
  # thread, woken just before the call, notes whether the call was still
  # going when it got to run.  Where the GVL is released that happens
  # sooner or later (tried for up to 10 s: a released GVL is not always
  # taken before the call takes it back); where it is kept, never.
  def ran_during(attempts:, seconds: 10)
    in_call = false
    seen = false
    wake = Queue.new
    watcher = Thread.new do
      while wake.pop
        seen ||= in_call
      end
    end
    deadline = Process.clock_gettime(Process::CLOCK_MONOTONIC) + seconds
    attempts.times do
      wake << true
      in_call = true
      yield
      in_call = false
      Thread.pass
      break if seen || Process.clock_gettime(Process::CLOCK_MONOTONIC) > deadline
    end
    seen
  ensure
    wake << nil
    watcher&.join
  end

  def test_gvl_released_for_keyed_and_long_calls
    keyed = DreloCrypt.encode("PID=ABC1234&N=" + ("q" * 500), key_dir: KEYS)
    long0 = DreloCrypt.encode("PID=ABC1234&N=" + ("q" * 3000), mode: 0)
    {
      "keyed encode" => -> { DreloCrypt.encode("PID=ABC1234&N=" + ("q" * 500), key_dir: KEYS) },
      "keyed decode" => -> { DreloCrypt.decode(keyed, key_dir: KEYS) },
      "mode 0 decode of 3 KB" => -> { DreloCrypt.decode(long0, modes: [0]) },
      "key_info" => -> { DreloCrypt.key_info("ABC", KEYS) },
      "decode_params with keys" => -> { DreloCrypt.decode_params(Rack::Utils.parse_query(keyed), key_dir: KEYS) },
    }.each do |name, call|
      assert ran_during(attempts: 1_000_000, &call), "#{name}: no other thread ran during the call"
    end
  end

  def test_gvl_kept_for_short_calls_without_a_key
    short0 = DreloCrypt.encode("PID=ABC1234&N=12", mode: 0)
    {
      "mode 0 encode" => -> { DreloCrypt.encode("PID=ABC1234&N=12", mode: 0, key_dir: KEYS) },
      "mode 0 decode" => -> { DreloCrypt.decode(short0, key_dir: KEYS, modes: [0]) },
    }.each do |name, call|
      refute ran_during(attempts: 200, &call), "#{name}: another thread ran during a short call"
    end
  end

  # Thread#raise into a thread that spends its time in released calls on
  # 40 KB tokens (scratch from malloc): every exception arrives, each after
  # the call it met has wiped and freed its memory (rd_without_gvl), and
  # the thread's next calls give the right results.
  def test_interrupts_during_released_calls
    query = "PID=ABC1234&N=" + ("w" * 30_000)
    token = DreloCrypt.encode(query, key_dir: KEYS)
    caught = Queue.new
    stop = false
    worker = Thread.new do
      until stop
        begin
          loop { caught << :wrong unless DreloCrypt.decode(token, key_dir: KEYS).query == query }
        rescue IOError
          caught << :caught
        end
      end
    end
    300.times do
      sleep 0.0005
      worker.raise(IOError)
      assert_equal :caught, Timeout.timeout(10) { caught.pop }
    end
  ensure
    stop = true
    worker&.raise(IOError)
    worker&.join
  end

  def resident_kb
    File.read("/proc/self/statm").split[1].to_i * 4
  end

  def test_long_loops_do_not_grow
    skip "no /proc/self/statm" unless File.exist?("/proc/self/statm")
    token = DreloCrypt.encode("PID=ABC1234&N=12", key_dir: KEYS)
    pairs = [%w[PID ABC1234], %w[CRYPTO 0], %w[DATA x]]
    loop = lambda do
      100_000.times do |i|
        case i % 6
        when 0 then DreloCrypt.encode("PID=ABC1234&N=12", key_dir: KEYS, integrity: true)
        when 1 then DreloCrypt.decode(token, key_dir: KEYS)
        when 2 then begin DreloCrypt.decode(token[0...-2], key_dir: KEYS); rescue DreloCrypt::InvalidToken; end
        when 3 then begin DreloCrypt.decode_params(pairs, modes: [0]); rescue DreloCrypt::InvalidToken; end
        when 4 then DreloCrypt.key_info("ABC", KEYS)
        when 5 then begin DreloCrypt.encode("PID=ABC", mode: 2); rescue ArgumentError; end
        end
      end
      GC.start
    end
    loop.call # warm-up: the heap reaches its working size
    before = resident_kb
    2.times { loop.call }
    grown = resident_kb - before
    assert_operator grown, :<, 4096, "200,000 calls grew the process by #{grown} KB"
  end
end
