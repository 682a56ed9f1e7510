#!/usr/bin/env bash
# One scenario of the real vigil-saver on an X server of its own (an Xvfb it starts, see
# lib.sh), driven with real XTEST input from xdotool and read back with xwininfo/xprop.
#   scenarios.sh SCENARIO PATH/TO/vigil-saver PATH/TO/x11_grab
# Prints what it checks; exits 0 when every check of the scenario held.
set -u
scenario=$1
saver=$2
grab=${3:-}
source "$(dirname "$0")/lib.sh"

command -v Xvfb >/dev/null || fail "Xvfb is missing (Debian: xvfb)"
start_xvfb -screen 0 1024x768x24

for tool in xdotool xwininfo xprop xmessage; do
  command -v "$tool" >/dev/null || fail "$tool is missing (Debian: xdotool, x11-utils)"
done

# start_saver ARGS...: starts the saver in the background; its pid in $saver_pid.
start_saver() {
  "$saver" "$@" & saver_pid=$!
  pids+=("$saver_pid")
}

# wait_mapped PID: prints the id of the first visible window of PID (up to 10 s). Each look is a
# fresh search: one search can die of an X error when another client's window goes away while it
# reads the tree (a saver just ended, whose windows the server removes after its exit). If none
# shows, says on stderr whether PID still runs and what the last search said.
wait_mapped() {
  local i id err
  for (( i = 0; i < 200; i++ )); do
    id=$(xdotool search --onlyvisible --pid "$1" 2>"$scratch/wait_mapped" | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$1" 2>/dev/null || { echo "(process $1 ended before it mapped a window)" >&2; return 1; }
    sleep 0.05
  done
  err=$(cat "$scratch/wait_mapped" 2>/dev/null)
  echo "(process $1 runs but mapped no window in 10 s; last search: ${err:-no error})" >&2
  return 1
}

# Top-level windows, the topmost first, as decimal ids.
stacking() {
  local id
  for id in $(xwininfo -root -children | awk '/^ +0x/ { print $1 }'); do printf '%d\n' "$id"; done
}

# above A B: true when window A is stacked above window B.
above() {
  local w
  for w in $(stacking); do
    [ "$w" = "$1" ] && return 0
    [ "$w" = "$2" ] && return 1
  done
  return 1
}

# wait_above A B SECONDS: true once A is above B, within the time.
wait_above() {
  local i limit
  limit=$(awk -v s="$3" 'BEGIN { print int(s * 20) }')
  for (( i = 0; i <= limit; i++ )); do
    above "$1" "$2" && return 0
    sleep 0.05
  done
  return 1
}

# The events that `xev -root -event substructure >"$log"` has logged so far, and the wait for
# one: wait_event AFTER REGEX SECONDS prints the number of the first logged event after event
# number AFTER whose text (its lines joined) matches REGEX, once the X server has reported it.
event_count() { awk 'BEGIN { RS = "" } END { print NR }' "$log"; }
wait_event() {
  local i n limit
  limit=$(awk -v s="$3" 'BEGIN { print int(s * 20) }')
  for (( i = 0; i <= limit; i++ )); do
    n=$(awk -v after="$1" -v re="$2" 'BEGIN { RS = "" } NR > after { gsub(/\n/, " "); if ($0 ~ re) { print NR; exit } }' "$log")
    [ -n "$n" ] && { echo "$n"; return 0; }
    sleep 0.05
  done
  return 1
}

# other_window: maps a small window of another client; its id in $other.
other_window() {
  xmessage -geometry +20+20 "another program" & pids+=($!)
  other=$(timeout 10 xdotool search --sync --onlyvisible --classname xmessage 2>/dev/null | head -1)
  [ -n "$other" ] || fail "the other window did not map"
}

screen_size=$(xwininfo -root | awk '/^  Width:/ { w = $2 } /^  Height:/ { h = $2 } END { print w "x" h }')

case "$scenario" in
  preview)
    # Every window mapped on the screen is logged; another client's window proves the log
    # is live before the saver runs.
    command -v xev >/dev/null || fail "xev is missing (Debian: x11-utils)"
    log=$(mktemp -p "$scratch")
    xev -root -event substructure >"$log" 2>&1 & pids+=($!)
    for (( i = 0; i < 200; i++ )); do
      xmessage -geometry +20+20 "probe" & probe=$!
      for (( j = 0; j < 20; j++ )); do grep -q MapNotify "$log" && break; sleep 0.05; done
      kill "$probe" 2>/dev/null; wait "$probe" 2>/dev/null
      grep -q MapNotify "$log" && break
    done
    maps_before=$(grep -c MapNotify "$log")
    [ "$maps_before" -gt 0 ] || fail "the map log never came alive"
    for arg in "/p" "/P" "/p 123" "/pfoo"; do
      # shellcheck disable=SC2086
      start_saver $arg
      wait_exit "$saver_pid" 10
      [ "$status" = 0 ] || fail "'$arg' gave $status, not a prompt exit with 0"
      # Without any display it must end the same way: it never connects to one.
      env -u DISPLAY QT_QPA_PLATFORM=xcb "$saver" $arg >/dev/null 2>&1 &
      p=$!; pids+=("$p")
      wait_exit "$p" 10
      [ "$status" = 0 ] || fail "'$arg' without a display gave $status"
      note "'$arg' ends at once with 0 and never reaches the display"
    done
    # The same check would catch a saver that does connect: "/s" without a display cannot run.
    env -u DISPLAY QT_QPA_PLATFORM=xcb "$saver" /s >/dev/null 2>&1 &
    p=$!; pids+=("$p")
    wait_exit "$p" 10
    [ "$status" != 0 ] && [ "$status" != running ] || fail "'/s' without a display gave $status"
    note "'/s' without a display fails ($status), so the check above is real"
    [ "$(grep -c MapNotify "$log")" = "$maps_before" ] || fail "a preview request mapped a window"
    note "no preview request mapped a window"
    start_saver
    [ -n "$(wait_mapped "$saver_pid")" ] || fail "no saver window"
    [ "$(grep -c MapNotify "$log")" -gt "$maps_before" ] || fail "the map log missed the saver's window"
    note "the log does see the saver's own window"
    ;;

  covers)
    for arg in "" "/s" "/S" "x"; do
      # shellcheck disable=SC2086
      start_saver $arg
      wid=$(wait_mapped "$saver_pid")
      [ -n "$wid" ] || fail "'$arg': no window mapped"
      geo=$(xwininfo -id "$wid" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
                                       /^  Width:/ { w = $2 } /^  Height:/ { h = $2 } END { print x "," y "," w "x" h }')
      [ "$geo" = "0,0,$screen_size" ] || fail "'$arg': window at $geo, screen $screen_size"
      state=$(xprop -id "$wid" _NET_WM_STATE)
      # (The full-screen state goes to the window manager as a request once the window is
      # mapped, so without one it may be missing here; the geometry above is what counts.)
      for atom in _NET_WM_STATE_ABOVE _NET_WM_STATE_SKIP_TASKBAR; do
        echo "$state" | grep -q "$atom" || fail "'$arg': $atom missing from $state"
      done
      # Motif hints: flags with the decorations bit (0x2), decorations 0.
      xprop -id "$wid" _MOTIF_WM_HINTS | grep -Eq "= 0x[0-9a-f]*[2367abef], 0x[0-9a-f]+, 0x0," \
        || fail "'$arg': not borderless: $(xprop -id "$wid" _MOTIF_WM_HINTS)"
      note "'$arg' covers $screen_size at 0,0, above, borderless, no taskbar entry"
      kill -TERM "$saver_pid"
      wait_exit "$saver_pid" 10
      [ "$status" = 0 ] || fail "'$arg': SIGTERM left it $status"
    done
    ;;

  restack)
    # Every step waits on what the X server reports, never on a time: the stacking it
    # answers (xwininfo) and the ConfigureNotify it sends for each restack (xev on the root).
    command -v xev >/dev/null || fail "xev is missing (Debian: x11-utils)"
    log=$(mktemp -p "$scratch")
    xev -root -event substructure >"$log" 2>&1 & pids+=($!)
    start_saver
    wid=$(wait_mapped "$saver_pid")
    [ -n "$wid" ] || fail "no saver window"
    other_window
    saver_hex=$(printf '0x%x' "$wid")
    other_hex=$(printf '0x%x' "$other")
    for round in 1 2; do
      # With the saver on top, raising the other window changes the stacking, so the X
      # server reports it; the saver's next restack after that report is it coming back.
      wait_above "$wid" "$other" 10 || fail "round $round: the saver never came over the other window"
      before=$(event_count)
      xdotool windowraise "$other"
      raised=$(wait_event "$before" "ConfigureNotify .* window $other_hex, " 10) \
        || fail "round $round: the X server never reported the other window raised"
      xdotool windowfocus --sync "$other"
      wait_event "$raised" "ConfigureNotify .* window $saver_hex, " 10 >/dev/null \
        || fail "round $round: the saver did not restack itself after the raise"
      above "$wid" "$other" || fail "round $round: the saver restacked, but not above the other window"
      [ "$(xdotool getwindowfocus)" = "$other" ] || fail "round $round: the saver took the focus"
      note "round $round: raised over, the saver restacked itself above again without the focus"
    done
    kill -0 "$saver_pid" || fail "the saver ended"
    ;;

  key)
    for key in a Escape space Tab shift; do
      start_saver
      wid=$(wait_mapped "$saver_pid")
      [ -n "$wid" ] || fail "no saver window"
      xdotool key "$key"
      wait_exit "$saver_pid" 10
      [ "$status" = 0 ] || fail "key $key: the saver is $status"
      note "key $key ends the saver with 0"
    done
    ;;

  button)
    start_saver
    wid=$(wait_mapped "$saver_pid")
    [ -n "$wid" ] || fail "no saver window"
    xdotool click 3
    wait_exit "$saver_pid" 10
    [ "$status" = 0 ] || fail "button: the saver is $status"
    note "a button press as the first input ends the saver"
    ;;

  pointer)
    # The 5-twip rule at two scales: at 96 dpi a device pixel is 15 twips, so one pixel ends
    # the saver; at 288 dpi (Xft.dpi, which Qt turns into a scale of 3) a device pixel is 5
    # twips, so moves of one pixel never do and a move of two pixels does.
    # Each run: DPI, the x of each move that must leave the saver running, the x that ends it;
    # all at y 300, after a first move to 400,300 that only records.
    other_window  # (also keeps the X server and its resources from resetting between runs)
    for run in "96 - 401" "288 401,402 404"; do
      read -r dpi stays ends <<<"$run"
      if [ "$dpi" = 96 ]; then
        xprop -root -remove RESOURCE_MANAGER
      else
        xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$dpi"
      fi
      start_saver
      wid=$(wait_mapped "$saver_pid")
      [ -n "$wid" ] || fail "$dpi dpi: no saver window"
      for x in 400 ${stays//,/ }; do
        [ "$x" = - ] && continue
        xdotool mousemove "$x" 300
        # Proof that the saver ran on after that move: raised over, it comes back on top.
        wait_above "$wid" "$other" 10 && xdotool windowraise "$other" && wait_above "$wid" "$other" 10
        kill -0 "$saver_pid" 2>/dev/null || fail "$dpi dpi: the move to $x,300 ended the saver"
        above "$wid" "$other" || fail "$dpi dpi: the saver stopped restacking after the move to $x"
      done
      note "$dpi dpi: the first move only records; moves to ${stays} leave it running"
      xdotool mousemove "$ends" 300
      wait_exit "$saver_pid" 10
      [ "$status" = 0 ] || fail "$dpi dpi: the move to $ends,300 left the saver $status"
      note "$dpi dpi: the move to $ends,300 ends it with 0"
    done
    ;;

  signals)
    for sig in TERM INT HUP; do
      start_saver
      wid=$(wait_mapped "$saver_pid")
      [ -n "$wid" ] || fail "no saver window"
      kill -"$sig" "$saver_pid"
      wait_exit "$saver_pid" 10
      [ "$status" = 0 ] || fail "SIG$sig left the saver $status"
      note "SIG$sig unloads the saver, status 0"
    done
    ;;

  sessions)
    # Where the saver cannot run: one line on standard error and status 1, never Qt's abort.
    # one_line_exit STATUS TEXT CMD...: runs CMD, which must end with STATUS and print exactly
    # one line, containing TEXT, on standard error.
    one_line_exit() {
      local want=$1 text=$2 err
      shift 2
      err=$("$@" 2>&1 >/dev/null)
      local got=$?
      [ "$got" = "$want" ] || fail "$*: status $got, not $want ($err)"
      [ "$(printf '%s\n' "$err" | wc -l)" = 1 ] || fail "$*: not one line: $err"
      case "$err" in *"$text"*) ;; *) fail "$*: '$err' does not say '$text'" ;; esac
      note "$*: status $want, '$err'"
    }
    # A Wayland display where no compositor answers (the Wayland path is tested on sway).
    nowhere="$scratch/no-compositor"
    one_line_exit 1 "cannot connect to the Wayland display $nowhere" env -u DISPLAY WAYLAND_DISPLAY="$nowhere" "$saver"
    one_line_exit 1 "cannot connect to the Wayland display $nowhere" env -u DISPLAY WAYLAND_DISPLAY="$nowhere" QT_QPA_PLATFORM=wayland "$saver" /s
    one_line_exit 1 "no display: neither WAYLAND_DISPLAY nor DISPLAY is set" env -u DISPLAY -u WAYLAND_DISPLAY "$saver"
    one_line_exit 1 "cannot open the X display :79.9" env DISPLAY=:79.9 "$saver"
    # Qt's own options on the command line are the saver's, not Qt's; with both displays set
    # and no layer shell answering on the Wayland one the saver runs on X11 (XWayland), here the
    # X server's DISPLAY.
    for run in "-platform bogus" "-display :79.9" "-platform wayland -display :79.9" "wayland"; do
      if [ "$run" = wayland ]; then
        WAYLAND_DISPLAY="$scratch/no-compositor" XDG_SESSION_TYPE=wayland QT_QPA_PLATFORM=wayland "$saver" & saver_pid=$!
        pids+=("$saver_pid")
      else
        # shellcheck disable=SC2086
        start_saver $run
      fi
      wid=$(wait_mapped "$saver_pid")
      [ -n "$wid" ] || fail "'$run': no saver window"
      xdotool key a
      wait_exit "$saver_pid" 10
      [ "$status" = 0 ] || fail "'$run': a key left the saver $status"
      note "'$run': the saver ran on this X display and a key ended it with 0"
    done
    ;;

  grab)
    # The test's own window holds the focus and lies under the pointer; the saver's grabs
    # make a key and a button end the saver all the same, and that window receives neither.
    [ -x "$grab" ] || fail "no x11_grab tool given"
    command -v xev >/dev/null || fail "xev is missing (Debian: x11-utils)"
    log=$(mktemp -p "$scratch")
    xev -geometry 160x80+20+20 -name vigil-test-focus >"$log" 2>&1 & pids+=($!)
    focus=$(timeout 10 xdotool search --sync --onlyvisible --name '^vigil-test-focus$' 2>/dev/null | head -1)
    [ -n "$focus" ] || fail "the test's window did not map"
    # (Only now: while no client is connected the X server resets, the pointer included.)
    xdotool mousemove 60 60
    # saver_under_focus: starts the saver and gives the focus back to the test's window.
    saver_under_focus() {
      start_saver "$@"
      wid=$(wait_mapped "$saver_pid")
      [ -n "$wid" ] || fail "no saver window"
      xdotool windowfocus --sync "$focus"
      [ "$(xdotool getwindowfocus)" = "$focus" ] || fail "the test's window could not take the focus"
    }
    # For the button and the moves the test's window is raised over the saver first, under
    # the pointer. The first move only records; the saver must have taken it before the
    # second (two moves waiting at once are merged into one), which its next restack shows.
    for input in "key a" "windowraise $focus click 1" "moves"; do
      saver_under_focus
      "$grab" held 10 || fail "'$input': the saver never held the keyboard and the pointer"
      if [ "$input" = moves ]; then
        xdotool windowraise "$focus" mousemove 80 60
        wait_above "$wid" "$focus" 10 || fail "the saver stopped restacking"
        kill -0 "$saver_pid" 2>/dev/null || fail "the first move ended the saver"
        xdotool windowraise "$focus" mousemove 100 60
      else
        # shellcheck disable=SC2086
        xdotool $input
      fi
      wait_exit "$saver_pid" 10
      [ "$status" = 0 ] || fail "'$input' with the focus elsewhere left the saver $status"
      note "'$input' with the focus on another window ends the saver with 0"
    done

    # Another client holds both grabs when the saver starts: the saver takes them once they
    # are free.
    holder_log=$(mktemp -p "$scratch")
    "$grab" hold >"$holder_log" & holder=$!; pids+=("$holder")
    for (( i = 0; i < 200; i++ )); do grep -q held "$holder_log" && break; sleep 0.05; done
    grep -q held "$holder_log" || fail "the test could not take the grabs itself"
    saver_under_focus
    kill "$holder"; wait "$holder" 2>/dev/null
    "$grab" held 10 || fail "the saver did not take the grabs once another client let go"
    xdotool key a
    wait_exit "$saver_pid" 10
    [ "$status" = 0 ] || fail "a key after a late grab left the saver $status"
    note "grabs held by another client at the start are taken once free; a key ends the saver"

    # Another client holds them for good: the saver gives up after a while, says so, and
    # still ends on input that reaches its own window.
    rm -f "$holder_log"; holder_log=$(mktemp -p "$scratch")
    "$grab" hold >"$holder_log" & holder=$!; pids+=("$holder")
    for (( i = 0; i < 200; i++ )); do grep -q held "$holder_log" && break; sleep 0.05; done
    grep -q held "$holder_log" || fail "the test could not take the grabs again"
    err=$(mktemp -p "$scratch")
    "$saver" 2>"$err" & saver_pid=$!; pids+=("$saver_pid")
    [ -n "$(wait_mapped "$saver_pid")" ] || fail "no saver window beside a held grab"
    for (( i = 0; i < 300; i++ )); do grep -q "could not grab" "$err" && break; sleep 0.05; done
    grep -q "could not grab the keyboard and the pointer" "$err" || fail "no word of the grabs it never got: $(cat "$err")"
    kill -0 "$saver_pid" 2>/dev/null || fail "the saver ended without its grabs"
    kill "$holder"; wait "$holder" 2>/dev/null
    xdotool mousemove 500 400 click 1
    wait_exit "$saver_pid" 10
    [ "$status" = 0 ] || fail "input on its window left a saver without grabs $status"
    note "grabs never free: '$(grep 'could not grab' "$err")'; the saver ran on and its own input ended it"
    rm -f "$holder_log" "$err"

    # The test's window is live: input sent to it now shows in its log, while nothing of the
    # runs above did (a release may follow a saver that has just ended; presses count).
    xdotool windowraise "$focus" windowfocus --sync "$focus" mousemove 60 60 key b click 2
    for (( i = 0; i < 200; i++ )); do
      grep -q "keysym 0x62, b)" "$log" && grep -q "button 2," "$log" && break
      sleep 0.05
    done
    grep -q "keysym 0x62, b)" "$log" && grep -q "button 2," "$log" || fail "the test's window logs no input"
    pressed() { awk -v re="$1" 'BEGIN { RS = "" } $0 ~ re { n++ } END { print n + 0 }' "$log"; }
    [ "$(pressed '^KeyPress event.*keysym 0x61, a\)')" = 0 ] || fail "the focused window received a key meant for the saver"
    [ "$(pressed '^ButtonPress event.*button 1,')" = 0 ] || fail "the window under the pointer received a button meant for the saver"
    note "the focused window received no key and no button while the saver ran"
    ;;

  *) fail "unknown scenario $scenario" ;;
esac
echo "PASS: $scenario"
