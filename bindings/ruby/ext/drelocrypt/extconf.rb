# Builds the DreloCrypt extension against libdrelotoken, found with
# pkg-config (dreloToken): an installed library (Debian's
# libdrelotoken-dev, or a cmake --install prefix through PKG_CONFIG_PATH),
# or a build tree through its dreloToken-uninstalled.pc (PKG_CONFIG_PATH
# set to the build directory).
require "mkmf"

unless pkg_config("dreloToken")
  abort "the dreloToken library was not found: install libdrelotoken-dev, or set " \
        "PKG_CONFIG_PATH to the folder of dreloToken.pc (a build tree's dreloToken-uninstalled.pc)"
end
abort "dreloToken.h was not found" unless have_header("dreloToken.h")
# library_version comes from the seed library, beside libdrelotoken.
abort "libdreloCrypt was not found" unless have_library("dreloCrypt", "zemGetLibVersion", "dreloCrypt.h")

# A run path only for a library directory the dynamic linker does not
# search by itself: none against the system's library, the directory
# against a private prefix or a build tree.
runpath_script = [File.expand_path("../../common/library_runpath.sh", __dir__),
                  File.expand_path("../../../common/library_runpath.sh", __dir__)].find { |f| File.exist?(f) }
libdir = `pkg-config --variable=libdir dreloToken`.strip
if runpath_script && !libdir.empty?
  runpath = `sh #{runpath_script.shellescape} #{libdir.shellescape} libdrelotoken.so.1`.strip
  $LDFLAGS << " -Wl,-rpath,#{runpath.shellescape}" unless runpath.empty?
end

$CFLAGS << " -std=c11 -Wall -Wextra -Wno-unused-parameter"
$CFLAGS << " -Werror" if ENV["DRELO_WERROR"] == "1"
create_makefile("drelocrypt/drelocrypt")
