# DreloCrypt: dreloCrypt tokens for Ruby, over the C library libdrelotoken.
#
#   token = DreloCrypt.encode("PID=ABC1234&N=12", key_dir: "/etc/drelo/keys", expires_in: 600)
#   opened = DreloCrypt.decode(token, key_dir: "/etc/drelo/keys", require_expiry: true)
#   opened = DreloCrypt.decode_params(params, key_dir: KEY_DIRS)   # Sinatra, Rack's request.GET
#
# The library does all the work (key rotation, accepted modes, the EXP
# lifetime, the integrity tag, rebuilding a token from parsed parameters);
# this module takes the keyword arguments and hands them to the extension.
require "drelocrypt/version"
require "drelocrypt/drelocrypt"

module DreloCrypt
  private_constant :Native

  # Decoded: query, mode, expires_at (EXP in Unix seconds, nil without),
  # integrity ("verified" or "none"), key_index (the key directory that
  # opened the token, a ring's stage index; nil without keys), key_stage
  # ("current", "next", "previous" with a key ring, else nil).
  # KeyInfo: key_id, key_size, id, version, market_id, creation_time
  # (Unix seconds).
  class KeyInfo
    # creation_time as a Time in UTC.
    def created
      Time.at(creation_time).utc
    end
  end

  class << self
    # The token of a query string, which must hold PID.  mode: 0, 1 or 3
    # (a CRYPTO parameter of the query wins); key_dir or key_ring (its
    # current/ key); expires_in: a lifetime in seconds (EXP and the
    # integrity tag are added; mode 3 refuses it); integrity: the tag
    # without a lifetime; now: the clock for expires_in (Integer or Time).
    # A binary query gives a binary token, any other a UTF-8 one.
    def encode(query, mode: 1, key_dir: nil, key_ring: nil, expires_in: nil, integrity: false, now: nil)
      Native.encode(query, mode, key_dir, key_ring, expires_in, integrity, now)
    end

    # Opens and checks a token (the raw query string: Rack's
    # env["QUERY_STRING"], request.query_string) and gives a Decoded.
    # key_dir: a key directory or an Array of them, tried in order (key
    # rotation); key_ring instead: current, next, previous.  modes: the
    # crypto modes accepted (nil: [1] alone).  A binary token
    # gives a binary query, any other a UTF-8 one.
    def decode(token, key_dir: nil, key_ring: nil, modes: nil, require_expiry: false, leeway: 0,
               max_lifetime: nil, require_integrity: false, now: nil)
      Native.decode(token, key_dir, key_ring, modes, require_expiry, leeway, max_lifetime,
                    require_integrity, now)
    end

    # decode of the token that parsed parameters came from: a Hash as
    # Rack::Utils.parse_query (an Array for a repeated name) or
    # parse_nested_query (nested names flattened back to name[key]) give
    # it, Sinatra's params, Rails' request.query_parameters, or an Array of
    # [name, value] pairs.  The Hash's order is the order of the rebuilt
    # token, which matters for a mode 3 token only.
    def decode_params(params, key_dir: nil, key_ring: nil, modes: nil, require_expiry: false, leeway: 0,
                      max_lifetime: nil, require_integrity: false, now: nil)
      Native.decode_params(flat_params(params), key_dir, key_ring, modes, require_expiry, leeway,
                           max_lifetime, require_integrity, now)
    end

    private

    # [name, value, name, value, ...] of params.
    def flat_params(params)
      flat = []
      case params
      when Hash
        params.each_pair { |name, value| add_param(flat, param_name(name), value) }
      when Array
        params.each do |pair|
          unless pair.is_a?(Array) && pair.length == 2
            raise TypeError, "a parameter must be a [name, value] pair, not #{pair.inspect[0, 40]}"
          end
          add_param(flat, param_name(pair[0]), pair[1])
        end
      else
        raise TypeError, "params must be a Hash or an Array of pairs, not #{params.class}"
      end
      flat
    end

    def param_name(name)
      return name if name.is_a?(String)
      return name.to_s if name.is_a?(Symbol)

      raise TypeError, "a parameter name must be a String, not #{name.class}"
    end

    # A value as the parsers give it: a String, nil (a name without "="),
    # an Array (a repeated name, or name[] in parse_nested_query), a Hash
    # (name[key] in parse_nested_query).
    def add_param(flat, name, value)
      case value
      when String then flat << name << value
      when nil then flat << name << ""
      when Array then value.each { |v| add_param(flat, v.is_a?(Hash) ? "#{name}[]" : name, v) }
      when Hash then value.each_pair { |k, v| add_param(flat, "#{name}[#{param_name(k)}]", v) }
      else raise TypeError, "a parameter value must be a String, not #{value.class}"
      end
    end
  end
end
