# The Debian packages: scripts/make-deb turns the built tree into vigil_VERSION_ARCH.deb and
# libvigil-socket-dev_VERSION_ARCH.deb; their metadata and file lists are checked, lintian finds
# nothing, then both are installed with dpkg into a throw-away root (never this machine's own),
# where vigil's maintainer scripts enable the monitor's system unit, the installed programs run,
# projects outside the tree build against the -dev package with CMake and with pkg-config and
# run (build_against.sh), and purging both leaves nothing of them behind.
#   package_deb.sh BUILD_DIR SOURCE_DIR VERSION PROGRAM...
source "$(dirname "$0")/../support/script.sh"
build=$1 src=$2 version=$3; shift 3
programs=("$@")

arch=$(dpkg-architecture -qDEB_HOST_ARCH)
made=$("$src/scripts/make-deb" "$build" "$tmp/out" 2>"$tmp/make-deb.log") ||
  fail "make-deb failed: $(tail -30 "$tmp/make-deb.log")"
deb=$tmp/out/vigil_${version}_${arch}.deb dev=$tmp/out/libvigil-socket-dev_${version}_${arch}.deb
[ "$made" = "$deb"$'\n'"$dev" ] || fail "make-deb made '$made'"

# --- Metadata ------------------------------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vigil ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), the project's is $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
depends=$(field Depends)
for lib in libc6 libstdc++6; do
  [[ $depends == *"$lib "* ]] || fail "Depends: lacks $lib (from the shared libraries): $depends"
done
if [[ " ${programs[*]} " == *" vigil-saver "* ]]; then
  [[ $depends == *libqt6widgets6* ]] || fail "Depends: lacks Qt although vigil-saver is packaged: $depends"
fi
[[ $depends != *'${'* ]] || fail "Depends: has an unexpanded variable: $depends"
[[ $depends != *libvigil-socket-dev* ]] || fail "vigil depends on the -dev package: $depends"
[ "$(dpkg-deb -f "$dev" Package)" = libvigil-socket-dev ] || fail "the -dev package is $(dpkg-deb -f "$dev" Package)"
[ "$(dpkg-deb -f "$dev" Section)" = libdevel ] || fail "the -dev package's section: $(dpkg-deb -f "$dev" Section)"
[ "$(dpkg-deb -f "$dev" Version)" = "$version" ] || fail "the -dev package's version: $(dpkg-deb -f "$dev" Version)"
description=$(field Description)
[[ $description == "system-statistics screen saver for X11"* ]] || fail "Description: $description"
[ "$(wc -l <<<"$description")" -gt 3 ] || fail "Description has no long text: $description"

# --- Files ---------------------------------------------------------------------------------------
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's#^\./#/#' >"$tmp/files"
! grep -q '^/usr/local' "$tmp/files" || fail "files under /usr/local: $(grep '^/usr/local' "$tmp/files")"
stray=$(grep -v -e '^/usr/' -e '^/$' -e '^/lib/$' -e '^/lib/systemd/' "$tmp/files" || true)
[ -z "$stray" ] || fail "files outside /usr (and /lib/systemd): $stray"
expect_file() { grep -qx "$1" "$tmp/files" || fail "the package lacks $1"; }
for p in "${programs[@]}"; do expect_file "/usr/bin/$p"; done
expect_file /lib/systemd/system/vigil-monitor.service
expect_file /usr/lib/systemd/user/vigil-monitor.service
! grep -q -e '^/usr/include/' -e '\.a$' -e '/cmake/' -e '/pkgconfig/' "$tmp/files" ||
  fail "vigil holds files of the -dev package: $(grep -e '^/usr/include/' -e '\.a$' -e '/cmake/' -e '/pkgconfig/' "$tmp/files")"
expect_file /usr/share/doc/vigil/copyright
expect_file /usr/share/doc/vigil/changelog.gz
if [[ " ${programs[*]} " == *" vigil-hack "* ]]; then
  expect_file /usr/share/xscreensaver/config/vigil-hack.xml
  expect_file /usr/share/vigil/lockers/xsecurelock.env
  expect_file /usr/share/applications/screensavers/vigil.desktop
  expect_file /usr/libexec/xscreensaver/vigil-hack
  dpkg-deb -c "$deb" | grep -q ' \./usr/libexec/xscreensaver/vigil-hack -> \.\./\.\./bin/vigil-hack$' ||
    fail "the package's /usr/libexec/xscreensaver/vigil-hack is not a link to ../../bin/vigil-hack"
fi
for f in "$src"/man/*.1; do
  [ -e "$f" ] || continue
  expect_file "/usr/share/man/man1/${f##*/}.gz"
done

# The -dev package: the component's files and its documents, nothing else.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
dpkg-deb -c "$dev" | awk '{print $6}' | sed 's#^\./#/#' | grep -v '/$' >"$tmp/dev-files"
for f in /usr/include/vigil/socket/Socket.h /usr/include/vigil/platform/pump.h \
         "/usr/lib/$multiarch/libvigil-socket.a" "/usr/lib/$multiarch/libvigil-socket-services.a" \
         "/usr/lib/$multiarch/libvigil-platform.a" "/usr/lib/$multiarch/cmake/Vigil/VigilConfig.cmake" \
         "/usr/lib/$multiarch/pkgconfig/vigil-socket.pc" /usr/share/doc/libvigil-socket-dev/copyright; do
  grep -qx "$f" "$tmp/dev-files" || fail "libvigil-socket-dev lacks $f"
done
stray=$(grep -v -e '^/usr/include/vigil/' -e "^/usr/lib/$multiarch/" -e '^/usr/share/doc/libvigil-socket-dev/' \
        "$tmp/dev-files" || true)
[ -z "$stray" ] || fail "libvigil-socket-dev holds other files: $stray"

# --- Debian's checker: no errors and no warnings ------------------------------------------------
for d in "$deb" "$dev"; do
  lintian --fail-on error,warning "$d" >"$tmp/lintian.log" 2>&1 ||
    fail "lintian finds errors or warnings in ${d##*/}: $(cat "$tmp/lintian.log")"
done

# --- Installed into a throw-away root ------------------------------------------------------------
# dpkg runs the maintainer scripts outside a chroot with DPKG_ROOT set, so systemd's helpers
# work on the root's files. /run is hidden behind an empty tmpfs so that they never find a
# running systemd here and leave this machine's services alone. The root has no other packages,
# so dependencies are not checked there (apt checks them against this machine below).
root=$tmp/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
ns=(unshare --mount)
[ "$(id -u)" -eq 0 ] || ns=(unshare --map-root-user --mount)
in_root() {
  "${ns[@]}" sh -c 'mount -t tmpfs none /run && exec "$@"' sh \
    dpkg --root="$root" --log=/dev/null --force-script-chrootless --force-depends "$@"
}
in_root -i "$deb" "$dev" >"$tmp/dpkg.log" 2>&1 || fail "dpkg -i into the root failed: $(cat "$tmp/dpkg.log")"
for p in vigil libvigil-socket-dev; do
  status=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' "$p")
  [ "$status" = "install ok installed" ] || fail "dpkg says '$status' for $p after installing"
done
[ -L "$root/etc/systemd/system/multi-user.target.wants/vigil-monitor.service" ] ||
  fail "the package did not enable the monitor's system unit"
[ ! -e "$root/etc/systemd/user/default.target.wants/vigil-monitor.service" ] ||
  fail "the package enabled the user unit too; only one monitor can hold port 1979"
grep -qx "ExecStart=/usr/bin/vigil-monitor" "$root/lib/systemd/system/vigil-monitor.service" ||
  fail "the system unit does not start /usr/bin/vigil-monitor"

reply=$("$root/usr/bin/vigil-monitor" --once) || fail "the installed vigil-monitor --once failed"
fields=$(awk -F'|' '{print NF}' <<<"$reply")
[ "$fields" = 16 ] || fail "the installed vigil-monitor --once printed $fields fields: $reply"
first=$("$root/usr/bin/sockcat" --version | head -n1) || fail "the installed sockcat --version failed"
[ "$first" = "sockcat $version" ] || fail "the installed sockcat --version said '$first'"

# Projects outside the tree, against the -dev package in the root.
bash "$src/tests/packaging/build_against.sh" "$src" "$root" /usr "$tmp/against" >"$tmp/against.log" 2>&1 ||
  fail "building against the installed libvigil-socket-dev failed: $(cat "$tmp/against.log")"
rm -rf "$tmp/against"

# apt would find every dependency on this Debian machine (a simulation: nothing is installed).
if ! apt-get install -s -q "$deb" "$dev" >"$tmp/apt.log" 2>&1; then
  fail "apt cannot satisfy the package's dependencies: $(cat "$tmp/apt.log")"
fi

in_root --purge vigil libvigil-socket-dev >"$tmp/dpkg.log" 2>&1 || fail "dpkg --purge failed: $(cat "$tmp/dpkg.log")"
left=$(cd "$root" && find . ! -type d ! -path './var/lib/dpkg/*' | sed 's#^\.##')
[ -z "$left" ] || fail "purging the package left: $left"
echo "ok: $(basename "$deb") and $(basename "$dev") install into a throw-away root, run and build there, and purge cleanly"
