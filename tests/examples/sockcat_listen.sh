# sockcat -l accepts the one connection that socat makes, writes the file socat sends to its
# standard output and exits 0 when socat closes; -b chooses the address it listens on.
source "$(dirname "$0")/lib.sh"
need socat

head -c 1048576 /dev/urandom >"$tmp/file"
for bind in default 127.0.0.1 127.0.0.2; do
  args=(-l 0)
  [[ $bind == default ]] || args=(-l -b "$bind" 0)
  want=${bind/default/127.0.0.1}
  # Standard error (the listening line) goes to the pipe, the data to a file.
  mkfifo "$tmp/err.$bind"
  "$SOCKCAT" "${args[@]}" </dev/null >"$tmp/out.$bind" 2>"$tmp/err.$bind" &
  pid=$!; started+=("$pid")
  first_line "$tmp/err.$bind" || fail "sockcat ${args[*]} did not announce itself"
  [[ $line == "sockcat: listening on $want:"* ]] || fail "unexpected line: $line"
  port=$(port_of "$line")
  socat -u "FILE:$tmp/file" "TCP:$want:$port" || fail "socat could not send to $want:$port"
  status=0; wait "$pid" || status=$?
  [[ $status -eq 0 ]] || fail "sockcat ${args[*]} exited $status"
  expect_same "$tmp/file" "$tmp/out.$bind" "file received on $want"
done
echo "sockcat -l: file received intact on every address"
