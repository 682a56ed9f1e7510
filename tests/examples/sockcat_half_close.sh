# sockcat over TCP closes its sending side when standard input ends, as nc -N does: a file
# piped from one sockcat to a `sockcat -l` whose own input stays open arrives whole and both
# exit 0; a peer that answers only after the end of the stream is still read; --no-shutdown
# keeps the sending side open; a peer that closes before all input was sent makes sockcat fail,
# never exit 0 with the input lost.
source "$(dirname "$0")/lib.sh"
need python3

head -c 1048576 /dev/urandom >"$tmp/file"

# sockcat to sockcat -l. The listener's input is a pipe nobody closes (like a terminal), so it
# ends only because its peer closed; `timeout` is a bound against a hang, not a measure.
mkfifo "$tmp/l.in" "$tmp/l.err"
exec {keep}<>"$tmp/l.in"
timeout 20 "$SOCKCAT" -l 0 <"$tmp/l.in" >"$tmp/l.out" 2>"$tmp/l.err" &
listener=$!; started+=("$listener")
first_line "$tmp/l.err" || fail "sockcat -l did not announce itself"
port=$(port_of "$line")
status=0
timeout 20 "$SOCKCAT" 127.0.0.1 "$port" <"$tmp/file" >"$tmp/c.out" 2>"$tmp/c.err" || status=$?
[[ $status -eq 0 ]] || fail "sockcat HOST PORT < file exited $status: $(cat "$tmp/c.err")"
status=0; wait "$listener" || status=$?
[[ $status -eq 0 ]] || fail "sockcat -l exited $status after its peer closed"
expect_same "$tmp/file" "$tmp/l.out" "file from sockcat to sockcat -l"
exec {keep}>&-

# A server that reads to the end of the stream (or waits 1 s for it), then answers what it saw
# and closes.
mkfifo "$tmp/srv.out"
python3 -u - >"$tmp/srv.out" <<'PY' &
import socket
srv = socket.socket()
srv.bind(("127.0.0.1", 0))
srv.listen(2)
print(srv.getsockname()[1], flush=True)
for _ in range(2):
    conn, _ = srv.accept()
    data, ended = b"", False
    conn.settimeout(10)
    while len(data) < 4:
        data += conn.recv(4 - len(data))
    conn.settimeout(1)
    try:
        ended = conn.recv(1) == b""
    except socket.timeout:
        pass
    conn.sendall(b"got %s, %s\n" % (data, b"end of stream" if ended else b"still open"))
    conn.close()
PY
started+=("$!")
first_line "$tmp/srv.out" || fail "the python server did not start"
port=$line
for mode in default --no-shutdown; do
  args=(127.0.0.1 "$port")
  want="got ping, end of stream"
  if [[ $mode == --no-shutdown ]]; then
    args=(--no-shutdown "${args[@]}")
    want="got ping, still open"
  fi
  status=0
  printf ping | timeout 20 "$SOCKCAT" "${args[@]}" >"$tmp/answer" 2>"$tmp/err" || status=$?
  [[ $status -eq 0 ]] || fail "sockcat ${args[*]} exited $status: $(cat "$tmp/err")"
  [[ $(cat "$tmp/answer") == "$want" ]] || fail "sockcat ${args[*]}: the server said '$(cat "$tmp/answer")'"
done
# A listener whose own input is empty ends its side at once. The other sockcat may still get
# its file across before that end arrives; if not, it says so and fails.
head -c 8388608 /dev/urandom >"$tmp/big"
for round in 1 2 3; do
  rm -f "$tmp/l.err"; mkfifo "$tmp/l.err"
  timeout 20 "$SOCKCAT" -l 0 </dev/null >"$tmp/l.out" 2>"$tmp/l.err" &
  listener=$!; started+=("$listener")
  first_line "$tmp/l.err" || fail "sockcat -l did not announce itself"
  port=$(port_of "$line")
  status=0
  timeout 20 "$SOCKCAT" 127.0.0.1 "$port" <"$tmp/big" >/dev/null 2>"$tmp/c.err" || status=$?
  wait "$listener" || true
  if [[ $status -eq 0 ]]; then
    expect_same "$tmp/big" "$tmp/l.out" "sockcat exited 0 against a listener that ended first"
  else
    grep -q "the peer closed before all input was sent" "$tmp/c.err" ||
      fail "sockcat against a listener that ended first exited $status: $(cat "$tmp/c.err")"
  fi
done

echo "sockcat: half-close at the end of input; the answer after it is read; --no-shutdown keeps it open"
