# The prologue of the display scenarios (x11/lib.sh and wayland/lib.sh source it first): checks
# and notes, the processes a scenario started (their pids added to `pids`) killed and reaped at
# exit with its scratch folder, and the bounded wait for one of them to end.

pids=()
fail() { echo "FAIL: $*"; exit 1; }
note() { echo "ok: $*"; }
cleanup() {
  local p
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  [ -n "${scratch:-}" ] && rm -rf "$scratch"
}
trap cleanup EXIT

# wait_exit PID SECONDS: waits for PID (a child of this shell) to end; sets $status to its
# exit status, or to "running".
wait_exit() {
  local i limit=$(( $2 * 20 ))
  status=running
  for (( i = 0; i < limit; i++ )); do
    if ! kill -0 "$1" 2>/dev/null; then wait "$1"; status=$?; return; fi
    sleep 0.05
  done
}
