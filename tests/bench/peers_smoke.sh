# The peer benchmark's parts, run for a moment: every echo server (sockecho and the peers that
# are built) serves each load of the load generator, which checks every echo; the generator
# rejects a server whose echo is wrong; and the driver prints its table for a short run.
# Arguments: PEER_LOAD RUN_PEERS_PY BIN_DIR SERVER...
source "$(dirname "$0")/../support/script.sh"
LOADGEN=$1
DRIVER=$2
BIN=$3
shift 3

# start NAME COMMAND...: runs a server and sets `port` to the port it announces.
start() {
  local name=$1 line fd
  shift
  mkfifo "$tmp/$name.out"
  "$@" > "$tmp/$name.out" 2> "$tmp/$name.err" &
  started+=($!)
  exec {fd}<"$tmp/$name.out"
  read -r -t 10 line <&"$fd" || fail "$name did not start: $(cat "$tmp/$name.err")"
  [[ $line =~ ^listening\ on\ 127\.0\.0\.1:([0-9]+)$ ]] || fail "$name announced '$line'"
  port=${BASH_REMATCH[1]}
}

# load PORT ARGS...: runs one load that must succeed with a figure.
load() {
  local port=$1 out
  shift
  out=$("$LOADGEN" -p "$port" --timeout 30 "$@") || fail "$server: peer_load $* failed"
  [[ $out =~ units=[1-9][0-9]*\ .*value= ]] || fail "$server: peer_load $* printed '$out'"
}

# Each server as the driver runs it; the raw-epoll one also edge-triggered (-e), where the
# bulk load has it read until the socket is empty and resume after a full send queue.
for path in "$@"; do
  modes=("")
  [ "$(basename "$path")" = peer_epoll ] && modes+=("-e")
  for mode in "${modes[@]}"; do
    server=$(basename "$path")${mode:+$mode}
    start "$server" "$path" $mode 0
    tcp=$port
    start "$server-udp" "$path" $mode -u 0
    udp=$port
    load "$tcp" bulk --bytes 3M
    load "$tcp" bulk --bytes 3M --conns 3 --chunk 100K
    load "$tcp" pingpong --conns 1 --size 64 --count 200
    load "$tcp" pingpong --conns 7 --size 4096 --count 300 --threads 2
    load "$udp" udp --size 64 --count 200
    load "$tcp" burst --conns 5 --size 100
  done
done

# A server that answers with one byte changed must fail the ping-pong and the bulk load.
cat > "$tmp/bad_echo.py" <<'PY'
import socket, sys, threading
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(8)
print("listening on 127.0.0.1:%d" % s.getsockname()[1], flush=True)
def serve(c):
    while True:
        data = c.recv(65536)
        if not data:
            return
        c.sendall(bytes([data[0] ^ 1]) + data[1:])
while True:
    threading.Thread(target=serve, args=(s.accept()[0],), daemon=True).start()
PY
server=bad_echo
start bad_echo python3 "$tmp/bad_echo.py"
for args in "pingpong --count 10" "bulk --bytes 1M"; do
  set +e
  err=$("$LOADGEN" -p "$port" --timeout 30 $args 2>&1 >/dev/null)
  status=$?
  set -e
  [ "$status" -eq 1 ] || fail "peer_load $args accepted a wrong echo (status $status)"
  [[ $err == *differs* ]] || fail "peer_load $args: unexpected complaint '$err'"
done

# The driver: a short run over two servers prints the table with a ratio for each load.
out=$(python3 "$DRIVER" --bin "$BIN" --servers sockecho,epoll --loads pp1,udp --rounds 2 \
        --seconds 0.1 --no-count 2>&1) || fail "the driver failed: $out"
for row in "ping-pong 64 B, 1 connection" "UDP 64 B request/reply"; do
  grep -Eq "^\| $row \| rt/s \| [0-9.]+k? \([0-9.]+k?–[0-9.]+k?\) \| .* \| [0-9.]+× \([0-9.]+–[0-9.]+; epoll\) \|$" \
    <<<"$out" || fail "the driver's table lacks a full row for '$row': $out"
  # ... and says what limited it.
  grep -Eq "^\| $row \| [0-9]+ %, [0-9]+ % \| [0-9]+ %, [0-9]+ % \| (server-bound|generator-bound|both busy|neither busy)" \
    <<<"$out" || fail "the driver's limit table lacks a row for '$row': $out"
done
echo "peer benchmark smoke test passed"
