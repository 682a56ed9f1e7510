# sockecho over UDP: datagrams that socat sends (text, binary, a large one) come back to their
# sender intact, one per client; SIGINT stops the server with status 0.
source "$(dirname "$0")/lib.sh"
need socat

printf 'screensaver' >"$tmp/text"
head -c 1000 /dev/urandom >"$tmp/binary"
head -c 60000 /dev/urandom >"$tmp/large"
printf 'a' >"$tmp/one"

mkfifo "$tmp/server.out"
"$SOCKECHO" -u -b 127.0.0.1 0 >"$tmp/server.out" 2>"$tmp/server.err" &
server=$!; started+=("$server")
first_line "$tmp/server.out" || fail "sockecho -u did not announce itself: $(cat "$tmp/server.err")"
port=$(port_of "$line")

# socat sends its whole input as one datagram (-b above its size), then waits -t seconds for
# answers: a datagram has no end of stream. The clients run side by side, so the test waits
# that bound once.
clients=()
for name in text binary large one; do
  socat -b 65536 -t 2 - "UDP:127.0.0.1:$port" <"$tmp/$name" >"$tmp/$name.out" & clients+=($!)
done
for pid in "${clients[@]}"; do wait "$pid" || fail "a socat client failed"; done
for name in text binary large one; do
  expect_same "$tmp/$name" "$tmp/$name.out" "UDP echo of $name"
done

kill -INT "$server"
status=0; wait "$server" || status=$?
[[ $status -eq 0 ]] || fail "sockecho -u exited $status after SIGINT: $(cat "$tmp/server.err")"
echo "sockecho UDP: 4 datagrams echoed intact"
