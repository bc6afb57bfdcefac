#!/usr/bin/env bash
# The Java and C# bindings, each built against libdrelotoken and tested:
#  - the library and drelode (the jvm-dotnet preset: cmake --workflow
#    --preset jvm-dotnet, in build/jvm-dotnet);
#  - Java: the JNI library, the classes and the jar (bindings/java/build.sh,
#    javac and jar of Debian's JDK 17), then one JUnit 5 run (Debian's
#    junit5, the console launcher) under -Xcheck:jni, which must report
#    nothing: every shared vector, errors, texts, parameters, rotation,
#    hostile calls, the loader, tokens opened from what Jetty's own parser
#    makes of their URLs, and both examples (the JDK's HTTP server, Jetty 9)
#    as programs of their own on 127.0.0.1;
#  - C#: the assembly built with Mono's mcs (bindings/csharp/build.sh), then
#    one NUnit 2.6 run (Debian's nunit-console) on Mono: the same kinds of
#    tests and the HttpListener example on 127.0.0.1;
#  - the README's Java and C# examples (scripts/readme-example.sh);
#  - tokens crossing between Java, C# and drelode
#    (tests/cross/jvm_dotnet_check.py through both cross runners).
# The two bindings build side by side; everything goes to build/jvm-dotnet
# and build/jvm-dotnet-bindings, the source tree is left as it was.
# packages: openjdk-17-jdk-headless junit5 libjetty9-java libservlet-api-java
# packages: mono-devel mono-mcs libnunit-cil-dev nunit-console python3
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
scripts/deps.sh --stages "$0"
# shellcheck source=scripts/lib/steps.sh
source scripts/lib/steps.sh

lib=$root/build/jvm-dotnet
out=$root/build/jvm-dotnet-bindings
java_out=$out/java cs_out=$out/csharp
rm -rf "$out"
mkdir -p "$out"
echo "$(javac -version 2>&1), $(mono --version | head -n 1)"

step "library (preset jvm-dotnet)" cmake --workflow --preset jvm-dotnet || finish_steps jvm-dotnet
export PKG_CONFIG_PATH=$lib LD_LIBRARY_PATH=$lib/lib DRELO_BUILD=$lib

# Both bindings build at once (the JDK's compiler and mcs each keep one
# core busy).
PKG_CONFIG_PATH=$lib bindings/java/build.sh --tests "$java_out" >"$out/java-build.log" 2>&1 &
java_build=$!
bindings/csharp/build.sh --tests "$cs_out" >"$out/csharp-build.log" 2>&1 &
cs_build=$!
built() { # built PID LOG
  local status=0
  wait "$1" || status=$?
  cat "$2"
  return $status
}
java_ok=0 cs_ok=0
step "Java binding built (JNI library, jar, tests, examples)" built $java_build "$out/java-build.log" && java_ok=1
step "C# binding built (assembly, tests, examples)" built $cs_build "$out/csharp-build.log" && cs_ok=1
if [ $java_ok -eq 1 ]; then
  jar=$(ls "$java_out"/drelocrypt-*.jar)
  readelf -d "$java_out/native/libdrelocrypt_jni.so" | grep -E 'NEEDED|RUNPATH' || true
fi

# csharp_example_command DIR: the command that compiles example.cs ($0)
# against DIR's DreloCrypt.dll, copied beside it as a project build does,
# and runs it on Mono; the compiler's output only when it fails.
csharp_example_command() {
  printf '%s' "cp '$1/DreloCrypt.dll' '$1/DreloCrypt.dll.config' . &&
    { mcs -nologo -r:DreloCrypt.dll -out:example.exe \"\$0\" >mcs.log 2>&1 || { cat mcs.log; exit 1; }; } &&
    mono example.exe"
}
junit() {
  local log=$out/junit.log status=0
  # setsid + timeout: the run and the example servers it starts end together.
  setsid timeout -k 10 300 java -Xcheck:jni -Ddrelo.root="$root" -Ddrelo.jar="$jar" \
    -Ddrelo.examples.classpath="$jar:$java_out/example-classes:$(cat "$java_out/jetty.classpath")" \
    -jar /usr/share/java/junit-platform-console-standalone.jar \
    -cp "$jar:$java_out/cross-classes:$java_out/test-classes:$java_out/example-classes:$(cat "$java_out/jetty.classpath")" \
    --scan-classpath --disable-banner --details=tree >"$log" 2>&1 || status=$?
  cat "$log"
  if grep -q 'WARNING in native method' "$log"; then
    echo "-Xcheck:jni reported a misuse of JNI"
    return 1
  fi
  # The launcher's counts as one line for the log's reader.
  local ok bad
  ok=$(sed -n 's/^\[ *\([0-9]*\) tests successful *\]$/\1/p' "$log")
  bad=$(sed -n 's/^\[ *\([0-9]*\) tests failed *\]$/\1/p' "$log")
  echo "java: ${ok:-0} passed, ${bad:-?} failed"
  return $status
}
nunit() {
  local log=$out/nunit.log status=0
  (cd "$cs_out" && DRELO_ROOT=$root DRELO_EXAMPLE_EXE=$cs_out/PartnerListener.exe \
    setsid timeout -k 10 300 nunit-console -nologo -noshadow -labels DreloCrypt.Tests.dll) >"$log" 2>&1 ||
    status=$?
  grep -v '^\*\*\*\*\* ' "$log" | tail -n 40
  local run bad
  run=$(sed -n 's/^Tests run: \([0-9]*\),.*/\1/p' "$log")
  bad=$(sed -n 's/^Tests run: [0-9]*, Errors: \([0-9]*\), Failures: \([0-9]*\),.*/\1 \2/p' "$log")
  if [ -n "$run" ] && [ -n "$bad" ]; then
    read -r n_errors n_failures <<<"$bad"
    echo "csharp: $((run - n_errors - n_failures)) passed, $((n_errors + n_failures)) failed"
  fi
  grep -q 'Not run: 0, Invalid: 0, Ignored: 0, Skipped: 0' "$log" || { echo "NUnit left tests out"; status=1; }
  return $status
}
[ $java_ok -eq 0 ] || step "Java tests (JUnit 5, -Xcheck:jni)" junit || true
[ $cs_ok -eq 0 ] || step "C# tests (NUnit on Mono)" nunit || true
# The README's examples, as written, against these builds.
[ $java_ok -eq 0 ] || step "README example (Java)" scripts/readme-example.sh java "$out/readme-java" java -cp "$jar" || true
[ $cs_ok -eq 0 ] || step "README example (C#)" scripts/readme-example.sh csharp "$out/readme-csharp" \
  bash -c "$(csharp_example_command "$cs_out")" || true
if [ $java_ok -eq 1 ] && [ $cs_ok -eq 1 ]; then
  step "tokens crossing between Java, C# and drelode" env DRELO_JAVA_BUILD="$java_out" \
    DRELO_CSHARP_BUILD="$cs_out" python3 tests/cross/jvm_dotnet_check.py || true
fi
echo "--- done after $SECONDS s"
finish_steps jvm-dotnet
