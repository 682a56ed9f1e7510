# The guide's three programs (examples/component/) against real peers written in python3: the
# TCP server with two clients at once and SIGTERM, the TCP client against a one-shot server
# (bytes through unchanged) and against a refused port, the UDP peer against a datagram peer
# (text through the code page). Also run by the package test on the programs it builds against
# the installed package.
#   component_examples.sh DIR   (DIR holds tcp_server, tcp_client and udp_peer)
source "$(dirname "$0")/../support/script.sh"
bin=$1
need python3

# first_line FILE PATTERN: waits (10 s at most, a bound) for a line of FILE matching PATTERN
# and prints it.
first_line() {
  local i
  for ((i = 0; i < 1000; i++)); do
    if grep -m1 -E "$2" "$1" 2>/dev/null; then return 0; fi
    sleep 0.01
  done
  fail "no line matching '$2' in $1: $(cat "$1")"
}

# --- The TCP server: two clients at once, lines upper-cased, then SIGTERM ------------------------
"$bin/tcp_server" 0 >"$tmp/server.out" 2>&1 &
server=$!
started+=("$server")
line=$(first_line "$tmp/server.out" '^listening on 127\.0\.0\.1:[0-9]+$')
port=${line##*:}
python3 - "$port" >"$tmp/clients.out" <<'PY' || fail "the server's clients: $(cat "$tmp/clients.out")"
import socket, sys
port = int(sys.argv[1])
a = socket.create_connection(("127.0.0.1", port), timeout=10)
b = socket.create_connection(("127.0.0.1", port), timeout=10)
def reply(s, n):
    got = b""
    while len(got) < n:
        chunk = s.recv(n - len(got))
        if not chunk: break
        got += chunk
    return got
a.sendall(b"hello\nwor")          # a line and a part: only the line comes back now
b.sendall(b"second client\n")
assert reply(b, 14) == b"SECOND CLIENT\n", "b"
assert reply(a, 6) == b"HELLO\n", "a's first line"
a.sendall(b"ld\n")
assert reply(a, 6) == b"WORLD\n", "a's second line, put together"
a.close(); b.close()
print("ok")
PY
# Both clients closed: two lines each in the server's output.
for ((i = 0; i < 1000; i++)); do
  [ "$(grep -c ' closed$' "$tmp/server.out")" = 2 ] && break
  sleep 0.01
done
[ "$(grep -c ' connected$' "$tmp/server.out")" = 2 ] || fail "server output: $(cat "$tmp/server.out")"
[ "$(grep -c ' closed$' "$tmp/server.out")" = 2 ] || fail "server output: $(cat "$tmp/server.out")"
kill -TERM "$server"
status=0
wait "$server" || status=$?
[ "$status" = 0 ] || fail "tcp_server ended with status $status on SIGTERM: $(cat "$tmp/server.out")"
[ "$(tail -n1 "$tmp/server.out")" = stopped ] || fail "tcp_server did not say stopped: $(cat "$tmp/server.out")"

# --- The TCP client: a one-shot server that answers in bytes of every kind, then closes ----------
python3 - >"$tmp/peer.out" 2>&1 <<'PY' &
import socket, sys
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(1)
print(s.getsockname()[1], flush=True)
c, _ = s.accept(); c.settimeout(10)
got = b""
while not got.endswith(b"\r\n"):
    chunk = c.recv(100)
    if not chunk: break
    got += chunk
c.sendall(b"you said " + got + "€ → ü\n".encode() + bytes([0, 255]) + b"\n")
c.close()
PY
started+=("$!")
port=$(first_line "$tmp/peer.out" '^[0-9]+$')
"$bin/tcp_client" 127.0.0.1 "$port" ping >"$tmp/client.out" 2>"$tmp/client.err" ||
  fail "tcp_client failed: $(cat "$tmp/client.err")"
printf 'you said ping\r\n€ → ü\n\000\377\n' >"$tmp/client.expected"
cmp -s "$tmp/client.out" "$tmp/client.expected" ||
  fail "tcp_client printed $(od -c "$tmp/client.out" | head -5)"

# A port where nobody listens: the Error event's description and number.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
status=0
"$bin/tcp_client" 127.0.0.1 "$port" ping >"$tmp/client.out" 2>"$tmp/client.err" || status=$?
[ "$status" = 1 ] || fail "tcp_client to a closed port: status $status"
[ "$(cat "$tmp/client.err")" = "tcp_client: 127.0.0.1:$port: Connection refused. (10061)" ] ||
  fail "tcp_client to a closed port said: $(cat "$tmp/client.err")"

# --- The UDP peer: a datagram out, three back (the last one "bye") -------------------------------
python3 - >"$tmp/udp.out" 2>&1 <<'PY' &
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); s.settimeout(10)
print(s.getsockname()[1], flush=True)
data, sender = s.recvfrom(100)
print("got", data.decode(), sender[1], flush=True)
for reply in (b"one", b"caf\xe9", b"bye"):   # \xe9 is Windows-1252's e acute
    s.sendto(reply, sender)
PY
started+=("$!")
port=$(first_line "$tmp/udp.out" '^[0-9]+$')
"$bin/udp_peer" 127.0.0.1 "$port" hi >"$tmp/peer.out" 2>&1 || fail "udp_peer failed: $(cat "$tmp/peer.out")"
own=$(sed -n 's/^bound to 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$tmp/peer.out")
[ -n "$own" ] || fail "udp_peer did not say where it is bound: $(cat "$tmp/peer.out")"
grep -qx "got hi $own" "$tmp/udp.out" || fail "the datagram peer got: $(cat "$tmp/udp.out")"
printf 'bound to 127.0.0.1:%s\nfrom 127.0.0.1:%s: one\nfrom 127.0.0.1:%s: café\nfrom 127.0.0.1:%s: bye\n' \
  "$own" "$port" "$port" "$port" >"$tmp/peer.expected"
diff "$tmp/peer.expected" "$tmp/peer.out" >&2 || fail "udp_peer's output differs (above)"
echo "ok: tcp_server, tcp_client and udp_peer against python peers"
