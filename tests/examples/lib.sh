# Shared by the tool tests: the suite's prologue (tests/support/script.sh: strict mode, a
# scratch folder, the processes a test started stopped at exit, fail and need), the two tools,
# and checks that print what went wrong.
source "$(dirname "${BASH_SOURCE[0]}")/../support/script.sh"
SOCKCAT=$1
SOCKECHO=$2

# expect_same FILE_A FILE_B WHAT
expect_same() {
  cmp -s "$1" "$2" || fail "$3: $(stat -c %s "$1") bytes sent, $(stat -c %s "$2") received, contents differ"
}

# port_of "listening on 127.0.0.1:40123" -> 40123
port_of() {
  local line=$1
  [[ $line =~ listening\ on\ ([0-9.]+):([0-9]+)$ ]] || fail "no listening line, got: '$line'"
  echo "${BASH_REMATCH[2]}"
}

# first_line FIFO: sets `line` to the first line written to FIFO (10 s at most; a bound, not a
# measure). The FIFO stays open on a descriptor of this shell, so later writes never fail.
first_line() {
  local fd
  exec {fd}<"$1"
  read -r -t 10 line <&"$fd"
}
