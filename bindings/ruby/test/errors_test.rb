require_relative "test_helper"
require "tmpdir"
require "set"

class ErrorsTest < Minitest::Test
  include DreloTest

  def setup
    @token = DreloCrypt.encode("PID=ABC1234&N=12", key_dir: KEYS)
  end

  def test_hierarchy
    assert_operator DreloCrypt::Error, :<, StandardError
    assert_operator DreloCrypt::InvalidToken, :<, DreloCrypt::Error
    assert_operator DreloCrypt::TokenExpired, :<, DreloCrypt::InvalidToken
    assert_operator DreloCrypt::KeyError, :<, DreloCrypt::Error
    refute_operator DreloCrypt::KeyError, :<, ::KeyError
  end

  # One message for every token that must not be trusted, the cause in
  # reason for the logs.
  def test_invalid_tokens
    tagged = DreloCrypt.encode("PID=ABC1234&N=12", mode: 0, key_dir: KEYS, integrity: true)
    plain = DreloCrypt.encode("PID=ABC1234&N=12", mode: 0)
    [
      ["bad padding", @token[0...-6] + "AwMD", { key_dir: KEYS }, "padding", -3],
      ["mode not accepted", plain, { key_dir: KEYS }, "mode not accepted", nil],
      ["tag changed", tagged.sub(/.{4}(.{4})\z/, 'AAAA\1'), { key_dir: KEYS, modes: [0] }, nil, nil],
      ["tag required", @token, { key_dir: KEYS, require_integrity: true }, "tag missing", nil],
      ["needs a key", @token, {}, "needs key", nil],
      ["NUL in the token", "#{@token}\0", { key_dir: KEYS }, "nul in token", nil],
      ["empty", "", { key_dir: KEYS }, nil, nil],
    ].each do |name, token, options, reason, code|
      e = assert_raises(DreloCrypt::InvalidToken, name) { DreloCrypt.decode(token, **options) }
      assert_equal "invalid token", e.message, name
      assert_equal reason, e.reason, name if reason
      assert_equal code, e.code, name if code
      assert_kind_of Integer, e.code
      assert e.reason.frozen?
    end
  end

  def test_expired
    token = DreloCrypt.encode("PID=ABC1234", key_dir: KEYS, expires_in: 3600, now: NOW)
    e = assert_raises(DreloCrypt::TokenExpired) do
      DreloCrypt.decode(token, key_dir: KEYS, now: Time.at(NOW + 3601))
    end
    assert_equal NOW + 3600, e.expired_at
    assert_equal "expired", e.reason
    d = DreloCrypt.decode(token, key_dir: KEYS, now: NOW + 3600)
    assert_equal [NOW + 3600, "verified"], [d.expires_at, d.integrity]
    assert_equal NOW + 3600, DreloCrypt.decode(token, key_dir: KEYS, now: NOW + 3630, leeway: 30).expires_at
    assert_raises(DreloCrypt::InvalidToken) { DreloCrypt.decode(token, key_dir: KEYS, now: NOW, max_lifetime: 60) }
  end

  def test_key_rotation_and_key_errors
    Dir.mktmpdir do |empty|
      d = DreloCrypt.decode(@token, key_dir: [empty, KEYS])
      assert_equal [1, "PID=ABC1234&N=12"], [d.key_index, d.query]
      e = assert_raises(DreloCrypt::KeyError) { DreloCrypt.decode(@token, key_dir: [empty, empty]) }
      assert_equal ["key missing", -2], [e.reason, e.code]
      assert_nil e.info
      # More directories than the extension keeps on the stack.
      d = DreloCrypt.decode(@token, key_dir: [empty] * 19 + [KEYS])
      assert_equal 19, d.key_index
    end
    d = DreloCrypt.decode(DreloCrypt.encode("PID=ABC1234", key_ring: under("ring")), key_ring: under("ring"))
    assert_equal [0, "current"], [d.key_index, d.key_stage]
  end

  def test_key_info
    info = DreloCrypt.key_info("ABC", KEYS)
    assert_equal ["ABC", 38, "ZEM"], [info.key_id, info.key_size, info.id]
    assert_equal Time.at(info.creation_time).utc, info.created
    Dir.mktmpdir do |dir|
      record = File.binread(File.join(KEYS, "ABC.des"))
      record.setbyte(0, record.getbyte(0) ^ 0xff)
      File.binwrite(File.join(dir, "ABC.des"), record)
      e = assert_raises(DreloCrypt::KeyError) { DreloCrypt.key_info("ABC", dir) }
      assert_equal "key invalid", e.reason
      refute_equal "ZEM", e.info.id
      e = assert_raises(DreloCrypt::KeyError) { DreloCrypt.key_info("XYZ", dir) }
      assert_nil e.info
    end
    assert_raises(ArgumentError) { DreloCrypt.key_info("ABC", nil) }
    assert_raises(ArgumentError) { DreloCrypt.key_info("A\0", KEYS) }
    assert_raises(ArgumentError) { DreloCrypt.key_info("A" * 40, KEYS) }
    assert_raises(TypeError) { DreloCrypt.key_info(nil, KEYS) }
  end

  # What the caller passed: ArgumentError with the library's message, or
  # TypeError; never an invalid token.
  def test_argument_errors
    [
      [-> { DreloCrypt.encode("PID=ABC", mode: 2) }, ArgumentError, "crypto mode 2 is reserved"],
      [-> { DreloCrypt.encode("PID=ABC", mode: 7) }, ArgumentError, "crypto mode outside 0 to 3"],
      [-> { DreloCrypt.encode("PID=ABC", mode: 2**70) }, ArgumentError, "crypto mode outside 0 to 3"],
      [-> { DreloCrypt.encode("PID=ABC", mode: -2**70) }, ArgumentError, "crypto mode outside 0 to 3"],
      [-> { DreloCrypt.encode("N=1", mode: 0) }, ArgumentError, "query string without PID"],
      [-> { DreloCrypt.encode("PID=ABC") }, ArgumentError, "a key directory is needed"],
      [-> { DreloCrypt.encode("PID=ABC\0", mode: 0) }, ArgumentError, "text holds a NUL byte"],
      [-> { DreloCrypt.encode("PID=ABC", key_dir: "#{KEYS}\0") }, ArgumentError, "key_dir holds a NUL byte"],
      [-> { DreloCrypt.encode("PID=ABC", mode: 3, key_dir: KEYS, expires_in: 60) }, ArgumentError, nil],
      [-> { DreloCrypt.encode("PID=ABC", key_dir: KEYS, expires_in: -1) }, ArgumentError, nil],
      [-> { DreloCrypt.encode("PID=ABC", key_dir: KEYS, expires_in: 2**80) }, ArgumentError, nil],
      [-> { DreloCrypt.decode(@token, key_dir: KEYS, leeway: -1) }, ArgumentError, "leeway negative"],
      [-> { DreloCrypt.decode(@token, key_dir: KEYS, modes: [1, 9]) }, ArgumentError, "accepted modes outside 0 to 3"],
      [-> { DreloCrypt.decode(@token, key_dir: KEYS, key_ring: KEYS) }, ArgumentError, nil],
      [-> { DreloCrypt.decode(@token, key_dir: ["a\0b"]) }, ArgumentError, nil],
      [-> { DreloCrypt.decode(@token, key_dir: []) }, ArgumentError, "the list of key directories is empty"],
      [-> { DreloCrypt.decode(@token, key_dir: KEYS, modes: []) }, ArgumentError, "modes accepts no crypto mode"],
      [-> { DreloCrypt.decode(@token, key_dir: KEYS, modes: Set.new) }, ArgumentError, "modes accepts no crypto mode"],
      [-> { DreloCrypt.encode(nil) }, TypeError, nil],
      [-> { DreloCrypt.encode(:PID) }, TypeError, nil],
      [-> { DreloCrypt.encode("PID=ABC", mode: "1") }, TypeError, nil],
      [-> { DreloCrypt.encode("PID=ABC", mode: 1.0) }, TypeError, nil],
      [-> { DreloCrypt.encode("PID=ABC", key_dir: 5) }, TypeError, nil],
      [-> { DreloCrypt.decode(nil) }, TypeError, nil],
      [-> { DreloCrypt.decode(@token, key_dir: [KEYS, nil]) }, TypeError, nil],
      [-> { DreloCrypt.decode(@token, modes: 1) }, TypeError, nil],
      [-> { DreloCrypt.decode(@token, modes: ["1"]) }, TypeError, nil],
      [-> { DreloCrypt.decode(@token, leeway: "5") }, TypeError, nil],
      [-> { DreloCrypt.decode(@token, now: "now") }, TypeError, nil],
      [-> { DreloCrypt.decode_params(nil) }, TypeError, nil],
      [-> { DreloCrypt.decode_params([["PID"]]) }, TypeError, nil],
      [-> { DreloCrypt.decode_params({ "PID" => 5 }) }, TypeError, nil],
      [-> { DreloCrypt.decode_params({ 5 => "x" }) }, TypeError, nil],
    ].each do |call, klass, message|
      e = assert_raises(klass) { call.call }
      assert_equal message, e.message if message
      assert_equal Encoding::UTF_8, e.message.encoding if klass == ArgumentError && message
    end
    e = assert_raises(ArgumentError) { DreloCrypt.decode(@token, keydir: KEYS) }
    assert_equal "unknown keyword: :keydir", e.message
  end

  # Every form of a key directory reaches the library whole, both on calls
  # that keep the GVL and read the paths where they are (a mode 0 token:
  # its tag needs the key) and on calls that work on copies (mode 1).
  def test_paths
    require "pathname"
    d = DreloCrypt.decode(@token, key_dir: [Pathname(KEYS)])
    assert_equal "PID=ABC1234&N=12", d.query
    assert_equal @token, DreloCrypt.encode("PID=ABC1234&N=12", key_dir: Pathname(KEYS))
    tagged = DreloCrypt.encode("PID=ABC1234&N=12", mode: 0, key_dir: KEYS, integrity: true)
    Dir.mktmpdir do |empty|
      [
        ["String", KEYS.dup, 0],
        ["frozen", KEYS.dup.freeze, 0],
        ["Pathname", Pathname(KEYS), 0],
        ["tail of a longer String", "#{empty}/..#{KEYS}"[empty.size + 3..], 0],
        ["Array", [empty, Pathname(KEYS)], 1],
        ["Array past the stack's room", [empty] * 11 + [KEYS.dup.freeze], 11],
      ].each do |name, dir, index|
        [[tagged, 0, "verified"], [@token, 1, "none"]].each do |token, mode, integrity|
          d = DreloCrypt.decode(token, key_dir: dir, modes: [mode])
          assert_equal ["PID=ABC1234&N=12", mode, integrity, index], [d.query, d.mode, d.integrity, d.key_index],
                       "#{name}, mode #{mode}"
        end
        assert_equal tagged, DreloCrypt.encode("PID=ABC1234&N=12", mode: 0, key_dir: dir.is_a?(Array) ? dir.last : dir,
                                                                    integrity: true), name
      end
    end
    ring = under("ring")
    ring_tagged = DreloCrypt.encode("PID=ABC1234&N=12", mode: 0, key_ring: Pathname(ring), integrity: true)
    [ring, ring.dup.freeze, Pathname(ring)].each do |r|
      d = DreloCrypt.decode(ring_tagged, key_ring: r, modes: [0])
      assert_equal ["verified", "current"], [d.integrity, d.key_stage], r.inspect
    end
  end

  def test_versions
    assert_equal "1.1", DreloCrypt.library_version
    assert_equal DreloCrypt::VERSION, DreloCrypt.linked_version
  end
end
