# Shared by the X11 scenario scripts that start their own X server: checks and notes, the
# processes to end, an Xvfb on a display number it picks itself, and what x11_probe reads.
# A script sets `probe` (the path of x11_probe) before it uses probe_box or wait_box.

. "$(dirname "${BASH_SOURCE[0]}")/../scenario_lib.sh"
scratch=$(mktemp -d)

# start_xvfb ARGS...: an Xvfb with these screens on a free display number (the server picks
# it: -displayfd, so parallel runs never race for one); exports DISPLAY. -noreset: a bare
# server resets when its last client leaves, and one connecting during the reset is turned
# away (seen here: a program's first connection failing right after a probe had closed).
start_xvfb() {
  local fifo="$scratch/displayfd" number=""
  mkfifo "$fifo"
  Xvfb -displayfd 3 -nolisten tcp -noreset "$@" 3>"$fifo" 2>"$scratch/xvfb.log" &
  pids+=($!)
  read -r -t 20 number <"$fifo" || true
  [ -n "$number" ] || fail "Xvfb did not start: $(cat "$scratch/xvfb.log")"
  export DISPLAY=":$number"
}

# start_xorg_dummy ARGS...: the X.Org server with the dummy video driver (sixteen RandR
# outputs, DUMMY0 on at 1024x768, room for 2304x1024) on a free display number; exports
# DISPLAY. It reads a configuration of ours only when run as root: otherwise the scenario is
# skipped (status 77).
start_xorg_dummy() {
  [ "$(id -u)" = 0 ] || { echo "SKIP: the X.Org server takes a configuration of ours only from root"; exit 77; }
  [ -e /usr/lib/xorg/modules/drivers/dummy_drv.so ] || fail "the dummy video driver is missing (Debian: xserver-xorg-video-dummy)"
  cat >"$scratch/xorg.conf" <<'CONF'
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 2304 1024
  EndSubSection
EndSection
CONF
  local fifo="$scratch/xorgfd" number=""
  mkfifo "$fifo"
  mkdir -p "$scratch/xorg.conf.d"
  Xorg -displayfd 3 -nolisten tcp -noreset -config "$scratch/xorg.conf" -configdir "$scratch/xorg.conf.d" \
    -logfile "$scratch/xorg.log" "$@" 3>"$fifo" >"$scratch/xorg.out" 2>&1 &
  pids+=($!)
  read -r -t 30 number <"$fifo" || true
  [ -n "$number" ] || fail "the X.Org server did not start: $(grep -E '\(EE\)' "$scratch/xorg.log" "$scratch/xorg.out")"
  export DISPLAY=":$number"
}

# probe_box WINDOW [SCREEN]: x11_probe's "size WxH nonblack N box ..." line for WINDOW (an id
# or "root") on screen SCREEN of the display (default: DISPLAY's own).
probe_box() {
  local display=$DISPLAY
  [ -n "${2:-}" ] && display="${DISPLAY%.*}.$2"
  DISPLAY=$display "$probe" box "$1"
}

# wait_box WINDOW PATTERN SECONDS [SCREEN]: true once the window's box line matches the
# extended regular expression within the time; the last line read is in $box.
wait_box() {
  local i limit
  limit=$(awk -v s="$3" 'BEGIN { print int(s * 20) }')
  for (( i = 0; i <= limit; i++ )); do
    box=$(probe_box "$1" "${4:-}")
    [[ $box =~ $2 ]] && return 0
    sleep 0.05
  done
  return 1
}

# centred_box W H PW PH: the box of a PW x PH panel centred in a W x H window, as the panel
# places itself (twips at 96 DPI, half pixels up).
centred_box() {
  awk -v w="$1" -v h="$2" -v pw="$3" -v ph="$4" 'BEGIN {
    left = (w * 15 / 2 - 5655 / 2) / 15; top = (h * 15 / 2 - 6135 / 2) / 15
    printf "%d,%d,%dx%d\n", int(left + 0.5), int(top + 0.5), pw, ph }'
}
