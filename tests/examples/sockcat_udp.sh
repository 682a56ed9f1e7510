# sockcat -u: each line typed becomes one datagram to sockecho -u and each answer one line
# of output; SIGTERM ends it with status 0. sockcat -l -u answers the sender of the latest
# datagram (socat here), with lines typed before any datagram held until one arrives.
source "$(dirname "$0")/lib.sh"
need socat

mkfifo "$tmp/server.out" "$tmp/cat.in" "$tmp/cat.out"
"$SOCKECHO" -u 0 >"$tmp/server.out" 2>"$tmp/server.err" &
started+=("$!")
first_line "$tmp/server.out" || fail "sockecho -u did not announce itself"
port=$(port_of "$line")
port_echo=$port

"$SOCKCAT" -u 127.0.0.1 "$port" <"$tmp/cat.in" >"$tmp/cat.out" 2>"$tmp/cat.err" &
cat_pid=$!; started+=("$cat_pid")
exec {to_cat}>"$tmp/cat.in" {from_cat}<"$tmp/cat.out"
for text in "first line" "second, with | bars" "third"; do
  printf '%s\n' "$text" >&"$to_cat"
  read -r -t 10 answer <&"$from_cat" || fail "no answer to '$text': $(cat "$tmp/cat.err")"
  [[ $answer == "$text" ]] || fail "sent '$text', got '$answer'"
done
kill -TERM "$cat_pid"
status=0; wait "$cat_pid" || status=$?
[[ $status -eq 0 ]] || fail "sockcat -u exited $status after SIGTERM"

mkfifo "$tmp/l.in" "$tmp/l.out" "$tmp/l.err"
"$SOCKCAT" -l -u 0 <"$tmp/l.in" >"$tmp/l.out" 2>"$tmp/l.err" &
listener=$!; started+=("$listener")
exec {to_l}>"$tmp/l.in" {from_l}<"$tmp/l.out"
first_line "$tmp/l.err" || fail "sockcat -l -u did not announce itself"
port=$(port_of "$line")
printf 'early\n' >&"$to_l"
# socat sends "ping" and stays for answers for up to -t seconds after its input ends.
printf 'ping' | socat -t 2 - "UDP:127.0.0.1:$port" >"$tmp/socat.out" &
client=$!
read -r -t 10 got <&"$from_l" || fail "sockcat -l -u wrote no datagram"
[[ $got == ping ]] || fail "sockcat -l -u wrote '$got'"
printf 'pong\n' >&"$to_l"
wait "$client" || fail "socat failed"
[[ $(cat "$tmp/socat.out") == earlypong ]] || fail "socat got '$(cat "$tmp/socat.out")'"
kill -TERM "$listener"
status=0; wait "$listener" || status=$?
[[ $status -eq 0 ]] || fail "sockcat -l -u exited $status after SIGTERM"

# Once standard input has ended, sockcat -u stops by itself after the idle time: -w SECONDS,
# or 2 seconds by default (the README's `echo screensaver | sockcat -u 127.0.0.1 1979`).
for idle in "-w 0.2" ""; do
  status=0
  # shellcheck disable=SC2086
  printf 'one\ntwo\n' | "$SOCKCAT" -u $idle 127.0.0.1 "$port_echo" >"$tmp/idle.out" 2>"$tmp/idle.err" || status=$?
  [[ $status -eq 0 ]] || fail "sockcat -u $idle exited $status: $(cat "$tmp/idle.err")"
  [[ $(cat "$tmp/idle.out") == $'one\ntwo' ]] || fail "sockcat -u $idle wrote '$(cat "$tmp/idle.out")'"
done
# A listener does not stop for want of datagrams, also after its input has ended: a datagram
# that comes later than the idle time of the connecting form is still written.
mkfifo "$tmp/late.out" "$tmp/late.err"
"$SOCKCAT" -l -u 0 </dev/null >"$tmp/late.out" 2>"$tmp/late.err" &
late=$!; started+=("$late")
exec {from_late}<"$tmp/late.out"
first_line "$tmp/late.err" || fail "sockcat -l -u did not announce itself"
port=$(port_of "$line")
sleep 2.5  # longer than the default idle time of 2 s
printf 'late' | socat -u - "UDP:127.0.0.1:$port"
read -r -t 10 got <&"$from_late" || fail "sockcat -l -u stopped before a late datagram"
[[ $got == late ]] || fail "sockcat -l -u wrote '$got'"
kill -TERM "$late"
status=0; wait "$late" || status=$?
[[ $status -eq 0 ]] || fail "sockcat -l -u exited $status after SIGTERM"
echo "sockcat -u: lines echoed as datagrams; -l -u answers its sender and keeps listening; stops when idle after input"
