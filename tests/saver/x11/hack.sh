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

# scaled_panel_in W H: the panel's box in a W x H window at vigil-hack's scale: its own size
# where it fits, else scaled to fit with one drift step (1000 twips) of room on each side.
scaled_panel_in() {
  awk -v w="$1" -v h="$2" 'BEGIN {
    s = 1; if (w < 377 || h < 409) { s = w / (377 + 2000 / 15); t = h / (409 + 2000 / 15); if (t < s) s = t }
    pw = 377 * s; ph = 409 * s
    printf "%d,%d,%dx%d\n", int((w - pw) / 2 + 0.5), int((h - ph) / 2 + 0.5), int(pw + 0.5), int(ph + 0.5) }'
}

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
    [ "$status" = 0 ] || fail "SIGTERM left the hack $status: $(cat "$scratch/hack.err")"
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
    [ "$status" = 0 ] || fail "SIGTERM left the hack $status: $(cat "$scratch/hack.err")"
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
    # Only a hack that the locker started counts (a descendant of its process): another
    # program of this build may run vigil-hack at the same time (./vigil soak, ctest's
    # soak_smoke), on an X server whose display number may be this one's in another network
    # namespace.
    started_by_locker() {
      local p=$1
      while [ -n "$p" ] && [ "$p" -gt 1 ]; do
        [ "$p" = "$locker" ] && return 0
        p=$(awk '/^PPid:/ { print $2 }' "/proc/$p/status" 2>/dev/null)
      done
      return 1
    }
    hack_of_locker() {
      local i pid
      for (( i = 0; i < 300; i++ )); do
        for pid in $(ps -eo pid=,args= | awk -v h="$hack" '$2 == h { print $1 }'); do
          if started_by_locker "$pid"; then
            hack_pid=$pid
            return 0
          fi
        done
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
      want=$(scaled_panel_in "${size%x*}" "${size#*x}")
      "$probe" change "$wid" "$size" || fail "the resize to $size failed"
      # A pixel either way: the scaled panel's edges are rounded one by one.
      got=$("$probe" await "$wid" "$size" "$want" "$settle_ms" 1) \
        || fail "in $size the panel is not the whole panel at about $want: $got"
      note "in $size: the panel at about $want (${got#*: })"
    done
    ;;

  mate)
    # mate-screensaver (Debian 12) finds Vigil among its themes in the installed files and
    # runs it: at --activate in its full-screen window, and in the preferences dialog's small
    # preview, where the whole panel is shown scaled. The theme comes from a throw-away prefix
    # (XDG_DATA_DIRS); the engine folder /usr/libexec/xscreensaver is fixed, so the engines
    # run in a mount namespace of their own where a scratch folder holding only the installed
    # link covers it: this machine's folder stays as it is. The settings live in dconf on a
    # private D-Bus session that knows only dconf's service.
    for tool in mate-screensaver mate-screensaver-command mate-screensaver-preferences dbus-daemon gsettings; do
      command -v "$tool" >/dev/null || fail "$tool is missing (Debian: mate-screensaver, dbus-daemon)"
    done
    build=$(dirname "$hack")/..
    [ -f "$build/CMakeCache.txt" ] || fail "$hack is not in a build tree's bin/"
    prefix=$scratch/prefix
    cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 \
      || fail "cmake --install failed: $(cat "$scratch/install.log")"
    theme=$prefix/share/applications/screensavers/vigil.desktop
    [ -f "$theme" ] || fail "the install has no share/applications/screensavers/vigil.desktop"
    exec_line=$(sed -n 's/^Exec=//p' "$theme")
    [ "$(readlink -f "$prefix/libexec/xscreensaver/vigil-hack")" = "$(readlink -f "$prefix/bin/vigil-hack")" ] \
      || fail "the install's libexec/xscreensaver/vigil-hack does not reach its bin/vigil-hack"
    mkdir -p "$scratch/engines"
    ln -s "$prefix/libexec/xscreensaver/vigil-hack" "$scratch/engines/vigil-hack"
    # (A folder to cover, never one made here: that would outlive the namespace.)
    [ -d /usr/libexec/xscreensaver ] || fail "/usr/libexec/xscreensaver is missing (Debian: xscreensaver-data)"
    ns=(unshare --mount)
    [ "$(id -u)" = 0 ] || ns=(unshare --map-root-user --mount)
    "${ns[@]}" true 2>/dev/null || { echo "SKIP: no mount namespace here (unshare --mount)"; exit 77; }
    # in_engines CMD... &: CMD with the scratch engine folder over /usr/libexec/xscreensaver,
    # in place of the background shell (so that $! is CMD's pid).
    in_engines() {
      exec "${ns[@]}" sh -c 'mount --bind "$0" /usr/libexec/xscreensaver && exec "$@"' \
        "$scratch/engines" "$@"
    }

    mkdir -p "$scratch/services" "$scratch/config" "$scratch/home" "$scratch/run"
    chmod 700 "$scratch/run"
    dconf_service=$(sed -n 's/^Exec=//p' /usr/share/dbus-1/services/ca.desrt.dconf.service)
    printf '[D-BUS Service]\nName=ca.desrt.dconf\nExec=%s\n' "$dconf_service" >"$scratch/services/ca.desrt.dconf.service"
    cat >"$scratch/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$scratch/bus</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$scratch/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    # The session as MATE's login gives it, and nothing of this machine's own session.
    export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config XDG_RUNTIME_DIR=$scratch/run \
      XDG_DATA_DIRS=$prefix/share:/usr/share XDG_CURRENT_DESKTOP=MATE \
      DBUS_SYSTEM_BUS_ADDRESS=unix:path=$scratch/no-system-bus
    dbus-daemon --config-file="$scratch/bus.conf" --nofork --print-address=1 >"$scratch/bus.address" 2>"$scratch/bus.log" &
    pids+=($!)
    for (( i = 0; i < 200; i++ )); do [ -s "$scratch/bus.address" ] && break; sleep 0.05; done
    DBUS_SESSION_BUS_ADDRESS=$(head -1 "$scratch/bus.address")
    [ -n "$DBUS_SESSION_BUS_ADDRESS" ] || fail "the private D-Bus session did not start: $(cat "$scratch/bus.log")"
    export DBUS_SESSION_BUS_ADDRESS
    gsettings set org.mate.screensaver mode single &&
      gsettings set org.mate.screensaver themes "['screensavers-vigil']" &&
      gsettings set org.mate.screensaver lock-enabled false &&
      gsettings set org.mate.screensaver idle-activation-enabled false ||
      fail "gsettings could not set mate-screensaver's settings"
    [ "$(gsettings get org.mate.screensaver themes)" = "['screensavers-vigil']" ] \
      || fail "dconf did not keep the theme: $(gsettings get org.mate.screensaver themes)"

    # hack_started: the pid of the installed vigil-hack that an engine started (up to 15 s).
    hack_started() {
      local i p
      for (( i = 0; i < 300; i++ )); do
        for p in $(pgrep -f '^/usr/libexec/xscreensaver/vigil-hack( |$)'); do
          [ "$(readlink "/proc/$p/exe" 2>/dev/null)" = "$prefix/bin/vigil-hack" ] && { hack_pid=$p; return 0; }
        done
        sleep 0.05
      done
      return 1
    }
    # hack_ends: true once $hack_pid is gone (up to 10 s).
    hack_ends() {
      local i
      for (( i = 0; i < 200; i++ )); do kill -0 "$hack_pid" 2>/dev/null || return 0; sleep 0.05; done
      return 1
    }

    in_engines mate-screensaver --no-daemon --debug >"$scratch/engine.log" 2>&1 &
    pids+=($!)
    for (( i = 0; i < 200; i++ )); do mate-screensaver-command --query >/dev/null 2>&1 && break; sleep 0.05; done
    mate-screensaver-command --activate >/dev/null || fail "mate-screensaver-command --activate failed: $(tail -20 "$scratch/engine.log")"
    hack_started || fail "mate-screensaver started no vigil-hack for '$exec_line': $(tail -20 "$scratch/engine.log")"
    pids+=("$hack_pid")
    args=$(tr '\0' ' ' <"/proc/$hack_pid/cmdline")
    wid=$(tr '\0' '\n' <"/proc/$hack_pid/environ" | sed -n 's/^XSCREENSAVER_WINDOW=//p')
    [ -n "$wid" ] || fail "mate-screensaver started '$args' without XSCREENSAVER_WINDOW"
    want=$(panel_in 1024 768)
    got=$("$probe" await "$wid" 1024x768 "$want" 5000) \
      || fail "mate-screensaver's window $wid does not show the panel at $want: $got"
    note "mate-screensaver --activate started '$args' with XSCREENSAVER_WINDOW=$wid; the panel at $want ${got%%:*}"
    mate-screensaver-command --deactivate >/dev/null || fail "mate-screensaver-command --deactivate failed"
    hack_ends || fail "vigil-hack outlived --deactivate"
    note "--deactivate ends it"

    # The preferences dialog's preview: a window smaller than the panel.
    in_engines mate-screensaver-preferences >"$scratch/preferences.log" 2>&1 &
    preferences=$!
    pids+=("$preferences")
    hack_started || fail "the preferences dialog started no vigil-hack: $(tail -20 "$scratch/preferences.log")"
    pids+=("$hack_pid")
    wid=$(tr '\0' '\n' <"/proc/$hack_pid/environ" | sed -n 's/^XSCREENSAVER_WINDOW=//p')
    box=$(probe_box "$wid") || fail "no preview window $wid"
    size=$(awk '{ print $2 }' <<<"$box")
    w=${size%x*} h=${size#*x}
    (( w < 377 || h < 409 )) || fail "the preview window is $size, not smaller than the panel"
    want=$(scaled_panel_in "$w" "$h")
    got=$("$probe" await "$wid" "$size" "$want" 5000 1) \
      || fail "the preview ($size) does not show the whole panel scaled, at about $want: $got"
    note "the preferences dialog's preview ($size, window $wid) shows the whole panel scaled, at about $want (${got#*: })"
    kill -TERM "$preferences"
    hack_ends || fail "vigil-hack outlived the preferences dialog"
    note "closing the dialog ends it"
    # (dconf's service, which the bus started, ends with the bus.)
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
