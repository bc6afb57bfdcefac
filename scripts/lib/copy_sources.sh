# Sourced by the stages that build a binding away from the source tree.
# shellcheck shell=bash

# copy_sources DIR PATH...: copies the source files under each PATH (those
# git tracks or would track, never build products left in the tree) to DIR,
# keeping their paths below bindings/.
copy_sources() {
  local dir=$1
  shift
  mkdir -p "$dir"
  git ls-files -z --cached --others --exclude-standard -- "$@" |
    (cd bindings && sed -z 's|^bindings/||' | xargs -0 tar -cf - ) | tar -xf - -C "$dir"
}
