# The README's embedding example when no monitor answers on 127.0.0.1:1979: status 1 and a
# line that says so and how to check. Runs in a network namespace of its own (a fresh loopback
# on which nothing listens); where none can be made the test is skipped (status 77).
source "$(dirname "$0")/lib.sh"
client=$3

if ! unshare -n true 2>/dev/null; then
  echo "no network namespace can be made here; skipped"
  exit 77
fi
status=0
unshare -n sh -c 'ip link set lo up && exec "$0"' "$client" >"$tmp/out" 2>"$tmp/err" || status=$?
[[ $status -eq 1 ]] || fail "stats_client exited $status: $(cat "$tmp/err")"
[[ ! -s $tmp/out ]] || fail "stats_client printed a reply: $(cat "$tmp/out")"
grep -qF "stats_client: 127.0.0.1:1979: no answer within 2 seconds (is vigil-monitor running? vigil-monitor --probe tells)" \
  "$tmp/err" || fail "stats_client did not say why: $(cat "$tmp/err")"
echo "ok: the embedding example says why it got no reply"
