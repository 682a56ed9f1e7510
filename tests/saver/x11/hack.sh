#!/usr/bin/env bash
# The real vigil-hack on an Xvfb of its own, in windows that others give it: a plain window of
# x11_probe's (as a locker's), the root window, a window of its own, and those of the real
# lockers from Debian (xsecurelock, XScreenSaver). What the window shows is read back from the
# server with x11_probe. Started by saver_desktop_tests.
#   hack.sh SCENARIO PATH/TO/vigil-hack PATH/TO/x11_probe
set -u
scenario=$1
hack=$(realpath "$2")
probe=$3
. "$(dirname "$0")/lib.sh"

for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || fail "$tool is missing (Debian: xvfb, xdotool)"
done
# White roots (-wr): black is then the hack's.
start_xvfb -wr -screen 0 1024x768x24

# make_window WxH [unmapped]: a plain window of x11_probe's, mapped unless asked; its id
# (decimal) in $wid, the probe's pid (killing it destroys the window) in $window_pid.
make_window() {
  local i out
  out=$(mktemp -p "$scratch")
  "$probe" window "$@" >"$out" & window_pid=$!
  pids+=("$window_pid")
  for (( i = 0; i < 200; i++ )); do [ -s "$out" ] && break; sleep 0.05; done
  wid=$(cat "$out")
  [ -n "$wid" ] || fail "the test's window did not map"
}

# start_hack ENV... -- ARGS...: vigil-hack with these variables and arguments; pid in $hack_pid.
start_hack() {
  local env=()
  while [ "$1" != -- ]; do env+=("$1"); shift; done
  shift
  env "${env[@]}" "$hack" "$@" 2>"$scratch/hack.err" & hack_pid=$!
  pids+=("$hack_pid")
}

# The panel is 377x409 pixels at 96 DPI, centred in the window.
panel_in() { centred_box "$1" "$2" 377 409; }

# The time a host's last change may take to show: the panel stands where the window's final
# size puts it within half a second.
settle_ms=500

# settles_at WHAT WxH: within $settle_ms the window $wid is WxH with the panel centred in it,
# and it is still there a moment later (no stale size comes back).
settles_at() {
  local what=$1 size=$2 want got
  want=$(panel_in "${size%x*}" "${size#*x}")
  got=$("$probe" await "$wid" "$size" "$want" "$settle_ms") \
    || fail "$what: within $settle_ms ms the panel did not stand at $want in $size: $got"
  sleep 0.3
  box=$(probe_box "$wid")
  local pattern="^size $size nonblack [0-9]+ box $want\$"
  [[ $box =~ $pattern ]] || fail "$what: the panel left $want again: $box"
  note "$what: the panel at $want in $size ${got%%:*}, still there 0.3 s later"
}

case "$scenario" in
  window)
    # Each way of naming the window, each with one of the signals that end a hack.
    while read -r how signal; do
      make_window 640x480
      hex=$(printf '0x%x' "$wid")
      case "$how" in
        -window-id) start_hack -- -window-id "$wid" ;;
        --window-id=hex) start_hack -- "--window-id=$hex" ;;
        XSCREENSAVER_WINDOW) start_hack XSCREENSAVER_WINDOW="$wid" -- ;;
        XSCREENSAVER_WINDOW=hex+-root) start_hack XSCREENSAVER_WINDOW="$hex" -- -root ;;
        -window-id+XSCREENSAVER_WINDOW) start_hack XSCREENSAVER_WINDOW=1 -- -window-id "$hex" ;;
      esac
      want=$(panel_in 640 480)
      wait_box "$wid" "^size 640x480 nonblack [0-9]+ box $want\$" 3 \
        || fail "$how: within 3 s the window did not show black with the panel at $want: $box"
      note "$how: the window shows the panel at $want on black within 3 s"
      xdotool windowsize "$wid" 900 700
      want=$(panel_in 900 700)
      wait_box "$wid" "^size 900x700 nonblack [0-9]+ box $want\$" 3 \
        || fail "$how: the panel did not follow the resize to $want: $box"
      note "$how: resized to 900x700, black all over, the panel at $want"
      [ -z "$(xdotool search --onlyvisible --pid "$hack_pid" 2>/dev/null)" ] \
        || fail "$how: the hack mapped a window of its own"
      kill -"$signal" "$hack_pid"
      wait_exit "$hack_pid" 10
      [ "$status" = 0 ] || fail "$how: SIG$signal left the hack $status: $(cat "$scratch/hack.err")"
      note "$how: SIG$signal ends it with 0"
      kill "$window_pid"; wait "$window_pid" 2>/dev/null
    done <<'TABLE'
-window-id TERM
--window-id=hex INT
XSCREENSAVER_WINDOW HUP
XSCREENSAVER_WINDOW=hex+-root TERM
-window-id+XSCREENSAVER_WINDOW TERM
TABLE
    ;;

  destroyed)
    make_window 640x480
    start_hack XSCREENSAVER_WINDOW="$wid" --
    wait_box "$wid" "box $(panel_in 640 480)\$" 3 || fail "no panel in the window: $box"
    kill "$window_pid"
    wait_exit "$hack_pid" 10
    [ "$status" = 0 ] || fail "the destroyed window left the hack $status: $(cat "$scratch/hack.err")"
    note "destroying its window ends the hack with 0"
    ;;

  root)
    start_hack -- -root
    want=$(panel_in 1024 768)
    wait_box root "^size 1024x768 nonblack [0-9]+ box $want\$" 3 || fail "the root window shows $box, not the panel at $want"
    [ -z "$(xdotool search --onlyvisible --pid "$hack_pid" 2>/dev/null)" ] || fail "-root mapped a window of its own"
    note "-root: the root window black with the panel at $want, no window of its own"
    kill -TERM "$hack_pid"
    wait_exit "$hack_pid" 10
    [ "$status" = 0 ] || fail "SIGTERM left the hack $status"
    ;;

  own)
    start_hack --
    own=$(timeout 10 xdotool search --sync --onlyvisible --pid "$hack_pid" 2>/dev/null | head -1)
    [ -n "$own" ] || fail "no window of its own"
    want=$(panel_in 800 600)
    wait_box "$own" "^size 800x600 nonblack [0-9]+ box $want\$" 3 || fail "its own window shows $box"
    note "without a window named: a window of its own, 800x600, the panel at $want"
    xdotool key a click 1
    kill -0 "$hack_pid" 2>/dev/null || fail "input ended the hack"
    kill -TERM "$hack_pid"
    wait_exit "$hack_pid" 10
    [ "$status" = 0 ] || fail "SIGTERM left the hack $status"
    note "it reads no input; SIGTERM ends it with 0"
    ;;

  ids)
    # Ids that name no window, or are not ids: one line on standard error, status 2.
    make_window 100x100
    gone=$(( wid + 4096 ))
    while IFS='|' read -r env args text; do
      # shellcheck disable=SC2086
      err=$(env $env "$hack" $args 2>&1 >/dev/null)
      got=$?
      [ "$got" = 2 ] || fail "'$env $args': status $got, not 2 ($err)"
      [ "$(printf '%s\n' "$err" | wc -l)" = 1 ] || fail "'$env $args': not one line: $err"
      case "$err" in "vigil-hack: "*"$text"*) ;; *) fail "'$env $args': '$err' does not say '$text'" ;; esac
      note "'$env $args': status 2, '$err'"
    done <<TABLE
|-window-id $gone|no window $(printf '0x%x' $gone) on this display (from -window-id)
XSCREENSAVER_WINDOW=$gone||no window $(printf '0x%x' $gone) on this display (from XSCREENSAVER_WINDOW)
|-window-id 0x0|not a window id (decimal or 0x hex): 0x0
|--window-id 12ab|not a window id (decimal or 0x hex): 12ab
|-window-id|missing value after '-window-id'
XSCREENSAVER_WINDOW=window-7|-root|XSCREENSAVER_WINDOW is not a window id (decimal or 0x hex): window-7
|-root extra|unexpected argument: extra
TABLE
    # A line end in the variable (a locker's "$(...)" gone wrong): refused, on one line, the
    # line end shown as \n.
    err=$(XSCREENSAVER_WINDOW="$wid"$'\n' "$hack" 2>&1 >/dev/null)
    got=$?
    [ "$got" = 2 ] || fail "XSCREENSAVER_WINDOW='$wid\\n': status $got, not 2 ($err)"
    [ "$(printf '%s\n' "$err" | wc -l)" = 1 ] || fail "XSCREENSAVER_WINDOW='$wid\\n': not one line: $err"
    want="vigil-hack: XSCREENSAVER_WINDOW is not a window id (decimal or 0x hex): $wid\\n (see vigil-hack --help)"
    [ "$err" = "$want" ] || fail "XSCREENSAVER_WINDOW='$wid\\n': '$err', not '$want'"
    note "XSCREENSAVER_WINDOW with a line end: status 2, '$err'"
    ;;

  xsecurelock|xscreensaver)
    # The real locker starts the hack; its window shows the panel; the hack ends with it.
    command -v "$scenario" >/dev/null || fail "$scenario is missing (Debian: $scenario)"
    # hack_of_locker: the pid of the vigil-hack that the locker started (up to 15 s).
    hack_of_locker() {
      local i
      for (( i = 0; i < 300; i++ )); do
        hack_pid=$(ps -eo pid=,args= | awk -v h="$hack" '$2 == h { print $1; exit }')
        [ -n "$hack_pid" ] && return 0
        sleep 0.05
      done
      return 1
    }
    # The files that Vigil ships for the lockers, with this build's vigil-hack in them.
    lockers="$(dirname "$0")/../../../saver/lockers"
    if [ "$scenario" = xsecurelock ]; then
      sed "s|=/usr/bin/vigil-hack\$|=$hack|" "$lockers/xsecurelock.env" >"$scratch/xsecurelock.env"
      # shellcheck disable=SC1091
      . "$scratch/xsecurelock.env"
      [ "$XSECURELOCK_SAVER" = "$hack" ] || fail "xsecurelock.env set XSECURELOCK_SAVER=$XSECURELOCK_SAVER"
      XSECURELOCK_NO_COMPOSITE=1 xsecurelock >"$scratch/locker.log" 2>&1 &
      locker=$!
      pids+=("$locker")
      hack_of_locker || fail "xsecurelock started no vigil-hack: $(cat "$scratch/locker.log")"
    else
      # XScreenSaver runs no hacks as root ("running as root: not launching hacks"): as root it
      # runs as user 1000 of a user namespace of its own. HOME holds its settings: this one
      # hack, at once, without fading or locking.
      as_user=()
      [ "$(id -u)" = 0 ] && as_user=(unshare --user --map-user=1000 --map-group=1000)
      home="$scratch/home"
      mkdir -p "$home"
      chmod 755 "$scratch" "$home"
      printf '%s\n' "mode: one" "selected: 0" "timeout: 0:30:00" "lock: False" "fade: False" "unfade: False" \
        "splash: False" "programs: \\" >"$home/.xscreensaver"
      grep -v '^#' "$lockers/xscreensaver-programs" | sed "s| vigil-hack | $hack |" >>"$home/.xscreensaver"
      grep -q "$hack --root" "$home/.xscreensaver" || fail "no programs line: $(cat "$home/.xscreensaver")"
      # Its description for xscreensaver-settings is well-formed and names the program.
      python3 -c 'import sys, xml.dom.minidom as m
d = m.parse(sys.argv[1]).documentElement
sys.exit(d.tagName != "screensaver" or d.getAttribute("name") != "vigil-hack")' "$lockers/vigil-hack.xml" \
        || fail "vigil-hack.xml is not XScreenSaver's description of vigil-hack"
      chmod 644 "$home/.xscreensaver"
      HOME=$home "${as_user[@]}" xscreensaver -no-splash -verbose >"$scratch/locker.log" 2>&1 &
      locker=$!
      pids+=("$locker")
      for (( i = 0; i < 200; i++ )); do
        HOME=$home "${as_user[@]}" xscreensaver-command -version >/dev/null 2>&1 && break
        sleep 0.05
      done
      HOME=$home "${as_user[@]}" xscreensaver-command -activate >/dev/null || fail "xscreensaver-command -activate failed"
      hack_of_locker || fail "XScreenSaver started no vigil-hack: $(cat "$scratch/locker.log")"
    fi
    args=$(tr '\0' ' ' <"/proc/$hack_pid/cmdline")
    wid=$(tr '\0' '\n' <"/proc/$hack_pid/environ" | sed -n 's/^XSCREENSAVER_WINDOW=//p')
    [ -n "$wid" ] || fail "$scenario started '$args' without XSCREENSAVER_WINDOW"
    want=$(panel_in 1024 768)
    wait_box "$wid" "^size 1024x768 nonblack [0-9]+ box $want\$" 3 \
      || fail "$scenario's window $wid shows $box, not the panel at $want"
    note "$scenario started '$args' with XSCREENSAVER_WINDOW=$wid; that window shows the panel at $want"
    if [ "$scenario" = xsecurelock ]; then
      kill -TERM "$locker"
    else
      HOME=$home "${as_user[@]}" xscreensaver-command -deactivate >/dev/null
    fi
    for (( i = 0; i < 200; i++ )); do kill -0 "$hack_pid" 2>/dev/null || break; sleep 0.05; done
    kill -0 "$hack_pid" 2>/dev/null && fail "the hack outlived the locker's end"
    # (Its status on SIGTERM, 0, is the window scenario's; the lockers do not always say.)
    note "the hack ended with the locker"
    ;;

  preview)
    # A window smaller than the panel (a settings dialog's preview) shows the whole panel
    # scaled down, proportions kept, with one drift step (1000 twips) of room on each side;
    # one as large as the panel or larger shows it at its own size.
    make_window 640x480
    start_hack XSCREENSAVER_WINDOW="$wid" --
    settles_at "started" 640x480
    for size in 200x150 376x600 377x409 640x300 120x90 800x600; do
      want=$(awk -v w="${size%x*}" -v h="${size#*x}" 'BEGIN {
        s = 1; if (w < 377 || h < 409) { s = w / (377 + 2000 / 15); t = h / (409 + 2000 / 15); if (t < s) s = t }
        pw = 377 * s; ph = 409 * s; printf "%d,%d,%dx%d\n", int((w - pw) / 2 + 0.5), int((h - ph) / 2 + 0.5), int(pw + 0.5), int(ph + 0.5) }')
      "$probe" change "$wid" "$size" || fail "the resize to $size failed"
      # A pixel either way: the scaled panel's edges are rounded one by one.
      got=$("$probe" await "$wid" "$size" "$want" "$settle_ms" 1) \
        || fail "in $size the panel is not the whole panel at about $want: $got"
      note "in $size: the panel at about $want (${got#*: })"
    done
    ;;

  bursts)
    # Three bursts of 100 resizes, sent at once; each ends at another size.
    make_window 1000x700
    start_hack XSCREENSAVER_WINDOW="$wid" --
    settles_at "started" 1000x700
    burst=0
    for final in 1000x700 1010x720 900x650; do
      burst=$(( burst + 1 ))
      sizes=$(awk -v k="$burst" 'BEGIN { for (i = 0; i < 99; i++)
        printf "%dx%d ", 600 + (i * 53 + k * 17) % 500, 400 + (i * 31 + k * 11) % 400 }')
      # shellcheck disable=SC2086
      "$probe" change "$wid" $sizes "$final" || fail "the burst's resizes failed"
      settles_at "burst $burst of 100 resizes" "$final"
    done
    ;;

  reparent)
    # A change of parent and a resize straight after it, or after a pause; back to the root.
    make_window 1024x768
    parent=$wid
    make_window 640x480
    start_hack XSCREENSAVER_WINDOW="$wid" --
    settles_at "started" 640x480
    while read -r final steps; do
      steps=${steps//PARENT/$parent}
      # shellcheck disable=SC2086
      "$probe" change "$wid" $steps "$final" || fail "'$steps $final' failed"
      settles_at "'$steps' then $final" "$final"
    done <<'TABLE'
800x600 reparent=PARENT
640x480 reparent=root
700x560 reparent=PARENT wait=50
900x700 reparent=root wait=50
TABLE
    ;;

  mapping)
    # Started on an unmapped window that is then mapped and resized at once: right after the
    # start, or once the hack has taken the window.
    for when in start selected; do
      make_window 640x480 unmapped
      start_hack XSCREENSAVER_WINDOW="$wid" --
      steps=(map 900x700)
      [ "$when" = selected ] && steps=(selected map 900x700)
      "$probe" change "$wid" "${steps[@]}" || fail "'${steps[*]}' failed"
      settles_at "unmapped, then '${steps[*]}'" 900x700
      kill -TERM "$hack_pid"
      wait_exit "$hack_pid" 10
      [ "$status" = 0 ] || fail "SIGTERM left the hack $status: $(cat "$scratch/hack.err")"
      kill "$window_pid"; wait "$window_pid" 2>/dev/null
    done
    ;;

  *) fail "unknown scenario $scenario" ;;
esac
echo "PASS: $scenario"
