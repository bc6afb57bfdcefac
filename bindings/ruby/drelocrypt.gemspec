require_relative "lib/drelocrypt/version"

Gem::Specification.new do |gem|
  gem.name = "drelocrypt"
  gem.version = DreloCrypt::VERSION
  gem.summary = "dreloCrypt tokens: a C extension over libdrelotoken"
  gem.description = "Makes and opens dreloCrypt tokens (query strings handed between web " \
                     "sites inside URLs) with key rotation, accepted modes, lifetimes and " \
                     "integrity tags; every token byte comes from the C library libdrelotoken."
  gem.authors = ["the dreloCrypt authors"]
  gem.license = "MIT"
  gem.required_ruby_version = ">= 3.1"
  gem.files = Dir["lib/**/*.rb", "ext/drelocrypt/*.{c,h,rb}", "common/library_runpath.sh",
                   "README.md", "LICENSE"]
  gem.extensions = ["ext/drelocrypt/extconf.rb"]
  gem.require_paths = ["lib"]
end
