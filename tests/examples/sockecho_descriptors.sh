# sockecho out of file descriptors: under `ulimit -n 64`, 100 clients connect at once and each
# sends a line. The server echoes those it could accept, says once that it ran out, stays
# nearly idle while the others wait (no spinning on the accept it cannot make), and serves
# every waiting client as soon as the first ones close and descriptors are free again.
source "$(dirname "$0")/lib.sh"
need python3
# The sanitizers' runtime needs descriptors of its own (for its checks and its reports), which
# a process out of descriptors cannot give it.
libs=$(ldd "$SOCKECHO" 2>/dev/null || true)
if [[ $libs == *libasan* || $libs == *libubsan* ]]; then
  echo "skipped: a sanitizer build cannot run out of descriptors"; exit 77
fi

mkfifo "$tmp/server.out" "$tmp/go"
( ulimit -n 64 && exec "$SOCKECHO" 0 ) >"$tmp/server.out" 2>"$tmp/server.err" &
server=$!; started+=("$server")
first_line "$tmp/server.out" || fail "sockecho did not announce itself: $(cat "$tmp/server.err")"
port=$(port_of "$line")

# The clients: all connect (the kernel queues what the server has not accepted), then wait for
# the word to go on; then close the echoed ones and wait for every other echo.
cat >"$tmp/clients.py" <<'PY'
import select, socket, sys, time
port, n = int(sys.argv[1]), 100
conns = []
for i in range(n):
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    s.sendall(b"client %d\n" % i)
    conns.append(s)
got = {s: b"" for s in conns}
def collect(wait):
    r, _, _ = select.select([s for s in conns if not got[s].endswith(b"\n")], [], [], wait)
    for s in r:
        data = s.recv(100)
        if not data:
            sys.exit("a connection was closed before its echo")
        got[s] += data
deadline = time.time() + 10
while time.time() < deadline and sum(g.endswith(b"\n") for g in got.values()) < 30:
    collect(0.2)
echoed = sum(g.endswith(b"\n") for g in got.values())
print(echoed, flush=True)
open(sys.argv[2]).readline()  # the server's idle time has been measured
for s in [s for s in conns if got[s].endswith(b"\n")]:
    conns.remove(s)
    s.close()
deadline = time.time() + 20
while conns and time.time() < deadline:
    collect(0.5)
    for s in [s for s in conns if got[s].endswith(b"\n")]:
        conns.remove(s)
        s.close()
print(len(conns), flush=True)
PY
python3 "$tmp/clients.py" "$port" "$tmp/go" >"$tmp/clients.out" 2>"$tmp/clients.err" &
clients=$!; started+=("$clients")
for i in $(seq 200); do [[ -s $tmp/clients.out ]] && break; sleep 0.1; done
read -r -t 20 echoed <"$tmp/clients.out" || fail "the clients did not connect: $(cat "$tmp/clients.err")"
(( echoed >= 30 && echoed < 100 )) || fail "$echoed clients echoed before any closed (expected some, not all)"

# CPU time of the server over two seconds in which it is out of descriptors with clients
# waiting: a loop that retries the accept takes the whole core.
ticks() { awk '{ print $14 + $15 }' "/proc/$server/stat"; }
sleep 0.5
before=$(ticks); sleep 2; after=$(ticks)
hz=$(getconf CLK_TCK)
(( (after - before) * 100 < 20 * 2 * hz )) ||
  fail "sockecho used $(( (after - before) * 100 / (2 * hz) ))% of a core while out of descriptors"

echo go >"$tmp/go"
wait "$clients" || fail "clients failed: $(cat "$tmp/clients.err")"
left=$(tail -n 1 "$tmp/clients.out")
[[ $left == 0 ]] || fail "$left clients got no echo after descriptors were free again"

kill -TERM "$server"
status=0; wait "$server" || status=$?
[[ $status -eq 0 ]] || fail "sockecho exited $status after SIGTERM: $(cat "$tmp/server.err")"
# Running out was said on standard error, and nothing else was: once, and once more each time
# it ran out again after taking a waiting client (as the first ones close, each freed
# descriptor may take one and leave the server out again), so never more often than clients
# waited.
expected="sockecho: Too many open files. Waiting connections are accepted once descriptors are free."
said=0
while IFS= read -r said_line; do
  [[ $said_line == "$expected" ]] || fail "sockecho wrote \"$said_line\", not \"$expected\""
  said=$((said + 1))
done <"$tmp/server.err"
(( said >= 1 && said <= 100 - echoed )) ||
  fail "sockecho said $said times that it ran out, with $(( 100 - echoed )) clients waiting"
echo "sockecho out of descriptors: $echoed echoed at once, said so $said times, idle while the rest waited, all served after"
