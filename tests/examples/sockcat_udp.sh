# sockcat -u: each line typed becomes one datagram to sockecho -u and each answer one line
# of output; SIGTERM ends it with status 0.
source "$(dirname "$0")/lib.sh"

mkfifo "$tmp/server.out" "$tmp/cat.in" "$tmp/cat.out"
"$SOCKECHO" -u 0 >"$tmp/server.out" 2>"$tmp/server.err" &
started+=("$!")
first_line "$tmp/server.out" || fail "sockecho -u did not announce itself"
port=$(port_of "$line")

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
echo "sockcat -u: three lines echoed as datagrams"
