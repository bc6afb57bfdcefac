#!/usr/bin/env bash
# Every manifest carries the version of project() in CMakeLists.txt: the
# Python package (pyproject.toml and drelocrypt.__version__), the Node
# package (package.json and its lock file), the PECL package.xml, the PHP
# extension's version, the Java binding's pom.xml, the C# binding's nuspec,
# and the newest debian/changelog entry.  Prints each
# and fails when one differs.
set -euo pipefail
cd "$(dirname "$0")/.."

version=$(sed -n 's/^project(dreloCrypt VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "no version in project() of CMakeLists.txt"; exit 1; }
echo "project(): $version"

first_match() { # first_match FILE SED-EXPRESSION
  sed -n "$2" "$1" | head -n 1
}
node_field() { # node_field FILE EXPRESSION-ON-j
  node -e "const j = JSON.parse(require('fs').readFileSync(process.argv[1], 'utf8')); console.log($2)" "$1"
}

declare -A found=(
  [bindings/python/pyproject.toml]=$(first_match bindings/python/pyproject.toml 's/^version = "\(.*\)"$/\1/p')
  [bindings/python/src/drelocrypt/__init__.py]=$(first_match bindings/python/src/drelocrypt/__init__.py 's/^__version__ = "\([^"]*\)".*/\1/p')
  [bindings/node/package.json]=$(node_field bindings/node/package.json 'j.version')
  [bindings/node/package-lock.json]=$(node_field bindings/node/package-lock.json 'j.version + " " + j.packages[""].version')
  [bindings/php/package.xml]=$(first_match bindings/php/package.xml '/<version>/,/<\/version>/s|.*<release>\(.*\)</release>.*|\1|p')
  [bindings/php/php_drelocrypt.h]=$(first_match bindings/php/php_drelocrypt.h 's/^#define PHP_DRELOCRYPT_VERSION "\(.*\)"$/\1/p')
  [bindings/java/pom.xml]=$(first_match bindings/java/pom.xml 's:^  <version>\(.*\)</version>$:\1:p')
  [bindings/csharp/DreloCrypt.nuspec]=$(first_match bindings/csharp/DreloCrypt.nuspec 's:^    <version>\(.*\)</version>$:\1:p')
  [debian/changelog]=$(dpkg-parsechangelog -l debian/changelog -S Version 2>/dev/null ||
    first_match debian/changelog '1s/^[^ ]* (\([^)]*\)).*/\1/p')
)
status=0
for file in $(printf '%s\n' "${!found[@]}" | sort); do
  for v in ${found[$file]:-missing}; do
    if [ "$v" = "$version" ]; then
      echo "  $file: $v"
    else
      echo "  $file: $v, expected $version"
      status=1
    fi
  done
done
[ $status -eq 0 ] && echo "every manifest carries $version" || echo "versions differ from project()"
exit $status
