#!/usr/bin/env bash
# Builds the Java binding: the JNI library (against libdrelotoken found by
# pkg-config), the classes and the jar, and with --tests the test classes.
#
#   bindings/java/build.sh [--tests] [--distribution] OUT
#
# --distribution builds for a distribution's packages, which install the JNI
# library on java.library.path (/usr/lib/<multiarch>/jni): the jar carries
# no JNI library of its own and the JNI library has no run path.  CFLAGS,
# CPPFLAGS and LDFLAGS are passed to the compiler either way.
#
# pkg-config finds the library: the installed dreloToken.pc, or a build
# tree's dreloToken-uninstalled.pc when PKG_CONFIG_PATH names the tree
# (that one is preferred, as pkg-config does).  OUT receives
#   drelocrypt-VERSION.jar        the jar (classes, module-info and, without
#                                 --distribution, the JNI
#                                 library under META-INF/native/linux-x86_64/)
#   native/libdrelocrypt_jni.so   the JNI library alone
#   classes/, test-classes/       compiled classes
# Nothing is written into the source tree.  JUnit 5 for the tests comes
# from Debian's junit5 (/usr/share/java).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tests=0 distribution=0
while [ $# -gt 1 ]; do
  case $1 in
    --tests) tests=1 ;;
    --distribution) distribution=1 ;;
    *) break ;;
  esac
  shift
done
out=${1:?usage: build.sh [--tests] [--distribution] OUT}
mkdir -p "$out"
out=$(cd "$out" && pwd)

version=$(sed -n 's:^  <version>\(.*\)</version>$:\1:p' "$here/pom.xml")
# libdreloCrypt's version text (zemGetLibVersion), which libdrelotoken
# does not export: major.minor of its version in CMakeLists.txt.
seed_version=$(sed -n 's/^set(DRELO_SEED_LIBRARY_VERSION \([0-9]*\.[0-9]*\)\..*/\1/p' "$here/../../CMakeLists.txt")
[ -n "$seed_version" ] || { echo "no DRELO_SEED_LIBRARY_VERSION in CMakeLists.txt" >&2; exit 1; }
java_home=${JAVA_HOME:-$(dirname "$(dirname "$(readlink -f "$(command -v javac)")")")}
if pkg-config --exists dreloToken-uninstalled 2>/dev/null; then pc=dreloToken-uninstalled; else pc=dreloToken; fi
read -r -a token_flags <<<"$(pkg-config --cflags --libs "$pc")"

# The JNI library: warnings as errors, nothing exported but JNI_OnLoad.
# Outside a distribution it finds libdrelotoken.so.1 beside itself too.
read -r -a user_flags <<<"${CPPFLAGS:-} ${CFLAGS:-} ${LDFLAGS:-}"
run_path=(-Wl,-rpath,'$ORIGIN')
[ $distribution -eq 0 ] || run_path=()
mkdir -p "$out/native"
${CC:-cc} -std=c11 -O2 -fPIC -shared -fvisibility=hidden "${user_flags[@]}" -Wall -Wextra -Werror \
  -Wconversion -Wno-sign-conversion -I"$java_home/include" -I"$java_home/include/linux" \
  -o "$out/native/libdrelocrypt_jni.so" "$here"/src/main/native/*.c "${token_flags[@]}" \
  -Wl,--no-undefined -Wl,-z,relro,-z,now "${run_path[@]}"

# The classes and the jar.
rm -rf "$out/classes" "$out/jar-root"
find "$here/src/main/java" -name '*.java' >"$out/sources.txt"
"$java_home/bin/javac" --release 17 -Xlint:all -Werror -d "$out/classes" @"$out/sources.txt"
mkdir -p "$out/jar-root/META-INF/maven/org.drelocrypt/drelocrypt"
printf 'binding=%s\nseed-library=%s\n' "$version" "$seed_version" \
  >"$out/classes/org/drelocrypt/versions.properties"
cp -r "$out/classes/." "$out/jar-root/"
if [ $distribution -eq 0 ]; then
  mkdir -p "$out/jar-root/META-INF/native/linux-x86_64"
  cp "$out/native/libdrelocrypt_jni.so" "$out/jar-root/META-INF/native/linux-x86_64/"
fi
cp "$here/../../LICENSE" "$out/jar-root/META-INF/LICENSE"
cp "$here/pom.xml" "$out/jar-root/META-INF/maven/org.drelocrypt/drelocrypt/pom.xml"
printf 'groupId=org.drelocrypt\nartifactId=drelocrypt\nversion=%s\n' "$version" \
  >"$out/jar-root/META-INF/maven/org.drelocrypt/drelocrypt/pom.properties"
cat >"$out/manifest.txt" <<MANIFEST
Implementation-Title: dreloCrypt for Java
Implementation-Version: $version
Implementation-Vendor: the dreloCrypt authors
Bundle-License: MIT
MANIFEST
rm -f "$out"/drelocrypt-*.jar
# A fixed time stamp for every entry: the same sources make the same jar.
"$java_home/bin/jar" --create --file "$out/drelocrypt-$version.jar" --manifest "$out/manifest.txt" \
  --date 2026-01-01T00:00:00Z -C "$out/jar-root" .
rm -rf "$out/jar-root"
echo "built $out/drelocrypt-$version.jar"

if [ $tests -eq 1 ]; then
  # The cross-implementation runner and the shared case reader, then the
  # tests (which use both).
  rm -rf "$out/cross-classes" "$out/test-classes"
  find "$here/src/cross/java" -name '*.java' >"$out/cross-sources.txt"
  "$java_home/bin/javac" --release 17 -Xlint:all -Werror -d "$out/cross-classes" \
    -cp "$out/classes" @"$out/cross-sources.txt"
  junit=/usr/share/java
  find "$here/src/test/java" -name '*.java' >"$out/test-sources.txt"
  "$java_home/bin/javac" --release 17 -Xlint:all,-processing -Werror -d "$out/test-classes" \
    -cp "$out/classes:$out/cross-classes:$junit/junit-jupiter-api.jar:$junit/junit-jupiter-params.jar:$junit/apiguardian-api.jar:$junit/opentest4j.jar:$junit/junit-platform-commons.jar" \
    @"$out/test-sources.txt"
  # The examples (examples/frameworks/java) and their end-to-end test.
  jetty=$junit/jetty9-server.jar:$junit/jetty9-servlet.jar:$junit/jetty9-http.jar:$junit/jetty9-io.jar:$junit/jetty9-util.jar:$junit/jetty9-security.jar:$junit/servlet-api.jar
  examples=$here/../../examples/frameworks/java
  rm -rf "$out/example-classes"
  "$java_home/bin/javac" --release 17 -Xlint:all,-processing,-serial -Werror -d "$out/example-classes" \
    -cp "$out/classes:$jetty" "$examples"/*.java
  "$java_home/bin/javac" --release 17 -Xlint:all,-processing -Werror -d "$out/test-classes" \
    -cp "$out/classes:$out/example-classes:$out/test-classes:$jetty:$junit/junit-jupiter-api.jar:$junit/junit-jupiter-params.jar:$junit/apiguardian-api.jar:$junit/opentest4j.jar:$junit/junit-platform-commons.jar" \
    "$examples"/test/*.java
  echo "$jetty" >"$out/jetty.classpath"
  echo "built $out/cross-classes $out/test-classes $out/example-classes"
fi
