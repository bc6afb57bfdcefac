require_relative "test_helper"
require "rack/utils"

# Every case of the shared vectors, and every decode case again through
# the parameters Rack parses out of its token.
class VectorsTest < Minitest::Test
  include DreloTest

  def test_encode_cases
    vectors["encode"].each do |c|
      got = outcome { DreloCrypt.encode(c["input"]["query"], **encode_args(c["input"])) }
      assert_equal expected(c), comparable(got), c["name"]
    end
  end

  def test_decode_cases
    vectors["decode"].each do |c|
      got = outcome { DreloCrypt.decode(c["input"]["token"], **decode_args(c["input"])) }
      assert_equal expected(c), comparable(got), c["name"]
    end
  end

  def test_params_cases
    vectors["params"].each do |c|
      got = outcome { DreloCrypt.decode_params(c["input"]["params"], **decode_args(c["input"])) }
      assert_equal expected(c), comparable(got), c["name"]
    end
  end

  def test_decode_cases_through_rack_parse_query
    each_parsed(:parse_query) do |c, params|
      got = outcome { DreloCrypt.decode_params(params, **decode_args(c["input"])) }
      assert_equal expected(c), comparable(got), "#{c['name']}: #{params.inspect[0, 200]}"
    end
  end

  # parse_nested_query keeps the last of a repeated name, so that a token
  # repeating PID, CRYPTO or DATA no longer shows it: those cases are left
  # out (parse_query shows them, above).
  def test_decode_cases_through_rack_parse_nested_query
    each_parsed(:parse_nested_query) do |c, params|
      next if repeats_a_header?(c["input"]["token"])

      got = outcome { DreloCrypt.decode_params(params, **decode_args(c["input"])) }
      assert_equal expected(c), comparable(got), "#{c['name']}: #{params.inspect[0, 200]}"
    end
  end

  def test_params_cases_as_a_hash
    vectors["params"].each do |c|
      hash = {}
      c["input"]["params"].each do |name, value|
        hash[name] = hash.key?(name) ? [*hash[name], value] : value
      end
      next if hash["CRYPTO"] == "3" && c["input"]["params"].map(&:first).uniq.size < c["input"]["params"].size

      got = outcome { DreloCrypt.decode_params(hash, **decode_args(c["input"])) }
      assert_equal expected(c), comparable(got), c["name"]
    end
  end

  private

  def each_parsed(parser)
    parsed = 0
    vectors["decode"].each do |c|
      params = begin
        Rack::Utils.public_send(parser, c["input"]["token"])
      rescue ArgumentError, Rack::Utils::InvalidParameterError, Rack::Utils::ParameterTypeError
        next # a malformed escape: no framework hands such parameters over
      end
      parsed += 1
      yield c, params
    end
    assert_operator parsed, :>, vectors["decode"].size / 2
  end

  def repeats_a_header?(token)
    names = token.split("&").map { |part| part.split("=", 2).first }
    %w[PID CRYPTO DATA].any? { |n| names.count(n) > 1 }
  end
end
