require_relative "test_helper"

# Encodings in and out, frozen strings, bytes that are not UTF-8, texts far
# past the scratch space on the stack.
class TextsTest < Minitest::Test
  include DreloTest

  QUERY = "PID=ABC1234&CITY=Köln&N=1+1 free"

  def test_encodings_come_back
    [[QUERY, Encoding::UTF_8], [QUERY.b, Encoding::BINARY], [QUERY.encode("UTF-8").force_encoding("US-ASCII"), Encoding::UTF_8]].each do |query, want|
      token = DreloCrypt.encode(query, key_dir: KEYS)
      assert_equal want, token.encoding, query.encoding.to_s
      opened = DreloCrypt.decode(token, key_dir: KEYS)
      assert_equal want, opened.query.encoding
      assert_equal QUERY.b, opened.query.b
    end
    opened = DreloCrypt.decode_params([["PID".b, "ABC1234".b], ["CRYPTO".b, "3".b]], modes: [3])
    assert_equal Encoding::BINARY, opened.query.encoding
    opened = DreloCrypt.decode_params([["PID", "ABC1234"], ["CRYPTO".b, "3".b]], modes: [3])
    assert_equal Encoding::UTF_8, opened.query.encoding
  end

  def test_bytes_that_are_not_utf8
    query = "PID=ABC1234&B=\xff\xfe\x80\xc3(".dup.force_encoding("UTF-8")
    refute query.valid_encoding?
    token = DreloCrypt.encode(query, key_dir: KEYS)
    opened = DreloCrypt.decode(token, key_dir: KEYS)
    assert_equal query.b, opened.query.b
    refute opened.query.valid_encoding?
  end

  def test_frozen_strings_and_results
    query = QUERY.dup.freeze
    token = DreloCrypt.encode(query, key_dir: KEYS.dup.freeze)
    refute token.frozen?
    opened = DreloCrypt.decode(token.freeze, key_dir: [KEYS.dup.freeze].freeze, modes: [1].freeze)
    assert_equal QUERY, opened.query
    opened.query << "&more" # the caller's own string
  end

  def test_large_texts
    big = "PID=ABC1234&N=" + ("x+/%&=\n " * (1 << 17)) # 1 MB, heavy escaping
    [0, 1, 3].each do |mode|
      token = DreloCrypt.encode(big, mode: mode, key_dir: KEYS)
      opened = DreloCrypt.decode(token, key_dir: KEYS, modes: [mode])
      assert_equal mode, opened.mode
      assert_operator opened.query.bytesize, :>, big.bytesize / 2
    end
    pairs = (0...300).map { |i| ["P#{i}", "v" * i] }
    assert_raises(DreloCrypt::InvalidToken) { DreloCrypt.decode_params(pairs) }
  end

  # Lone line feeds in a parsed value (a raw one in a query string) take
  # six bytes each in the rebuilt token.
  def test_parsed_line_feeds
    feeds = "\n" * 1600
    opened = DreloCrypt.decode_params([%w[CRYPTO 3], %w[PID ABC1234], ["N", feeds]], modes: [3])
    assert_equal "PID=ABC1234&N=#{feeds}", opened.query
  end

  def test_junk_tokens
    junk = "%A+/=" * 600
    (0..junk.size).step(7) do |n|
      assert_raises(DreloCrypt::InvalidToken) { DreloCrypt.decode(junk[0, n], key_dir: KEYS) }
    end
  end
end
