# ./vigil test's closing summary, with the suite functions it sources run on real CTest trees:
# a tree whose tests all pass adds nothing; a tree with failing tests adds each failing test's
# name (and none of the passing ones), also names with spaces and more than one tree; a
# directory without tests is named as such; the summary lists them all at the very
# end and fails, or says that all passed.
#   suite_summary.sh SCRIPTS_DIR
source "$(dirname "$0")/../support/script.sh"
scripts=$1

# tree NAME TEST=COMMAND...: a configured CTest tree in $tmp/NAME with those tests.
tree() {
  local name=$1; shift
  mkdir -p "$tmp/src-$name"
  {
    echo "cmake_minimum_required(VERSION 3.19)"
    echo "project(t NONE)"
    echo "enable_testing()"
    local t
    for t in "$@"; do echo "add_test(NAME \"${t%%=*}\" COMMAND ${t#*=})"; done
  } >"$tmp/src-$name/CMakeLists.txt"
  cmake -S "$tmp/src-$name" -B "$tmp/$name" >/dev/null || fail "cmake could not configure $name"
}

tree green "passes=true" "also passes=true"
tree mixed "passes=true" "fails=false" "fails too=sh -c \"exit 3\"" "passes again=true"
tree other "breaks=false"
mkdir "$tmp/empty"

# summary DIR...: runs the suites of the trees in a fresh shell and prints what the summary
# wrote on standard error, then "status N".
summary() {
  bash -c '
    set -euo pipefail
    source "$1/suite.sh"; shift
    status=0
    for dir in "$@"; do run_suite "$dir" >/dev/null 2>&1 || status=1; done
    report_suites || status=1
    echo "status $status" >&2
  ' summary "$scripts" "$@" 2>&1
}

got=$(summary "$tmp/green")
expected="vigil: all tests passed in both builds and the fuzz runs
status 0"
[[ $got == "$expected" ]] || fail "passing tree: got
$got"

got=$(summary "$tmp/green" "$tmp/mixed" "$tmp/other" "$tmp/empty")
expected="vigil: tests FAILED:
vigil:   mixed: fails
vigil:   mixed: fails too
vigil:   other: breaks
vigil:   empty: ctest found no tests or failed before any test failed
status 1"
[[ $got == "$expected" ]] || fail "failing trees: got
$got
expected
$expected"

# What ./vigil prints last is that summary: its own lines, after everything ctest wrote.
got=$(bash -c 'source "$1/suite.sh"; run_suite "$2" || true; report_suites || true' \
        summary "$scripts" "$tmp/mixed" 2>&1 | tail -n 3)
expected="vigil: tests FAILED:
vigil:   mixed: fails
vigil:   mixed: fails too"
[[ $got == "$expected" ]] || fail "the summary is not the end of the output: got
$got"
echo "suite summary: failing tests named at the end, passing ones not"
