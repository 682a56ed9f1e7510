# sockcat over TCP keeps the connection open when standard input ends, as nc does, and with -N
# closes its sending side once all input is sent, as nc -N does: a file piped from `sockcat -N`
# to a `sockcat -l` whose own input stays open arrives whole and both exit 0; a peer that
# answers only after the end of the stream is still read; without -N (or with --no-shutdown)
# the sending side stays open; a listener whose input is empty (`< /dev/null`, the way scripts
# receive with nc) keeps the connection open, so the whole file arrives every time.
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
timeout 20 "$SOCKCAT" -N 127.0.0.1 "$port" <"$tmp/file" >"$tmp/c.out" 2>"$tmp/c.err" || status=$?
[[ $status -eq 0 ]] || fail "sockcat -N HOST PORT < file exited $status: $(cat "$tmp/c.err")"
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
srv.listen(3)
print(srv.getsockname()[1], flush=True)
for _ in range(3):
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
for mode in default -N --no-shutdown; do
  args=(127.0.0.1 "$port")
  want="got ping, still open"
  if [[ $mode != default ]]; then args=("$mode" "${args[@]}"); fi
  if [[ $mode == -N ]]; then want="got ping, end of stream"; fi
  status=0
  printf ping | timeout 20 "$SOCKCAT" "${args[@]}" >"$tmp/answer" 2>"$tmp/err" || status=$?
  [[ $status -eq 0 ]] || fail "sockcat ${args[*]} exited $status: $(cat "$tmp/err")"
  [[ $(cat "$tmp/answer") == "$want" ]] || fail "sockcat ${args[*]}: the server said '$(cat "$tmp/answer")'"
done
# A listener whose own input is empty keeps its side open: the file arrives whole every time.
head -c 8388608 /dev/urandom >"$tmp/big"
for round in 1 2 3; do
  rm -f "$tmp/l.err"; mkfifo "$tmp/l.err"
  timeout 20 "$SOCKCAT" -l 0 </dev/null >"$tmp/l.out" 2>"$tmp/l.err" &
  listener=$!; started+=("$listener")
  first_line "$tmp/l.err" || fail "sockcat -l did not announce itself"
  port=$(port_of "$line")
  status=0
  timeout 20 "$SOCKCAT" -N 127.0.0.1 "$port" <"$tmp/big" >/dev/null 2>"$tmp/c.err" || status=$?
  [[ $status -eq 0 ]] || fail "round $round: sockcat -N to a listener < /dev/null exited $status: $(cat "$tmp/c.err")"
  status=0; wait "$listener" || status=$?
  [[ $status -eq 0 ]] || fail "round $round: sockcat -l < /dev/null exited $status"
  expect_same "$tmp/big" "$tmp/l.out" "round $round: sockcat -N to sockcat -l < /dev/null"
done

echo "sockcat: the connection stays open at the end of input; -N half-closes and the answer after it is read"
