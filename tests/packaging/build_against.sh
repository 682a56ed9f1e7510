# Builds programs of a project outside the tree against an installed socket component, in the
# two ways its users have, and runs them: CMake (tests/packaging/consumer, which sets no C++
# standard) and pkg-config with plain c++. The programs: the consumer, the guide's three
# examples (run against python peers by tests/examples/component_examples.sh) and the README's
# example, taken from the README itself. Also checks that each installed header compiles on its
# own and that none of the build tree's test seams is installed.
#   build_against.sh SOURCE_DIR ROOT PREFIX OUT [--no-header-check] [--cmake-only]
# ROOT is where the install was unpacked (a DESTDIR, a throw-away dpkg root; "" for none), PREFIX
# the prefix it was made for; the files are under ROOT/PREFIX.
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
src=$1 root=$2 prefix=$3 out=$4; shift 4
header_check=yes pc=yes
for option in "$@"; do
  case $option in
    --no-header-check) header_check=no ;;
    --cmake-only) pc=no ;;
    *) fail "unknown option $option" ;;
  esac
done
here=$root$prefix
mkdir -p "$out"

# The public headers only.
for seam in platform/fault.h platform/resolver.h platform/internal.h platform/reactor.h \
            socket_services/modSocketMaster.h socket_services/RoutingTable.h; do
  [ ! -e "$here/include/vigil/$seam" ] || fail "include/vigil/$seam is installed; it is the build tree's own"
done
! grep -rq 'TestAccess\|PendingResolutionKeys' "$here/include/vigil" ||
  fail "an installed header has a test hook: $(grep -rl 'TestAccess\|PendingResolutionKeys' "$here/include/vigil")"
headers=$(cd "$here/include" && find vigil -name '*.h' | sort)
[ -n "$headers" ] || fail "no headers under $here/include/vigil"
[ "$header_check" = yes ] || headers=""
for h in $headers; do
  printf '#include "%s"\n' "$h" >"$out/one_header.cpp"
  c++ -std=c++20 -fsyntax-only -I"$here/include" "$out/one_header.cpp" 2>"$out/header.log" ||
    fail "the installed $h does not compile on its own: $(head -5 "$out/header.log")"
done
# Below C++20 the headers say so in one line.
printf '#include "vigil/socket/Socket.h"\n' >"$out/old_standard.cpp"
! c++ -std=c++17 -fsyntax-only -I"$here/include" "$out/old_standard.cpp" 2>"$out/header.log" ||
  fail "the headers compiled as C++17"
grep -q "needs C++20" "$out/header.log" || fail "below C++20 the headers said: $(head -3 "$out/header.log")"

# The programs' sources.
sed -n '/^```cpp$/,/^```$/p' "$src/README.md" | sed '1d;$d' >"$out/readme_example.cpp"
[ -s "$out/readme_example.cpp" ] || fail "no C++ example in the README"
sources=("$src"/examples/component/tcp_server.cpp "$src"/examples/component/tcp_client.cpp
         "$src"/examples/component/udp_peer.cpp "$out/readme_example.cpp")

# 1. CMake, finding the package under ROOT/PREFIX.
cmake -S "$src/tests/packaging/consumer" -B "$out/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$here" \
      "-DEXTRA_SOURCES=$(IFS=';'; echo "${sources[*]}")" >"$out/cmake.log" 2>&1 ||
  fail "the CMake consumer did not configure: $(cat "$out/cmake.log")"
cmake --build "$out/cmake" >"$out/cmake.log" 2>&1 ||
  fail "the CMake consumer did not build: $(cat "$out/cmake.log")"

# 2. pkg-config and c++, as a Makefile would: the .pc names PREFIX, the sysroot puts ROOT first.
builds=("$out/cmake")
if [ "$pc" = yes ]; then
  builds+=("$out/pc")
  pcdir=$(dirname "$(find "$here/lib" -name vigil-socket.pc | head -n1)")
  [ -f "$pcdir/vigil-socket.pc" ] || fail "vigil-socket.pc is not installed under $here/lib"
  export PKG_CONFIG_PATH=$pcdir PKG_CONFIG_SYSROOT_DIR=$root
  flags=$(pkg-config --cflags --libs vigil-socket) || fail "pkg-config knows no vigil-socket"
  mkdir -p "$out/pc"
  for s in "$src/tests/packaging/consumer/main.cpp" "${sources[@]}"; do
    name=$(basename "$s" .cpp); [ "$name" = main ] && name=consumer
    # shellcheck disable=SC2086  # the flags are words
    c++ -std=c++20 -o "$out/pc/$name" "$s" $flags 2>"$out/pc.log" ||
      fail "c++ \$(pkg-config --cflags --libs vigil-socket) did not build $name: $(head -20 "$out/pc.log")"
  done
fi

# Each build's programs run.
for dir in "${builds[@]}"; do
  said=$("$dir/consumer") || fail "$dir/consumer failed: $said"
  [ "$said" = "through the installed component" ] || fail "$dir/consumer printed '$said'"
  bash "$src/tests/examples/component_examples.sh" "$dir" >/dev/null ||
    fail "the guide's examples built in $dir failed against their peers"
  # The README's example with no monitor to answer on 1979 says why, or shows a monitor's reply.
  status=0
  "$dir/readme_example" >"$out/readme.out" 2>"$out/readme.err" || status=$?
  if [ "$status" = 0 ]; then
    [ "$(awk -F'|' '{print NF}' "$out/readme.out")" = 16 ] || fail "the README's example printed: $(cat "$out/readme.out")"
  else
    grep -q '^stats_client: ' "$out/readme.err" || fail "the README's example failed without a reason: $(cat "$out/readme.err")"
  fi
done
echo "ok: CMake and pkg-config builds against $prefix under '${root:-/}' run"
