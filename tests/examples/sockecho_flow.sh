# sockecho against a client that sends without reading its echo: the client is held back
# (its sends stop going through) long before 200 MB, sockecho's resident memory grows by at
# most 16 MB meanwhile, a normal client beside it gets its echo intact, and once the first
# client reads, it gets back exactly what it had sent. SIGTERM then stops the server cleanly.
source "$(dirname "$0")/lib.sh"
need python3

mkfifo "$tmp/server.out"
# The sanitizers' quarantine keeps freed memory resident on purpose; it would be counted as
# growth here.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=1" \
  "$SOCKECHO" 0 >"$tmp/server.out" 2>"$tmp/server.err" &
server=$!; started+=("$server")
first_line "$tmp/server.out" || fail "sockecho did not announce itself: $(cat "$tmp/server.err")"
port=$(port_of "$line")

python3 - "$port" "$server" <<'EOF' || fail "the flow-control client failed"
import os, socket, sys, threading

port, pid = int(sys.argv[1]), int(sys.argv[2])

def rss_kib():
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise SystemExit("no VmRSS for sockecho")

def connect():
    return socket.create_connection(("127.0.0.1", port))

def read_back(client, count, piece):
    """Up to `count` bytes from `client`, in reads of `piece`; fewer when it ends first."""
    got = bytearray()
    while len(got) < count:
        chunk = client.recv(piece)
        if not chunk:
            break
        got += chunk
    return got

before = rss_kib()

# The greedy client: up to 200 MB, never reading. A send that has not gone through within
# 3 s means the server holds it back; that is when its memory is looked at.
greedy = connect()
greedy.settimeout(3)
piece = os.urandom(1 << 16)
total, sent = 200 * 1000 * 1000, 0
sent_bytes = bytearray()
try:
    while sent < total:
        n = greedy.send(piece)
        sent_bytes += piece[:n]
        sent += n
except socket.timeout:
    pass
growth_mib = (rss_kib() - before) / 1024
print(f"greedy client sent {sent} bytes before it was held back; sockecho grew {growth_mib:.1f} MiB")
if sent >= total:
    raise SystemExit(f"all {total} bytes went through: nothing held the client back")
if growth_mib > 16:
    raise SystemExit(f"sockecho grew by {growth_mib:.1f} MiB (at most 16 allowed)")

# A normal client beside it: 1 MiB out, read back at the same time, intact.
normal = connect()
normal.settimeout(20)
message = os.urandom(1 << 20)
sender = threading.Thread(target=normal.sendall, args=(message,))
sender.start()
echo = read_back(normal, len(message), 1 << 16)
sender.join()
if bytes(echo) != message:
    raise SystemExit(f"the normal client got {len(echo)} bytes back, not its {len(message)}")
normal.close()

# The greedy client reads at last: every byte it had sent comes back in order.
greedy.settimeout(20)
back = read_back(greedy, len(sent_bytes), 1 << 20)
if back != sent_bytes:
    raise SystemExit(f"the greedy client got {len(back)} of its {len(sent_bytes)} bytes back, or changed")
greedy.close()
EOF

kill -TERM "$server"
status=0; wait "$server" || status=$?
[[ $status -eq 0 ]] || fail "sockecho exited $status after SIGTERM: $(cat "$tmp/server.err")"
[[ ! -s $tmp/server.err ]] || fail "sockecho complained: $(cat "$tmp/server.err")"
echo "sockecho TCP: a client that does not read is held back; memory bounded; echoes intact"
