#!/usr/bin/env bash
# The real vigil-saver where Qt sees two screens: on an Xvfb of two X screens (1280x1024 and
# 1024x768), and on an X.Org server of one X screen with two RandR monitors that come, go and
# change places while the saver runs. Every screen is covered black, the panel stands on the
# primary one, and input over any ends the saver. Started by saver_desktop_tests.
#   screens.sh SCENARIO PATH/TO/vigil-saver PATH/TO/x11_probe
set -u
scenario=$1
saver=$2
probe=$3
. "$(dirname "$0")/lib.sh"

for tool in Xvfb xdotool xrandr; do
  command -v "$tool" >/dev/null || fail "$tool is missing (Debian: xvfb, xdotool, x11-xserver-utils)"
done
# White roots (-wr): black is then the saver's.
if [ "$scenario" = monitors ]; then
  start_xorg_dummy -wr
else
  start_xvfb -wr -screen 0 1280x1024x24 -screen 1 1024x768x24
fi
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

  monitors)
    # saver_windows: the geometry of each window the saver shows, "WxH+X+Y", sorted.
    saver_windows() {
      local id
      for id in $(xdotool search --onlyvisible --pid "$saver_pid" 2>/dev/null); do
        xdotool getwindowgeometry --shell "$id" | awk -F= '/^X=/ { x = $2 } /^Y=/ { y = $2 }
          /^WIDTH=/ { w = $2 } /^HEIGHT=/ { h = $2 } END { print w "x" h "+" x "+" y }'
      done | sort | tr '\n' ' '
    }
    # wait_windows WANT SECONDS: true once saver_windows gives WANT; the last in $windows.
    wait_windows() {
      local i limit=$(( $2 * 20 ))
      for (( i = 0; i <= limit; i++ )); do
        windows=$(saver_windows)
        [ "$windows" = "$1" ] && return 0
        sleep 0.05
      done
      return 1
    }
    xrandr --addmode DUMMY1 1024x768 || fail "no 1024x768 mode for the second output"
    xrandr --output DUMMY1 --mode 1024x768 --right-of DUMMY0 || fail "the second monitor did not come"
    [ "$(xrandr --listmonitors | head -1)" = "Monitors: 2" ] || fail "not two monitors: $(xrandr --listmonitors)"
    left=$(centred_box 1024 768 377 409)
    right=$(centred_box 1024 768 377 409 | awk -F, '{ print $1 + 1024 "," $2 "," $3 }')
    both="1024x768+0+0 1024x768+1024+0 "
    "$saver" & saver_pid=$!
    pids+=("$saver_pid")
    wait_box root "^size 2048x768 nonblack [0-9]+ box $left\$" 10 || fail "not black with the panel at $left: $box"
    wait_windows "$both" 5 || fail "windows $windows, not $both"
    note "two monitors of one X screen: a window on each, the panel centred on the primary"

    xrandr --output DUMMY1 --off
    wait_windows "1024x768+0+0 " 5 || fail "the window of the monitor that went stays: $windows"
    note "a monitor that goes loses its window"
    xrandr --output DUMMY1 --mode 1024x768 --right-of DUMMY0
    wait_windows "$both" 5 || fail "the monitor that came got no window: $windows"
    wait_box root "^size 2048x768 nonblack [0-9]+ box $left\$" 5 || fail "not covered again: $box"
    note "a monitor that comes gets its window, black"

    xrandr --output DUMMY1 --primary
    wait_box root "^size 2048x768 nonblack [0-9]+ box $right\$" 5 || fail "the panel did not follow the primary: $box"
    wait_windows "$both" 5 || fail "after the primary changed: $windows"
    note "the panel follows the primary monitor, centred on it, the other one covered"

    xdotool key a
    wait_exit "$saver_pid" 10
    [ "$status" = 0 ] || fail "a key left the saver $status"
    note "a key ends the saver with 0"
    ;;

  *) fail "unknown scenario $scenario" ;;
esac
echo "PASS: $scenario"
