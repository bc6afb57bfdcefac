# The Sinatra example through Rack::Test, and under WEBrick on 127.0.0.1
# (server.rb in a process of its own, reached with Net::HTTP).
require "minitest/autorun"
require "rack/test"
require "net/http"
require "cgi"
require "timeout"
require_relative "../app"

module ExampleRequests
  PREVIOUS = File.join(PartnerApp::EXAMPLES, "handoff", "keys", "previous")

  def link_from(page)
    CGI.unescapeHTML(page[/id="link" href="([^"]+)"/, 1] || flunk("no link on the shop page:\n#{page}"))
  end

  def assert_order(status, body)
    assert_equal 200, status, body
    assert_includes body, "<th>CITY</th><td>Köln</td>"
    assert_includes CGI.unescapeHTML(body), "<td>1+1 free, 50% off/today</td>"
  end

  def assert_refused(status, body, name)
    assert_equal 400, status, name
    assert_includes body, 'id="refused"', name
  end

  def refused_links(link)
    no_lifetime = DreloCrypt.encode("PID=ABC1234&ORDER=1", key_dir: File.join(PartnerApp::EXAMPLES, "keys"))
    {
      "tampered" => link.sub(/.{8}(.{4})\z/, 'AAAA\1'),
      "cut short" => link[0...-10].sub(/%\h?\z/, ""),
      "no lifetime" => "/partner/order?#{no_lifetime}",
      "unknown partner" => "/partner/order?#{DreloCrypt.encode('PID=QQQ1&N=1', mode: 0).sub('CRYPTO=0', 'CRYPTO=1')}",
      "nothing" => "/partner/order",
    }
  end
end

class RackTestTest < Minitest::Test
  include Rack::Test::Methods
  include ExampleRequests

  def app = PartnerApp

  def teardown
    PartnerApp.set :partner_now, nil
  end

  def test_the_link_opens_at_the_partner
    get "/"
    get link_from(last_response.body)
    assert_order(last_response.status, last_response.body)
  end

  def test_parameters_added_to_the_link_do_not_matter
    get "/"
    get "#{link_from(last_response.body)}&utm_source=newsletter&a[b]=1"
    assert_order(last_response.status, last_response.body)
  end

  def test_refusals
    get "/"
    refused_links(link_from(last_response.body)).each do |name, link|
      get link
      assert_refused(last_response.status, last_response.body, name)
    end
  end

  def test_an_expired_link
    get "/"
    link = link_from(last_response.body)
    PartnerApp.set :partner_now, Time.now.to_i + 11 * 60
    get link
    assert_equal 410, last_response.status
    assert_match(/expired at \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC/, last_response.body)
  end

  def test_the_previous_key_still_opens
    token = DreloCrypt.encode(PartnerApp::ORDER_QUERY, key_dir: PREVIOUS, expires_in: 60)
    get "/partner/order?#{token}"
    assert_order(last_response.status, last_response.body)
  end
end

class RealServerTest < Minitest::Test
  include ExampleRequests

  def setup
    @reader, writer = IO.pipe
    @pid = Process.spawn({ "PORT" => "0" }, RbConfig.ruby, *$LOAD_PATH.flat_map { ["-I", _1] },
                         File.expand_path("../server.rb", __dir__), out: writer, err: writer, pgroup: true)
    writer.close
    line = Timeout.timeout(30) { @reader.gets } || flunk("the server said nothing")
    @base = line[%r{listening on (http://127\.0\.0\.1:\d+)/}, 1] || flunk("the server said: #{line}")
  end

  def teardown
    Process.kill("TERM", -@pid)
    Timeout.timeout(10) { Process.wait(@pid) }
  rescue Timeout::Error
    Process.kill("KILL", -@pid)
    Process.wait(@pid)
  ensure
    @reader&.close
  end

  # The path goes out as given, a broken escape too.
  def fetch(path)
    uri = URI(@base)
    response = Net::HTTP.start(uri.host, uri.port, open_timeout: 5, read_timeout: 10) { _1.get(path) }
    [response.code.to_i, response.body.force_encoding("UTF-8")]
  end

  def test_link_and_refusals_over_http
    _, shop = fetch("/")
    link = link_from(shop)
    assert_order(*fetch(link))
    refused_links(link).merge("broken escape" => "#{link}%G1").each do |name, bad|
      assert_refused(*fetch(bad), name)
    end
  end
end
