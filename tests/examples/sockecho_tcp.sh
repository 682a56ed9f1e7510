# sockecho over TCP: 4 MiB of random bytes sent by socat come back intact while three more
# clients echo at the same time; SIGTERM then stops the server with status 0.
source "$(dirname "$0")/lib.sh"
need socat

head -c 4194304 /dev/urandom >"$tmp/big"
for i in 1 2 3; do head -c $((65536 * i + 17)) /dev/urandom >"$tmp/small$i"; done

mkfifo "$tmp/server.out"
"$SOCKECHO" 0 >"$tmp/server.out" 2>"$tmp/server.err" &
server=$!; started+=("$server")
first_line "$tmp/server.out" || fail "sockecho did not announce itself: $(cat "$tmp/server.err")"
[[ $line == "listening on 127.0.0.1:"* ]] || fail "unexpected first line: $line"
port=$(port_of "$line")

# socat half-closes after its input and waits (up to -t) for the echo to end.
clients=()
socat -t 20 - "TCP:127.0.0.1:$port" <"$tmp/big" >"$tmp/big.out" & clients+=($!)
for i in 1 2 3; do
  socat -t 20 - "TCP:127.0.0.1:$port" <"$tmp/small$i" >"$tmp/small$i.out" & clients+=($!)
done
for pid in "${clients[@]}"; do wait "$pid" || fail "a socat client failed"; done

expect_same "$tmp/big" "$tmp/big.out" "4 MiB echo"
for i in 1 2 3; do expect_same "$tmp/small$i" "$tmp/small$i.out" "concurrent echo $i"; done

kill -TERM "$server"
status=0; wait "$server" || status=$?
[[ $status -eq 0 ]] || fail "sockecho exited $status after SIGTERM: $(cat "$tmp/server.err")"
[[ ! -s $tmp/server.err ]] || fail "sockecho complained: $(cat "$tmp/server.err")"
echo "sockecho TCP: 4 MiB and 3 concurrent echoes intact"
