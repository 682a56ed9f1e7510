# The programs' command lines as a user meets them: --version's first line is "NAME VERSION",
# --help answers on standard output with status 0, and every bad command line gets exactly one
# line on standard error, nothing on standard output, and status 2. vigil-snapshot --help
# writes no file; the monitor refuses trees that are not there and says who holds its port.
source "$(dirname "$0")/../support/script.sh"
declare -A bin
while [[ $# -gt 0 ]]; do
  case $1 in
    --version) version=$2 ;;
    --*) bin[${1#--}]=$2 ;;
  esac
  shift 2
done

# run PROGRAM ARGS...: status in $status, output in $tmp/out and $tmp/err; in an empty folder
# of its own, so that a program that writes a file by mistake is seen.
run() {
  rm -rf "$tmp/cwd"; mkdir "$tmp/cwd"
  status=0
  (cd "$tmp/cwd" && exec "$@") </dev/null >"$tmp/out" 2>"$tmp/err" || status=$?
}

check_version_and_help() {
  local name=$1 program=$2
  run "$program" --version
  [[ $status -eq 0 ]] || fail "$name --version exited $status"
  [[ $(head -n1 "$tmp/out") == "$name $version" ]] || fail "$name --version said: $(cat "$tmp/out")"
  run "$program" --help
  [[ $status -eq 0 ]] || fail "$name --help exited $status: $(cat "$tmp/err")"
  grep -q "^usage: $name " "$tmp/out" || fail "$name --help has no usage line: $(cat "$tmp/out")"
  [[ ! -s $tmp/err ]] || fail "$name --help wrote to standard error: $(cat "$tmp/err")"
  [[ -z $(ls -A "$tmp/cwd") ]] || fail "$name --help wrote files: $(ls -A "$tmp/cwd")"
}

# usage_error NAME PROGRAM PATTERN ARGS...
usage_error() {
  local name=$1 program=$2 pattern=$3; shift 3
  run "$program" "$@"
  local what="$name $*"
  [[ $status -eq 2 ]] || fail "$what exited $status, expected 2: $(cat "$tmp/err")"
  [[ ! -s $tmp/out ]] || fail "$what wrote to standard output: $(cat "$tmp/out")"
  [[ $(wc -l <"$tmp/err") -eq 1 ]] || fail "$what: not one line on standard error: $(cat "$tmp/err")"
  grep -q "^$name: " "$tmp/err" || fail "$what: the line does not start with '$name: ': $(cat "$tmp/err")"
  grep -qF -- "$pattern" "$tmp/err" || fail "$what: no '$pattern' in: $(cat "$tmp/err")"
  [[ -z $(ls -A "$tmp/cwd") ]] || fail "$what wrote files: $(ls -A "$tmp/cwd")"
}

m=${bin[monitor]}
check_version_and_help vigil-monitor "$m"
usage_error vigil-monitor "$m" "unknown option --bogus" --bogus
usage_error vigil-monitor "$m" "option --port needs a value" --port
usage_error vigil-monitor "$m" "not a port (0 to 65535): 1979x" --port 1979x
usage_error vigil-monitor "$m" "not a port (0 to 65535): 65536" --port=65536
usage_error vigil-monitor "$m" "choose one of" --once --probe
usage_error vigil-monitor "$m" "unexpected argument: now" --once now
for option in --dir --proc --sys; do
  usage_error vigil-monitor "$m" "$option $tmp/none: No such file or directory" --once "$option" "$tmp/none"
  usage_error vigil-monitor "$m" "$option $tmp/none: No such file or directory" "$option=$tmp/none"
done
touch "$tmp/file"
usage_error vigil-monitor "$m" "--dir $tmp/file: Not a directory" --once --dir "$tmp/file"
# Both forms of a value work.
run "$m" --once --dir "$tmp"
[[ $status -eq 0 ]] || fail "vigil-monitor --once --dir DIR exited $status: $(cat "$tmp/err")"
run "$m" --once --dir="$tmp"
[[ $status -eq 0 ]] || fail "vigil-monitor --once --dir=DIR exited $status: $(cat "$tmp/err")"

# A taken port: status 3 (the unit does not restart on it) and the hint.
mkfifo "$tmp/holder"
"${bin[sockecho]}" -u 0 >"$tmp/holder" &
started+=("$!")
exec {holder}<"$tmp/holder"
read -r -t 10 line <&"$holder" || fail "sockecho -u did not start"
port=${line##*:}
run "$m" --port "$port"
[[ $status -eq 3 ]] || fail "vigil-monitor on a taken port exited $status: $(cat "$tmp/err")"
grep -qF "Address already in use" "$tmp/err" || fail "no reason given: $(cat "$tmp/err")"
grep -qF "Another monitor probably answers there (check with: vigil-monitor --probe --port $port)" \
  "$tmp/err" || fail "no hint given: $(cat "$tmp/err")"

c=${bin[sockcat]}
check_version_and_help sockcat "$c"
usage_error sockcat "$c" "HOST is empty" '' 80
usage_error sockcat "$c" "expected HOST PORT" localhost
usage_error sockcat "$c" "unknown option -x" -x localhost 80
usage_error sockcat "$c" "unknown option --bogus" --bogus localhost 80
usage_error sockcat "$c" "-w applies to UDP (-u) only" -w 1 localhost 80
usage_error sockcat "$c" "not a number of seconds (0 to 86400): nan" -u -w nan localhost 80
usage_error sockcat "$c" "not a number of seconds (0 to 86400): inf" -u -w inf localhost 80
usage_error sockcat "$c" "not a number of seconds (0 to 86400): 3000000" -u -w 3000000 localhost 80
usage_error sockcat "$c" "-w needs a number of seconds" -u localhost 80 -w
usage_error sockcat "$c" "option --help takes no value" --help=yes

e=${bin[sockecho]}
check_version_and_help sockecho "$e"
usage_error sockecho "$e" "expected one PORT" 1 2
usage_error sockecho "$e" "unknown option --udp" --udp 0

if [[ -n ${bin[snapshot]:-} ]]; then
  s=${bin[snapshot]}
  check_version_and_help vigil-snapshot "$s"
  usage_error vigil-snapshot "$s" "expected OUT.png"
  usage_error vigil-snapshot "$s" "not a size WxH (each 1 to 16384): 10x10abc" --size 10x10abc o.png
  usage_error vigil-snapshot "$s" "not a size WxH (each 1 to 16384): 10x10abc" --size=10x10abc o.png
  for after in nan inf 3000000 -1; do
    usage_error vigil-snapshot "$s" "not a number of seconds (0 to 3600): $after" --after "$after" o.png
  done
  usage_error vigil-snapshot "$s" "unknown option 'bogus'" --bogus o.png
  usage_error vigil-snapshot "$s" "missing value after '--size'" o.png --size
fi
if [[ -n ${bin[hack]:-} ]]; then
  h=${bin[hack]}
  check_version_and_help vigil-hack "$h"
  # Command-line mistakes are told before any display is looked for.
  usage_error vigil-hack "$h" "unknown option 'bogus'" --bogus
  usage_error vigil-hack "$h" "missing value after '-window-id'" -window-id
  usage_error vigil-hack "$h" "not a window id (decimal or 0x hex): 0x" --window-id 0x
  usage_error vigil-hack "$h" "unexpected argument: now" -root now
  XSCREENSAVER_WINDOW=twelve usage_error vigil-hack "$h" "XSCREENSAVER_WINDOW is not a window id" -root
fi
# Whatever a bad argument holds, its line stays one: what would end or hide in the line is
# written as an escape, a backslash as two. One row per program: NAME|PROGRAM|SHOWN|ARGS...,
# with the arguments' fields split at '|'.
nl=$'\n'
rows=(
  "vigil-monitor|$m|not a port (0 to 65535): 19\\n79|--port|19${nl}79"
  "vigil-monitor|$m|--dir a\\nb\\\\c: No such file or directory|--once|--dir|a${nl}b\\c"
  "sockcat|$c|not a number of seconds (0 to 86400): 1\\n2|-u|-w|1${nl}2|localhost|80"
  "sockcat|$c|unknown option --bo\\ngus|--bo${nl}gus|localhost|80"
  "sockecho|$e|not a port number (0 to 65535): 1\\r\\n2|1"$'\r'"${nl}2"
)
if [[ -n ${bin[snapshot]:-} ]]; then
  rows+=("vigil-snapshot|${bin[snapshot]}|not a size WxH (each 1 to 16384): 10\\nx10|--size|10${nl}x10|o.png")
fi
if [[ -n ${bin[hack]:-} ]]; then
  rows+=("vigil-hack|${bin[hack]}|not a window id (decimal or 0x hex): 7\\n8\\x1b|-window-id|7${nl}8"$'\e')
fi
for row in "${rows[@]}"; do
  IFS='|' read -r -d '' -a fields < <(printf '%s\0' "$row")
  usage_error "${fields[@]:0:3}" "${fields[@]:3}"
done

echo "command lines: versions, help and usage errors as expected"
