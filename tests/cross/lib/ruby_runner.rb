# The Ruby binding's runner of the cross-implementation matrix: one JSON
# request a line on standard input, one JSON answer a line on standard
# output, in the form tests/cross/README.md gives.
require "json"
require "drelocrypt"

def kind(error)
  case error
  when DreloCrypt::TokenExpired then "expired"
  when DreloCrypt::InvalidToken then "invalid token"
  when DreloCrypt::KeyError then "key"
  when NoMemoryError then "no memory"
  else "argument"
  end
end

def answer(r)
  case r["op"]
  when "encode"
    args = { mode: r.fetch("mode", 1), key_dir: r["key_dir"], key_ring: r["key_ring"],
             expires_in: r["lifetime"], integrity: r.fetch("integrity", false), now: r["now"] }
    { "token" => DreloCrypt.encode(r.fetch("query"), **args) }
  when "decode"
    d = DreloCrypt.decode(r.fetch("token"), key_dir: r["key_dirs"], key_ring: r["key_ring"],
                          modes: r["modes"], require_expiry: r.fetch("require_expiry", false),
                          leeway: r.fetch("leeway", 0), max_lifetime: r["max_lifetime"],
                          require_integrity: r.fetch("require_integrity", false), now: r["now"])
    { "query" => d.query, "mode" => d.mode, "integrity" => d.integrity, "key_index" => d.key_index,
      "key_stage" => d.key_stage, "expires_at" => d.expires_at }
  else
    { "error" => "argument" }
  end
rescue DreloCrypt::Error, ArgumentError, TypeError, KeyError, NoMemoryError => e
  { "error" => kind(e) }
end

$stdout.sync = true
$stdin.each_line do |line|
  next if line.strip.empty?

  request = begin
    JSON.parse(line).reject { |_, v| v.nil? }
  rescue JSON::ParserError
    nil
  end
  puts JSON.generate(request.is_a?(Hash) ? answer(request) : { "error" => "argument" })
end
