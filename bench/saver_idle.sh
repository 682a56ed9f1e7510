#!/usr/bin/env bash
# The idle cost of vigil-saver on each display path, side by side in one run: the saver on a
# headless sway (Wayland path) and on an Xvfb (X11 path), each on a 1920x1080 output at scale 1,
# left alone for SECONDS (default 60). Prints the CPU time the saver process used in that span
# (all its threads' run time in nanoseconds, from /proc/PID/task/*/schedstat), as a per cent of
# one core, and its resident memory at the end (VmRSS, and its peak VmHWM). The display servers' own cost is not counted. No monitor
# answers, so only the clock changes each second on both paths.
#   bench/saver_idle.sh BUILD_BIN_DIR [SECONDS]
set -u
bin=$1
span=${2:-60}
source "$(dirname "$0")/../tests/saver/wayland/lib.sh"

run_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ sum += $1 } END { printf "%d\n", sum }'; }
kib() { awk -v k="$2" '$1 == k":" { print $2 }' "/proc/$1/status"; }

# measure NAME PID: waits 3 s for the start, then SECONDS of idle; prints one line.
measure() {
  sleep 3
  kill -0 "$2" 2>/dev/null || { echo "$1: the saver ended early"; return 1; }
  local before after
  before=$(run_ns "$2")
  sleep "$span"
  after=$(run_ns "$2")
  awk -v n="$1" -v t="$(( after - before ))" -v hz=1000000000 -v s="$span" \
      -v rss="$(kib "$2" VmRSS)" -v hwm="$(kib "$2" VmHWM)" 'BEGIN {
    printf "%-8s cpu %.3f s in %d s (%.3f%% of one core)  rss %.1f MiB  peak %.1f MiB\n",
           n, t / hz, s, 100 * t / hz / s, rss / 1024, hwm / 1024 }'
}

start_sway 1 'output HEADLESS-1 resolution 1920x1080'
"$bin/vigil-saver" 2>/dev/null & wl_pid=$!
pids+=("$wl_pid")

fifo="$scratch/displayfd"
mkfifo "$fifo"
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1920x1080x24 3>"$fifo" 2>/dev/null &
pids+=($!)
read -r -t 20 number <"$fifo" || { echo "Xvfb did not start"; exit 1; }
env -u WAYLAND_DISPLAY DISPLAY=":$number" "$bin/vigil-saver" 2>/dev/null & x_pid=$!
pids+=("$x_pid")

echo "vigil-saver idle, $span s each, both at once; $(lscpu | sed -n "s/^Model name: *//p"), $(nproc --all) cores"
measure Wayland "$wl_pid" > "$scratch/wl" & m1=$!
measure X11 "$x_pid" > "$scratch/x11" & m2=$!
wait "$m1" "$m2"
cat "$scratch/wl" "$scratch/x11"
