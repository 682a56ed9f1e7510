# Shared by the Wayland scenarios: checks and notes, the processes to end, a headless sway of
# the scenario's own (its own runtime folder; as an unprivileged user when run as root, since
# sway will not run as root), wayvnc's lasting virtual keyboard and pointer on its seat, and
# the pixels of one output read back with grim.

. "$(dirname "${BASH_SOURCE[0]}")/../scenario_lib.sh"
scratch=$(mktemp -d)
# The compositor's user must reach its runtime folder and its configuration inside.
chmod 0711 "$scratch"
here=$(cd "$(dirname "$0")" && pwd)

# until_true SECONDS COMMAND...: true once COMMAND succeeds within the time (20 tries a second).
until_true() {
  local i limit=$(( $1 * 20 )); shift
  for (( i = 0; i <= limit; i++ )); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}

# start_sway OUTPUTS CONFIG-LINES: a headless sway with OUTPUTS outputs, the configuration's
# lines added; exports WAYLAND_DISPLAY, XDG_RUNTIME_DIR and SWAYSOCK for the clients. Sway's
# own key bindings are none: the scenarios' keys are meant for the clients.
start_sway() {
  local outputs=$1 extra=${2:-}
  run="$scratch/run"
  mkdir -m 0700 "$run"
  printf 'xwayland disable\n%s\n' "$extra" >"$scratch/sway.conf"
  chmod 0644 "$scratch/sway.conf"
  local as_user=()
  if [ "$(id -u)" = 0 ]; then
    chown 65534:65534 "$run"
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  fi
  env -i PATH="$PATH" HOME="$scratch" XDG_RUNTIME_DIR="$run" WLR_BACKENDS=headless \
    WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 WLR_HEADLESS_OUTPUTS="$outputs" \
    "${as_user[@]}" sway -c "$scratch/sway.conf" >"$scratch/sway.log" 2>&1 </dev/null &
  sway_pid=$!
  pids+=("$sway_pid")
  until_true 20 sway_ready || fail "sway did not start: $(tail -5 "$scratch/sway.log")"
  # The clients (the saver, grim, wtype, wayvnc) find the compositor by the socket's full path
  # and keep a runtime folder of their own user's: Qt warns about one owned by another.
  mkdir -m 0700 "$scratch/client-run"
  export XDG_RUNTIME_DIR="$scratch/client-run"
  unset DISPLAY
}

sway_ready() {
  local s
  kill -0 "$sway_pid" 2>/dev/null || return 1
  for s in "$run"/wayland-*; do
    case $s in *.lock) continue ;; esac
    [ -S "$s" ] || continue
    export WAYLAND_DISPLAY=$s
  done
  for s in "$run"/sway-ipc.*.sock; do [ -S "$s" ] && export SWAYSOCK=$s; done
  [ -n "${WAYLAND_DISPLAY:-}" ] && [ -n "${SWAYSOCK:-}" ] && swaymsg -t get_outputs >/dev/null 2>&1
}

# start_input: wayvnc on a Unix socket of its own gives the seat a keyboard and a pointer
# that last; waits until sway lists both.
start_input() {
  wayvnc -u "$scratch/vnc.sock" >"$scratch/wayvnc.log" 2>&1 </dev/null &
  pids+=($!)
  until_true 10 input_ready || fail "wayvnc gave the seat no keyboard and pointer: $(tail -3 "$scratch/wayvnc.log")"
}
input_ready() {
  local inputs
  inputs=$(swaymsg -t get_inputs -r 2>/dev/null) || return 1
  [[ $inputs == *'"type": "keyboard"'* && $inputs == *'"type": "pointer"'* ]]
}

# box OUTPUT: ppm_box.py's "size WxH nonblack N box L,T,WxH" line for a screenshot of OUTPUT.
box() { grim -o "$1" -t ppm - 2>/dev/null | python3 "$here/ppm_box.py"; }

# wait_box OUTPUT PATTERN SECONDS: true once the output's box line matches the extended
# regular expression within the time (a screenshot read after it is the last one looked at);
# the last line read is in $box.
wait_box() {
  local deadline=$(( $(date +%s%N) + $3 * 1000000000 )) late=0
  while :; do
    [ "$(date +%s%N)" -gt "$deadline" ] && late=1
    box=$(box "$1")
    [[ $box =~ $2 ]] && return 0
    [ "$late" = 1 ] && return 1
    sleep 0.1
  done
}
