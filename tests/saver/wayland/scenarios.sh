#!/usr/bin/env bash
# One scenario of the real vigil-saver on a real Wayland compositor: a headless sway of its own
# (lib.sh), input from wayvnc's virtual devices (wtype, swaymsg seat - cursor), pixels read back
# with grim; or a headless weston, which has no layer shell.
#   scenarios.sh SCENARIO PATH/TO/vigil-saver
# Prints what it checks; exits 0 when every check of the scenario held.
set -u
scenario=$1
saver=$2
source "$(dirname "$0")/lib.sh"

# The panel's box in an output of W x H logical pixels at scale S, in the output's pixels, as
# the panel centres itself (twips at 96 DPI, half pixels up): 377 x 409 logical pixels, its
# frame's last column and row drawn one output pixel wide.
panel_box() {
  awk -v w="$1" -v h="$2" -v s="${3:-1}" 'BEGIN {
    left = int((w * 15 / 2 - 5655 / 2) / 15 + 0.5); top = int((h * 15 / 2 - 6135 / 2) / 15 + 0.5)
    printf "%d,%d,%dx%d\n", left * s, top * s, 376 * s + 1, 408 * s + 1 }'
}

# start_saver: the saver in the background, its standard error kept; its pid in $saver_pid.
start_saver() {
  "$saver" "$@" 2>"$scratch/saver.err" & saver_pid=$!
  pids+=("$saver_pid")
}

# The saver's standard error, one line per line.
saver_err() { cat "$scratch/saver.err"; }

# expect_panel OUTPUT W H [S [SECONDS]]: the panel shows on OUTPUT (W x H logical at scale S)
# within the time (5 s).
expect_panel() {
  local want
  want=$(panel_box "$2" "$3" "${4:-1}")
  wait_box "$1" "box $want\$" "${5:-5}" || fail "no panel at $want on $1: $box; saver: $(saver_err)"
  note "the panel on $1 at $want"
}

# expect_black OUTPUT SECONDS: OUTPUT all black within the time (a bare sway output is grey).
expect_black() {
  wait_box "$1" ' nonblack 0 ' "$2" || fail "$1 is not covered black: $box; saver: $(saver_err)"
  note "$1 covered black"
}

# expect_end STATUS SECONDS WHAT
expect_end() {
  wait_exit "$saver_pid" "$2"
  [ "$status" = "$1" ] || fail "$3: status $status, not $1; saver: $(saver_err)"
  note "$3: status $1"
}

# Two outputs of different sizes, the second announced one at the layout's origin.
two_outputs='output HEADLESS-1 resolution 1024x768 position 800 0
output HEADLESS-2 resolution 800x600 position 0 0'

case $scenario in
  covers)
    start_sway 2 "$two_outputs"
    start_input
    # The pointer rests over HEADLESS-1, away from where the panel goes; grim -c draws it.
    swaymsg seat - cursor set 900 100 >/dev/null
    grim -c -o HEADLESS-1 -t ppm - | python3 "$here/ppm_box.py" | grep -q ' nonblack [1-9]' ||
      fail "HEADLESS-1 shows nothing before the saver"
    start_saver
    expect_panel HEADLESS-2 800 600
    expect_black HEADLESS-1 2
    # The pointer is hidden over the covers: nothing is drawn where it rests.
    box=$(grim -c -o HEADLESS-1 -t ppm - | python3 "$here/ppm_box.py")
    [[ $box == *' nonblack 0 '* ]] || fail "the pointer shows over the cover: $box"
    note "the pointer hidden"
    [ -z "$(saver_err)" ] || fail "the saver said: $(saver_err)"
    kill -TERM "$saver_pid"
    expect_end 0 5 "SIGTERM"
    ;;

  fullscreen)
    start_sway 1 'output HEADLESS-1 resolution 800x600'
    start_input
    start_saver
    expect_panel HEADLESS-1 800 600
    # A terminal opens full screen and writes down the first key it gets.
    LC_ALL=C.UTF-8 foot -F bash -c "IFS= read -rsn1 key; echo got > '$scratch/foot-got'; sleep 60" \
      >"$scratch/foot.log" 2>&1 </dev/null &
    pids+=($!)
    until_true 10 bash -c 'swaymsg -t get_tree -r | grep -q "\"app_id\": \"foot\""' ||
      fail "foot did not open: $(tail -3 "$scratch/foot.log")"
    until_true 5 bash -c 'swaymsg -t get_tree -r | grep -q "\"fullscreen_mode\": 1"' ||
      fail "foot is not full screen"
    note "foot open full screen"
    sleep 0.3
    expect_panel HEADLESS-1 800 600
    wtype -k space
    expect_end 0 5 "a key over the full-screen window"
    sleep 0.5
    [ ! -e "$scratch/foot-got" ] || fail "foot got the key"
    note "foot got no key"
    # Without the saver, the next key is foot's: the check above could have failed.
    wtype -k x
    until_true 5 test -e "$scratch/foot-got" || fail "foot gets no key even without the saver"
    note "foot gets the next key"
    ;;

  input)
    start_sway 1 'output HEADLESS-1 resolution 800x600'
    start_input
    swaymsg seat - cursor set 50 50 >/dev/null
    start_saver
    expect_panel HEADLESS-1 800 600
    wtype -k space
    expect_end 0 5 "a key"

    start_saver
    expect_panel HEADLESS-1 800 600
    swaymsg seat - cursor press button1 >/dev/null
    swaymsg seat - cursor release button1 >/dev/null
    expect_end 0 5 "a button"

    start_saver
    expect_panel HEADLESS-1 800 600
    swaymsg seat - cursor move 7 7 >/dev/null
    sleep 0.5
    kill -0 "$saver_pid" 2>/dev/null || fail "the first pointer move ended the saver: $(saver_err)"
    note "the first pointer move only recorded"
    swaymsg seat - cursor move 7 7 >/dev/null
    expect_end 0 5 "the second pointer move"
    ;;

  outputs)
    start_sway 2 'output HEADLESS-1 resolution 1024x768 position 0 0
output HEADLESS-2 resolution 800x600 position 1024 0
output HEADLESS-3 resolution 640x480 position 1824 0'
    start_saver
    expect_panel HEADLESS-1 1024 768
    expect_black HEADLESS-2 2
    swaymsg create_output >/dev/null || fail "sway made no output"
    sleep 1
    box=$(box HEADLESS-3)
    [[ $box == *' nonblack 0 '* ]] || fail "the new output is not covered after a second: $box; saver: $(saver_err)"
    note "the new output covered within a second"
    swaymsg output HEADLESS-1 disable >/dev/null || fail "sway took no disable for HEADLESS-1"
    sleep 1
    kill -0 "$saver_pid" 2>/dev/null || fail "the saver ended: $(saver_err)"
    # sway 1.7's headless backend refuses to turn an output off ("Failed to commit output"), so
    # HEADLESS-1 may stay on; the panel must show on an output that is on either way.
    if swaymsg -t get_outputs -r | python3 -c '
import json, sys
sys.exit(0 if any(o["name"] == "HEADLESS-1" and o["active"] for o in json.load(sys.stdin)) else 1)'; then
      note "sway kept HEADLESS-1 on"
      expect_panel HEADLESS-1 1024 768
    else
      expect_panel HEADLESS-2 800 600
    fi
    [ -z "$(saver_err)" ] || fail "the saver said: $(saver_err)"
    kill -TERM "$saver_pid"
    expect_end 0 5 "SIGTERM"
    ;;

  scale)
    start_sway 1 'output HEADLESS-1 resolution 1600x1200 scale 2'
    start_saver
    expect_panel HEADLESS-1 800 600 2
    # Sharp text: the picture has edges one device pixel wide, which a panel drawn at scale 1
    # and stretched never has (each of its pixels would be a 2 x 2 block).
    grim -o HEADLESS-1 -t ppm - | python3 -c '
import sys
d = sys.stdin.buffer.read()
# the header of grim'"'"'s PPM: "P6\nW H\n255\n"
parts = d.split(b"\n", 3)
w, h = map(int, parts[1].split()); px = parts[3]
odd = 0
for y in range(0, h, 2):
    row = px[y * w * 3:(y + 1) * w * 3]
    nxt = px[(y + 1) * w * 3:(y + 2) * w * 3]
    if row != nxt:
        odd += 1
sys.exit(0 if odd > 50 else 1)' || fail "the panel at scale 2 is a stretched picture"
    note "the panel drawn at the output's scale"
    kill -TERM "$saver_pid"
    expect_end 0 5 "SIGTERM"
    ;;

  damage)
    start_sway 1 'output HEADLESS-1 resolution 1024x768'
    # The saver's requests as libwayland logs them: the first picture whole (no black before
    # it), then only what changes (the time label each second), never the whole output or
    # panel again.
    WAYLAND_DEBUG=1 start_saver
    expect_panel HEADLESS-1 1024 768
    sleep 2.5
    kill -TERM "$saver_pid"
    expect_end 0 5 "SIGTERM"
    grep -a -o 'damage_buffer([0-9, -]*)' "$scratch/saver.err" | tr -d 'a-z_() ' >"$scratch/damage"
    [ "$(head -1 "$scratch/damage")" = "0,0,1024,768" ] || fail "the first damage: $(head -1 "$scratch/damage")"
    later=$(tail -n +2 "$scratch/damage")
    [ -n "$later" ] || fail "nothing damaged after the first picture"
    while IFS=, read -r x y w h; do
      # Inside the panel (324,180 377x409) and smaller than a tenth of it.
      (( x >= 324 && y >= 180 && x + w <= 701 && y + h <= 589 && w * h < 377 * 409 / 10 )) ||
        fail "damage $x,$y ${w}x$h is more than a label; all: $(echo $later)"
    done <<<"$later"
    note "after the first picture only labels damaged: $(echo $later)"
    ;;

  signals)
    start_sway 1 'output HEADLESS-1 resolution 800x600'
    for signal in TERM INT HUP; do
      start_saver
      expect_panel HEADLESS-1 800 600
      kill -"$signal" "$saver_pid"
      expect_end 0 5 "SIG$signal"
    done
    ;;

  lost)
    start_sway 1 'output HEADLESS-1 resolution 800x600'
    start_saver
    expect_panel HEADLESS-1 800 600
    kill -9 "$sway_pid"
    expect_end 1 5 "sway killed"
    lines=$(saver_err | wc -l)
    [ "$lines" = 1 ] || fail "not one line but $lines: $(saver_err)"
    saver_err | grep -q '^vigil-saver: .*Wayland compositor' || fail "the line: $(saver_err)"
    note "one line: $(saver_err)"
    ;;

  xwayland)
    start_sway 1 'output HEADLESS-1 resolution 800x600'
    start_input
    # An X display named as under XWayland (none answers there: the X11 path would fail).
    DISPLAY=:4242 start_saver
    expect_panel HEADLESS-1 800 600
    wtype -k space
    expect_end 0 5 "the Wayland path with DISPLAY set"
    ;;

  nolayershell)
    command -v weston >/dev/null || { echo "SKIP: weston is missing (Debian: weston)"; exit 77; }
    mkdir -m 0700 "$scratch/client-run"
    export XDG_RUNTIME_DIR="$scratch/client-run"
    unset DISPLAY
    weston --backend=headless-backend.so --socket=weston-vigil --no-config \
      >"$scratch/weston.log" 2>&1 </dev/null &
    pids+=($!)
    until_true 10 test -S "$XDG_RUNTIME_DIR/weston-vigil" ||
      fail "weston did not start: $(tail -3 "$scratch/weston.log")"
    export WAYLAND_DISPLAY=weston-vigil
    start_saver
    expect_end 1 5 "a compositor without layer shell"
    lines=$(saver_err | wc -l)
    [ "$lines" = 1 ] || fail "not one line but $lines: $(saver_err)"
    saver_err | grep -q 'zwlr_layer_shell_v1.*GNOME' || fail "the line: $(saver_err)"
    note "one line: $(saver_err)"
    ;;

  *) fail "no scenario $scenario" ;;
esac
echo "PASS: $scenario"
