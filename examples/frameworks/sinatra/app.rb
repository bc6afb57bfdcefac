# A shop and a partner in one Sinatra application.
#
# The shop's page links to the partner with an order in a mode 1 token
# valid for 10 minutes; the partner opens it from Sinatra's params
# (parameters Rack has already unescaped) with DreloCrypt.decode_params,
# trying its current key first and its previous one after (key rotation).
#
#   ruby server.rb        # on 127.0.0.1, PORT (default 4567)
#
# PARTNER_NOW=<Unix seconds> in the environment (or the partner_now
# setting) sets the partner's clock, to see a link expire without waiting
# ten minutes.
require "sinatra/base"
require "drelocrypt"

class PartnerApp < Sinatra::Base
  EXAMPLES = File.expand_path("../..", __dir__)
  ORDER_QUERY = "PID=ABC1234&ORDER=1001&ITEM=Blue T-shirt, size M&NOTE=1+1 free, 50% off/today&CITY=Köln".freeze
  LINK_LIFETIME = 10 * 60 # seconds

  set :views, File.join(__dir__, "views")
  set :shop_key_dir, File.join(EXAMPLES, "keys")
  set :partner_key_dirs, [File.join(EXAMPLES, "keys"), File.join(EXAMPLES, "handoff", "keys", "previous")]
  set :partner_now, ENV["PARTNER_NOW"]&.then { Integer(_1) }

  get "/" do
    token = DreloCrypt.encode(ORDER_QUERY, mode: 1, key_dir: settings.shop_key_dir, expires_in: LINK_LIFETIME)
    erb :shop, locals: { link: "/partner/order?#{token}" }
  end

  get "/partner/order" do
    order = DreloCrypt.decode_params(params, key_dir: settings.partner_key_dirs, modes: [1],
                                             require_expiry: true, require_integrity: true,
                                             now: settings.partner_now)
    erb :order, locals: order_view(order)
  rescue DreloCrypt::TokenExpired => e
    status 410
    erb :expired, locals: { expired_at: utc(e.expired_at) }
  rescue DreloCrypt::InvalidToken, DreloCrypt::KeyError
    # Tampered, forged, no lifetime, a partner id without a key: one page for all.
    status 400
    erb :refused
  end

  # A query string Rack cannot parse (a broken %-escape) gets the same page.
  error Sinatra::BadRequest do
    status 400
    erb :refused
  end

  helpers do
    def utc(seconds) = Time.at(seconds).utc.strftime("%Y-%m-%d %H:%M:%S UTC")

    # The order page's values from the decoded query string, which is text:
    # split at "&" and the first "="; EXP is shown as the link's end.
    def order_view(order)
      rows = order.query.split("&").map { |part| part.split("=", 2) }
      { rows: rows.reject { |name, _| name == "EXP" }, valid_until: utc(order.expires_at), query: order.query }
    end
  end
end
