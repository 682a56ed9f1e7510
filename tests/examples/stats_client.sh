# The README's embedding example asks a monitor on 127.0.0.1:1979 once and prints its reply:
# socat stands in for the monitor and answers the first request it gets.
# In a network namespace of its own where one can be made (a fresh loopback: no monitor of
# this machine, nor another test, holds 1979 there); otherwise on the machine's loopback.
if [[ -z ${VIGIL_OWN_NETWORK:-} ]] && unshare -n true 2>/dev/null; then
  VIGIL_OWN_NETWORK=1 exec unshare -n bash -c 'ip link set lo up && exec bash "$@"' bash "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"
need socat
client=$3

printf '12 %%|2.00 MHz|line' >"$tmp/reply"
# The reply is read from the file and what arrives goes to /dev/null, with no process started
# per request (a shell started only when the request comes can miss the client's 2 s on a busy
# machine).
socat -T 5 UDP-RECVFROM:1979,bind=127.0.0.1,reuseaddr "OPEN:$tmp/reply,rdonly!!OPEN:/dev/null,wronly" 2>"$tmp/socat.err" &
peer=$!; started+=("$peer")
# Wait (5 s at most) until socat holds the port.
for _ in $(seq 50); do ss -Hlun 'sport = :1979' | grep -q 127.0.0.1 && break; sleep 0.1; done
out=$("$client") || fail "stats_client ended with an error: $out $(cat "$tmp/socat.err")"
[ "$out" = "12 %|2.00 MHz|line" ] || fail "stats_client printed '$out'"
echo "ok: the embedding example printed the reply"
