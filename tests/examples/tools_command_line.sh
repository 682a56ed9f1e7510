# The tools' command lines: --help, usage errors (status 2, a message naming the problem) and
# network errors (status 1, the component's error text).
source "$(dirname "$0")/lib.sh"

# expect STATUS PATTERN TOOL ARGS...   (PATTERN is looked for in stdout+stderr)
expect() {
  local want=$1 pattern=$2; shift 2
  local status=0
  "$@" </dev/null >"$tmp/out" 2>&1 || status=$?
  [[ $status -eq $want ]] || fail "$* exited $status, expected $want: $(cat "$tmp/out")"
  grep -q -- "$pattern" "$tmp/out" || fail "$*: no '$pattern' in: $(cat "$tmp/out")"
}

expect 0 "usage: sockcat" "$SOCKCAT" --help
expect 0 "usage: sockecho" "$SOCKECHO" -h
expect 2 "expected HOST PORT" "$SOCKCAT"
expect 2 "expected HOST PORT" "$SOCKCAT" localhost
expect 2 "not a port number" "$SOCKCAT" localhost 65536
expect 2 "not a port number" "$SOCKCAT" localhost http
expect 2 "port 0 cannot" "$SOCKCAT" localhost 0
expect 2 "-l takes one PORT" "$SOCKCAT" -l localhost 80
expect 2 "unknown option -x" "$SOCKCAT" -x localhost 80
expect 2 "not a dotted IPv4 address" "$SOCKCAT" -l -b localhost 0
expect 2 "expected one PORT" "$SOCKECHO"
expect 2 "not a port number" "$SOCKECHO" 99999
expect 2 "unknown option -1" "$SOCKECHO" -1
expect 2 "-b needs an address" "$SOCKECHO" -b

# A port where nothing listens: a server started and stopped again frees its port.
mkfifo "$tmp/s1" "$tmp/s2"
"$SOCKECHO" 0 >"$tmp/s1" &
first=$!
first_line "$tmp/s1" || fail "sockecho did not start"
port=$(port_of "$line")
kill -TERM "$first"; wait "$first" || true
expect 1 "127.0.0.1:$port: Connection refused." "$SOCKCAT" 127.0.0.1 "$port"

# A port that is taken: the second server cannot bind.
"$SOCKECHO" 0 >"$tmp/s2" &
started+=("$!")
first_line "$tmp/s2" || fail "sockecho did not start"
port=$(port_of "$line")
expect 1 "Address already in use" "$SOCKECHO" "$port"
expect 1 "Address already in use" "$SOCKCAT" -l "$port"

# A name that does not resolve: both forms name the host, the port and the lookup's text (which
# depends on the resolver: "Host not found." here, another text without a network), the same.
for form in tcp udp; do
  args=(no.such.host.invalid 80); [[ $form == udp ]] && args=(-u "${args[@]}")
  status=0
  echo hi | "$SOCKCAT" "${args[@]}" >/dev/null 2>"$tmp/$form.err" || status=$?
  [[ $status -eq 1 ]] || fail "sockcat ${args[*]} exited $status: $(cat "$tmp/$form.err")"
done
grep -qx 'sockcat: no.such.host.invalid:80: [A-Z].*\.' "$tmp/tcp.err" ||
  fail "sockcat no.such.host.invalid 80 said: $(cat "$tmp/tcp.err")"
cmp -s "$tmp/tcp.err" "$tmp/udp.err" ||
  fail "sockcat -u said '$(cat "$tmp/udp.err")', the TCP form '$(cat "$tmp/tcp.err")'"

# -b is refused without -l or -u (the usage line and the man page agree: programs_man_pages).
expect 2 "-b applies to -l or -u only" "$SOCKCAT" -b 127.0.0.1 localhost 80
echo "command lines: help, usage and network errors as expected"
