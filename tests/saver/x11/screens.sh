#!/usr/bin/env bash
# The real vigil-saver on an X server of two screens (1280x1024 and 1024x768), which Qt sees as
# two QScreens: every screen is covered black, the panel stands on the primary one, and input
# over either ends the saver. Started by saver_desktop_tests.
#   screens.sh SCENARIO PATH/TO/vigil-saver PATH/TO/x11_probe
set -u
scenario=$1
saver=$2
probe=$3
. "$(dirname "$0")/lib.sh"

for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || fail "$tool is missing (Debian: xvfb, xdotool)"
done
# White roots (-wr): black is then the saver's.
start_xvfb -wr -screen 0 1280x1024x24 -screen 1 1024x768x24
panel=$(centred_box 1280 1024 377 409)

# start_covered: starts the saver and waits until both screens show what it must: on screen 0
# black but for the panel, centred; on screen 1 black everywhere.
start_covered() {
  "$saver" & saver_pid=$!
  pids+=("$saver_pid")
  wait_box root "nonblack [0-9]+ box $panel\$" 10 0 || fail "screen 0 is not black with the panel at $panel: $box"
  wait_box root "^size 1024x768 nonblack 0 box none\$" 10 1 || fail "screen 1 is not covered black: $box"
}

case "$scenario" in
  covers)
    for s in 0 1; do
      box=$(probe_box root $s)
      [[ $box =~ nonblack\ [1-9] ]] || fail "screen $s is black before the saver: $box"
    done
    start_covered
    note "screen 0: black with the panel at $panel; screen 1: all black"
    xdotool key a
    wait_exit "$saver_pid" 10
    [ "$status" = 0 ] || fail "a key left the saver $status"
    note "a key ends the saver with 0"
    # Its windows went with it: the roots show again.
    for s in 0 1; do
      wait_box root "nonblack [1-9]" 5 $s || fail "screen $s stays black after the end: $box"
    done
    note "both screens uncovered after the end"
    ;;

  input)
    # Input with the pointer on the second screen, over its cover: each ends the saver.
    for input in "key space" "click 1" "move"; do
      xdotool mousemove --screen 1 500 400
      start_covered
      case "$input" in
        move)
          # Moves that come together may reach the saver as one (Qt compresses motion), and
          # the first only records: move on, a step at a time, until it ends.
          for (( x = 520; x < 1000; x += 20 )); do
            kill -0 "$saver_pid" 2>/dev/null || break
            xdotool mousemove --screen 1 "$x" 400
            sleep 0.1
          done ;;
        *) # shellcheck disable=SC2086
           xdotool $input ;;
      esac
      wait_exit "$saver_pid" 10
      [ "$status" = 0 ] || fail "'$input' on screen 1 left the saver $status"
      note "'$input' over the second screen's cover ends the saver with 0"
    done
    ;;

  *) fail "unknown scenario $scenario" ;;
esac
echo "PASS: $scenario"
