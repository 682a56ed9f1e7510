# The README's embedding example is examples/stats_client.cpp line for line (after the file's
# header comment), so the program the suite builds and runs is the one a reader copies; and
# every page the README and the docs/ pages link to exists; their pkg-config build lines say
# -std=c++20.
#   readme_example.sh SOURCE_DIR
set -euo pipefail
src=$1
readme=$(sed -n '/^```cpp$/,/^```$/p' "$src/README.md" | sed '1d;$d')
[ -n "$readme" ] || { echo "FAIL: the README has no C++ example" >&2; exit 1; }
program=$(awk 'started || !/^\/\//{started=1; print}' "$src/examples/stats_client.cpp")
if [ "$readme" != "$program" ]; then
  echo "FAIL: the README's example and examples/stats_client.cpp differ:" >&2
  diff <(printf '%s\n' "$readme") <(printf '%s\n' "$program") >&2 || true
  exit 1
fi
# A pkg-config build line in the pages gives the standard, as the package test's builds do (the
# .pc file cannot, and g++ 12 defaults to C++17, where the headers stop).
for page in "$src/README.md" "$src"/docs/*.md; do
  if grep -n 'pkg-config --cflags' "$page" | grep -v -- '-std=c++20' | grep -q 'c++ '; then
    echo "FAIL: ${page#"$src"/} builds without -std=c++20: $(grep -n 'pkg-config --cflags' "$page" | grep -v -- '-std=c++20')" >&2
    exit 1
  fi
done
for page in "$src/README.md" "$src"/docs/*.md; do
  dir=$(dirname "$page")
  for link in $(grep -oE '\]\([A-Za-z0-9_./-]+\.(md|png)\)' "$page" | sed 's/^](//; s/)$//'); do
    [ -e "$dir/$link" ] || { echo "FAIL: ${page#"$src"/} links to $link, which does not exist" >&2; exit 1; }
  done
done
echo "ok: the README's example is examples/stats_client.cpp; every linked page exists; the pkg-config lines say -std=c++20"
