#!/usr/bin/env bash
# The cross-implementation matrix over every implementation at once: the
# C interface, drelode, Python, PHP, Node, Go, Ruby, Java and C#.  Each
# makes the tokens of tests/cross/matrix.py's cases and every token opens
# in every other (tests/cross/README.md).  The runners use what the binding
# stages built: the library, drelode, the Python and PHP modules in
# build/bindings (80), the Node addon (82), the Java jar and the C#
# assembly (88); the Go and Ruby runners build against build/bindings
# themselves.  Without those stages in the run the runners build what
# they miss.
#   tests/cross/matrix.py --build build/bindings --require ...
# after: 80-python-php
# after: 82-node
# after: 87-go-ruby
# after: 88-jvm-dotnet
# packages: python3 golang-go ruby ruby-dev pkg-config openjdk-17-jdk-headless mono-devel
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/deps.sh --stages "$0"
build=build/bindings
[ -f "$build/tests/token/drelo_cross_runner" ] || cmake --workflow --preset bindings
everyone=capi,drelode,python,php,node,go,ruby,java,csharp
/usr/bin/python3 tests/cross/matrix.py --build "$build" --require "$everyone"
