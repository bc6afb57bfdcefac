# Sourced by the stages that run more than one check (a preset's workflow,
# then the stage's own checks): step runs one check, records its failure and
# goes on, so that one run reports every broken check; finish_steps ends the
# stage with the summary.  A stage may add to failures itself.
# shellcheck shell=bash

failures=()

# step NAME COMMAND...: runs one check, records its failure, and returns its
# status so that steps depending on it can be skipped.
step() {
  local name=$1
  shift
  echo "--- $name"
  local start=$SECONDS
  if "$@"; then
    echo "--- $name: ok ($((SECONDS - start)) s)"
    return 0
  fi
  echo "--- $name: FAILED ($((SECONDS - start)) s)"
  failures+=("$name")
  return 1
}

# finish_steps LABEL: prints the summary and exits non-zero if a step failed.
finish_steps() {
  if [ ${#failures[@]} -gt 0 ]; then
    echo "$1: failed: ${failures[*]}"
    exit 1
  fi
  echo "$1: all checks passed"
  exit 0
}
