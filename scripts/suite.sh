# suite.sh: running the CTest suite of a build tree and naming its failing tests at the end.
# Sourced by ./vigil (and by its test); defines:
#   say TEXT...            a "vigil: " line on standard error
#   run_suite DIR [ctest options...]
#                          runs the tree's tests; on a failure notes each failing test as
#                          "TREE: NAME" in failed_tests (ctest's own list of them), or that
#                          ctest found no tests or failed before any test did; returns
#                          ctest's success
#   report_suites          the closing summary: every noted failure, one a line, after
#                          "tests FAILED:", or that all passed; returns 1 after a failure
# The number of tests run at once is $jobs (2 when unset).

say() { printf 'vigil: %s\n' "$*" >&2; }

failed_tests=()

run_suite() {
  local dir=$1; shift
  local list=$dir/Testing/Temporary/LastTestsFailed.log line
  rm -f "$list"
  say "running the suite in $dir"
  ctest --test-dir "$dir" -j"${jobs:-2}" --output-on-failure --timeout 300 --no-tests=error "$@" && return 0
  if [ -s "$list" ]; then
    # Lines are "NUMBER:NAME"; the last one has no line end.
    while IFS= read -r line || [ -n "$line" ]; do failed_tests+=("${dir##*/}: ${line#*:}"); done < "$list"
  else
    failed_tests+=("${dir##*/}: ctest found no tests or failed before any test failed")
  fi
  return 1
}

report_suites() {
  local line
  if [ ${#failed_tests[@]} -ne 0 ]; then
    say "tests FAILED:"
    for line in "${failed_tests[@]}"; do say "  $line"; done
    return 1
  fi
  say "all tests passed in both builds and the fuzz runs"
}
