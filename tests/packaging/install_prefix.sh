# `cmake --install` of a built tree: into a prefix and into a DESTDIR staging root. Checks that
# every file lands under the prefix (the install manifest), that the programs, units, man pages,
# the lockers' and desktops' files, headers, libraries and CMake package are there, that the
# units name the installed vigil-monitor and pass systemd's checker, that the installed programs
# run, and that projects outside the tree build against the component with CMake and pkg-config
# and run (build_against.sh).
#   install_prefix.sh BUILD_DIR SOURCE_DIR PROGRAM...
source "$(dirname "$0")/../support/script.sh"
build=$1 src=$2; shift 2
programs=("$@")

# install_into PREFIX [DESTDIR]: installs, then checks the manifest against DESTDIR+PREFIX.
install_into() {
  local prefix=$1 dest=${2:-}
  DESTDIR=$dest cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 ||
    fail "cmake --install --prefix $prefix failed: $(cat "$tmp/install.log")"
  [ -s "$build/install_manifest.txt" ] || fail "the install wrote no manifest"
  # The manifest names the files without DESTDIR: each must be under the prefix, and the files
  # under DESTDIR must be exactly those.
  local outside
  outside=$(grep -v "^$prefix/" "$build/install_manifest.txt" || true)
  [ -z "$outside" ] || fail "installed outside $prefix: $outside"
  if [ -n "$dest" ]; then
    sort "$build/install_manifest.txt" >"$tmp/manifest"
    (cd "$dest" && find . \( -type f -o -type l \) | sed 's#^\.##' | sort) >"$tmp/staged"
    diff "$tmp/manifest" "$tmp/staged" >"$tmp/diff" ||
      fail "the files under DESTDIR are not the manifest's: $(cat "$tmp/diff")"
  fi
}

# expect_tree ROOT PREFIX: ROOT is where the files are, PREFIX what the units must name.
expect_tree() {
  local root=$1 prefix=$2 p f unit
  for p in "${programs[@]}"; do [ -x "$root/bin/$p" ] || fail "bin/$p is not installed"; done
  for unit in lib/systemd/user/vigil-monitor.service lib/systemd/system/vigil-monitor.service; do
    [ -f "$root/$unit" ] || fail "$unit is not installed"
    grep -qx "ExecStart=$prefix/bin/vigil-monitor" "$root/$unit" ||
      fail "$unit does not start $prefix/bin/vigil-monitor: $(grep ExecStart "$root/$unit")"
  done
  for f in "$src"/man/*.1; do
    [ -e "$f" ] || continue
    [ -f "$root/share/man/man1/${f##*/}" ] || fail "man page ${f##*/} is not installed"
  done
  if [[ " ${programs[*]} " == *" vigil-hack "* ]]; then
    for f in "$src"/saver/lockers/*; do
      [ -e "$f" ] || continue
      case $f in
        *.xml) [ -f "$root/share/xscreensaver/config/${f##*/}" ] || fail "${f##*/} is not in share/xscreensaver/config" ;;
        *.desktop) [ -f "$root/share/applications/screensavers/${f##*/}" ] || fail "${f##*/} is not in share/applications/screensavers" ;;
        *) [ -f "$root/share/vigil/lockers/${f##*/}" ] || fail "${f##*/} is not in share/vigil/lockers" ;;
      esac
    done
    # The desktops' theme: a valid entry (its reserved category Screensaver needs OnlyShowIn)
    # that names the program in the engine folder.
    local theme=$root/share/applications/screensavers/vigil.desktop out
    out=$(desktop-file-validate "$theme" 2>&1) || fail "desktop-file-validate vigil.desktop: $out"
    grep -qx 'Exec=/usr/libexec/xscreensaver/vigil-hack --root' "$theme" || fail "vigil.desktop runs $(grep '^Exec=' "$theme")"
    grep -qx 'Categories=Screensaver;' "$theme" || fail "vigil.desktop is not in the category Screensaver"
    # The engine folder's vigil-hack: a link relative to bin/, so it holds wherever the tree is.
    local link=$root/libexec/xscreensaver/vigil-hack
    [ -L "$link" ] || fail "libexec/xscreensaver/vigil-hack is not a link"
    [ "$(readlink "$link")" = ../../bin/vigil-hack ] || fail "libexec/xscreensaver/vigil-hack links to $(readlink "$link")"
    [ "$(readlink -f "$link")" = "$(readlink -f "$root/bin/vigil-hack")" ] || fail "libexec/xscreensaver/vigil-hack does not reach bin/vigil-hack"
  fi
  for f in socket/Socket.h socket/CSocketMaster.h socket_services/ErrorReport.h platform/pump.h; do
    [ -f "$root/include/vigil/$f" ] || fail "header include/vigil/$f is not installed"
  done
  [ ! -e "$root/include/vigil/platform/internal.h" ] || fail "the platform's internal header is installed"
  local libdir sections
  libdir=$(dirname "$(find "$root/lib" -name libvigil-socket.a | head -n1)")
  for f in libvigil-socket.a libvigil-socket-services.a libvigil-platform.a \
           cmake/Vigil/VigilConfig.cmake cmake/Vigil/VigilConfigVersion.cmake pkgconfig/vigil-socket.pc; do
    [ -f "$libdir/$f" ] || fail "${libdir#"$root"/}/$f is not installed"
  done
  # Machine code only: GCC's intermediate code would tie a -flto user to this GCC's version.
  for f in libvigil-socket.a libvigil-socket-services.a libvigil-platform.a; do
    sections=$(objdump -h "$libdir/$f") || fail "objdump cannot read $f"
    [[ $sections != *.gnu.lto_* ]] || fail "$f is installed with LTO sections"
  done
  grep -qx "prefix=$prefix" "$libdir/pkgconfig/vigil-socket.pc" ||
    fail "vigil-socket.pc does not name the prefix $prefix: $(grep '^prefix=' "$libdir/pkgconfig/vigil-socket.pc")"
}

# 1. A prefix: the units name the programs there, so systemd's checker finds them.
prefix=$tmp/prefix
install_into "$prefix"
expect_tree "$prefix" "$prefix"
verify_opts=(--man=no)
if [ -f "$prefix/share/man/man1/vigil-monitor.1" ]; then verify_opts=(); fi
for unit in "$prefix/lib/systemd/system/vigil-monitor.service" "$prefix/lib/systemd/user/vigil-monitor.service"; do
  out=$(MANPATH=$prefix/share/man systemd-analyze verify "${verify_opts[@]}" "$unit" 2>&1) ||
    fail "systemd-analyze verify $unit: $out"
  [ -z "$out" ] || fail "systemd-analyze verify $unit has remarks: $out"
done
reply=$("$prefix/bin/vigil-monitor" --once) || fail "the installed vigil-monitor --once failed"
fields=$(awk -F'|' '{print NF}' <<<"$reply")
[ "$fields" = 16 ] || fail "the installed vigil-monitor --once printed $fields fields: $reply"
"$prefix/bin/sockcat" --help >/dev/null 2>&1 || fail "the installed sockcat --help failed"

# 2. A staging root: everything goes below DESTDIR, the units name the final place.
stage=$tmp/stage final=/opt/vigil-install-test
install_into "$final" "$stage"
expect_tree "$stage$final" "$final"
[ ! -e "$final" ] || fail "$final was written outside DESTDIR"

# 3. Projects outside the tree, with CMake and with pkg-config against the prefix, with CMake
# against the staged (moved) install; package_deb.sh also compiles each installed header.
bash "$src/tests/packaging/build_against.sh" "$src" "" "$prefix" "$tmp/against-prefix" --no-header-check ||
  fail "building against the prefix failed"
bash "$src/tests/packaging/build_against.sh" "$src" "$stage" "$final" "$tmp/against-stage" \
     --no-header-check --cmake-only ||
  fail "building against the staging root failed"
echo "ok: installed into a prefix and a staging root; projects outside build and run against both"
