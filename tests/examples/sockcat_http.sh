# sockcat as an HTTP client of python3's http.server on 127.0.0.1, reached by name (resolved
# asynchronously) and by address: the whole response arrives, the body is the file served,
# and sockcat exits 0 when the server closes.
source "$(dirname "$0")/lib.sh"
need python3

mkdir "$tmp/www"
head -c 300000 /dev/urandom >"$tmp/www/page.bin"
mkfifo "$tmp/web.out"
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$tmp/www" >"$tmp/web.out" 2>/dev/null &
started+=("$!")
first_line "$tmp/web.out" || fail "http.server did not start"
[[ $line =~ port\ ([0-9]+) ]] || fail "unexpected http.server line: $line"
port=${BASH_REMATCH[1]}

for host in localhost 127.0.0.1; do
  printf 'GET /page.bin HTTP/1.0\r\nHost: %s\r\n\r\n' "$host" >"$tmp/request"
  status=0
  "$SOCKCAT" "$host" "$port" <"$tmp/request" >"$tmp/response" 2>"$tmp/err" || status=$?
  [[ $status -eq 0 ]] || fail "sockcat $host exited $status: $(cat "$tmp/err")"
  head -n 1 "$tmp/response" | grep -q '^HTTP/1\.[01] 200' \
    || fail "sockcat $host: not a 200 response: $(head -n 1 "$tmp/response")"
  # The body starts after the first empty line.
  python3 - "$tmp/response" "$tmp/body" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write(data[data.index(b"\r\n\r\n") + 4:])
PY
  expect_same "$tmp/www/page.bin" "$tmp/body" "page fetched from $host"
done
echo "sockcat: page fetched intact by name and by address"
