# The example under WEBrick on 127.0.0.1 (PORT, default 4567; 0 picks a
# free port).  Prints "listening on http://127.0.0.1:PORT/" once it accepts
# connections.
require "webrick"
require "rack"
require_relative "app"

server = WEBrick::HTTPServer.new(BindAddress: "127.0.0.1", Port: Integer(ENV.fetch("PORT", "4567")),
                                 Logger: WEBrick::Log.new($stderr, WEBrick::Log::WARN), AccessLog: [])
server.mount "/", Rack::Handler::WEBrick, PartnerApp
trap("TERM") { server.shutdown }
trap("INT") { server.shutdown }
$stdout.sync = true
server.config[:StartCallback] = -> { puts "listening on http://127.0.0.1:#{server.config[:Port]}/" }
server.start
