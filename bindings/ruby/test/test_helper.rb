# Shared by the tests: the extension, the shared vectors' folder and the
# sample keys.  DRELO_VECTORS names the vectors' folder when the gem is
# tested away from the repository.
require "minitest/autorun"
require "json"
require "drelocrypt"

module DreloTest
  VECTORS = ENV.fetch("DRELO_VECTORS") { File.expand_path("../../../tests/vectors", __dir__) }
  # The public sample keys (examples/keys, also tests/vectors/keys).
  KEYS = File.join(VECTORS, "keys")
  NOW = 1_767_225_600

  module_function

  def vectors
    @vectors ||= JSON.parse(File.read(File.join(VECTORS, "tokens.json"))).tap do |v|
      raise "tokens.json format #{v['format']}: these tests read format 1" unless v["format"] == 1
    end
  end

  def under(dir) = File.join(VECTORS, dir)

  # The keyword arguments of a case's input, read as the vectors' README says.
  def encode_args(input)
    args = { mode: input.fetch("mode", 1), integrity: input.fetch("integrity", false) }
    args[:key_dir] = under(input["key_dir"]) if input["key_dir"]
    args[:key_ring] = under(input["key_ring"]) if input["key_ring"]
    args[:expires_in] = input["lifetime"] unless input["lifetime"].nil?
    args[:now] = input["now"] if input["now"]
    args
  end

  def decode_args(input)
    args = {}
    args[:key_dir] = input["key_dirs"].map { |d| under(d) } if input["key_dirs"]
    args[:key_ring] = under(input["key_ring"]) if input["key_ring"]
    args[:modes] = input["modes"] if input["modes"]
    %w[require_expiry require_integrity leeway max_lifetime now].each do |name|
      args[name.to_sym] = input[name] if input.key?(name)
    end
    args
  end

  # A result as the vectors write it.
  def outcome
    d = yield
    return { "token" => d } if d.is_a?(String)

    { "query" => d.query, "mode" => d.mode, "integrity" => d.integrity, "key_index" => d.key_index,
      "key_stage" => d.key_stage, "expires_at" => d.expires_at }
  rescue DreloCrypt::TokenExpired => e
    { "error" => { "kind" => "expired", "reason" => e.reason, "expired_at" => e.expired_at } }
  rescue DreloCrypt::InvalidToken => e
    { "error" => { "kind" => "invalid token", "reason" => e.reason } }
  rescue DreloCrypt::KeyError => e
    { "error" => { "kind" => "key", "reason" => e.reason } }
  rescue ArgumentError => e
    { "error" => { "kind" => "argument", "message" => e.message } }
  end

  # The vectors' expected outcome, with an argument error's reason left out
  # (ArgumentError carries the library's message, not its reason).
  def expected(c)
    e = c["expect"]
    return e unless e.dig("error", "kind") == "argument"

    { "error" => { "kind" => "argument" } }
  end

  def comparable(got)
    got["error"]&.delete("message")
    got
  end
end
