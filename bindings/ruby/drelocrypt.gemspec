require_relative "lib/drelocrypt/version"

Gem::Specification.new do |spec|
  spec.name = "drelocrypt"
  spec.version = DreloCrypt::VERSION
  spec.summary = "dreloCrypt tokens: a C extension over libdrelotoken"
  spec.description = "Makes and opens dreloCrypt tokens (query strings handed between web " \
                     "sites inside URLs) with key rotation, accepted modes, lifetimes and " \
                     "integrity tags; every token byte comes from the C library libdrelotoken."
  spec.authors = ["the dreloCrypt authors"]
  spec.license = "MIT"
  spec.required_ruby_version = ">= 3.1"
  spec.files = Dir["lib/**/*.rb", "ext/drelocrypt/*.{c,h,rb}", "common/library_runpath.sh",
                   "README.md", "LICENSE"]
  spec.extensions = ["ext/drelocrypt/extconf.rb"]
  spec.require_paths = ["lib"]
end
