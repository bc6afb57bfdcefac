#!/usr/bin/env bash
# scripts/demo.sh when things go wrong: a failed build shows the end of its
# log, and a query string drelode cannot encrypt names the library's result
# code; a good query string still makes its round trip.  The script runs in
# a scratch copy of the tree whose build is a stand-in cmake (on PATH): it
# fails the build on request, or puts the drelode under test where the
# script looks for it.  deps.sh is a stand-in too, so nothing is installed.
# Usage: demo_script_test.sh DRELODE SOURCE_DIR
set -uo pipefail
drelode=$1
source_dir=$2

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
tree=$scratch/tree
mkdir -p "$tree/scripts" "$tree/examples" "$scratch/bin"
cp "$source_dir/scripts/demo.sh" "$tree/scripts/"
ln -s "$source_dir/examples/keys" "$tree/examples/keys"
printf '#!/bin/sh\nexit 0\n' > "$tree/scripts/deps.sh"
cat > "$scratch/bin/cmake" <<STANDIN
#!/bin/sh
case "\$*" in
  *--build*)
    if [ -n "\${DEMO_TEST_BREAK_BUILD:-}" ]; then
      i=1
      while [ \$i -le 60 ]; do echo "compiling step \$i"; i=\$((i + 1)); done
      echo "tool/run.cpp:1:1: error: the build broke here"
      exit 1
    fi
    mkdir -p build/demo/tool && ln -sf "$drelode" build/demo/tool/drelode ;;
esac
exit 0
STANDIN
chmod +x "$tree/scripts/deps.sh" "$scratch/bin/cmake"

failures=0
# expect NAME STATUS TEXT [ENV=VALUE...] -- [demo.sh arguments...]: the
# script's exit status, and TEXT in its output.
expect() {
  local name=$1 want=$2 text=$3
  shift 3
  local env=()
  while [ "$1" != -- ]; do env+=("$1"); shift; done
  shift
  local out status=0
  out=$(env PATH="$scratch/bin:$PATH" "${env[@]}" "$tree/scripts/demo.sh" "$@" 2>&1) || status=$?
  if [ "$status" -ne "$want" ] || [[ $out != *"$text"* ]]; then
    echo "FAILED: $name: status $status (expected $want), output:"
    echo "$out"
    echo "--- expected to contain: $text"
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}

expect "failed build shows the log's end" 1 "the build broke here" DEMO_TEST_BREAK_BUILD=1 --
expect "failed build names its log" 1 "compiling step 60" DEMO_TEST_BREAK_BUILD=1 --
expect "no PID: status 107 named" 107 \
  "could not encrypt the query string (exit status 107): the library answered UER_BADURL (-7)" \
  -- 'ORDER=4711'
expect "no key file: status 102 named" 102 \
  "(exit status 102): the library answered UER_NOFILE (-2)" -- 'PID=QQQ1&N=1'
expect "round trip" 0 "Round trip OK." --
expect "round trip of a given query" 0 "Decrypted:      PID=XYZ9&A=b c" -- 'PID=XYZ9&A=b c'

[ "$failures" -eq 0 ]
