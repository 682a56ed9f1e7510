# The README's embedding example asks a monitor on 127.0.0.1:1979 once and prints its reply:
# socat stands in for the monitor and answers the first request it gets. The port is the fixed
# 1979, so where the machine allows it the test runs in a network namespace of its own, where no
# monitor of the machine (or of another test run) can answer in socat's place.
if [ -z "${VIGIL_OWN_NETWORK:-}" ]; then
  for own in "unshare -n" "unshare -rn"; do
    if $own true 2>/dev/null; then
      exec env VIGIL_OWN_NETWORK=1 $own bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
    fi
  done
  echo "note: no network namespace of its own; sharing the machine's" >&2
fi
source "$(dirname "$0")/lib.sh"
need socat
client=$3

printf '12 %%|2.00 MHz|line' >"$tmp/reply"
socat -T 5 UDP-RECVFROM:1979,bind=127.0.0.1,reuseaddr SYSTEM:"cat $tmp/reply" 2>"$tmp/socat.err" &
peer=$!; started+=("$peer")
# Wait (5 s at most) until socat holds the port.
for _ in $(seq 50); do ss -Hlun 'sport = :1979' | grep -q 127.0.0.1 && break; sleep 0.1; done
out=$("$client") || fail "stats_client ended with an error: $out $(cat "$tmp/socat.err")"
[ "$out" = "12 %|2.00 MHz|line" ] || fail "stats_client printed '$out'"
echo "ok: the embedding example printed the reply"
