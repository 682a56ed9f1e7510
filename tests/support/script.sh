# The prologue of the bash tests of the tools, the programs, the bench and the packages, sourced
# first: strict mode, a scratch folder `tmp` removed at exit, the processes a test started (their
# pids added to `started`) stopped at exit, fail (one FAIL line on standard error, status 1) and
# need (a program that must be installed). The X11 and Wayland scenarios have their own lib.sh.
set -euo pipefail
tmp=$(mktemp -d)
started=()
cleanup() {
  local pid
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
need() { command -v "$1" >/dev/null || fail "$1 is not installed (./vigil test installs it)"; }
