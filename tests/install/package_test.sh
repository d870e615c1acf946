#!/usr/bin/env bash
# Builds the Debian package, inspects it, installs it into a scratch root,
# removes it (settings kept) and purges it (settings gone).
# Usage: package_test.sh BUILD_DIR VERSION. Exits 77 (skipped) without dpkg-deb or on a partial build.
set -euo pipefail
build="$(cd "$1" && pwd)"
version="$2"
command -v dpkg-deb >/dev/null && command -v dpkg-shlibdeps >/dev/null || { echo "no dpkg-deb or dpkg-shlibdeps: skipped"; exit 77; }
for program in TolvarConsole Kelvo tolvar-sc; do
  [ -x "$build/bin/$program" ] || { echo "a partial build (no $program): skipped"; exit 77; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb="$(ls "$work"/out/tolvar_"$version"*.deb)"
libdir="$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")"

# Contents: everything under /usr, the programs with their data, the libraries
# with their sonames, the unit, the man pages and desktop entries.
dpkg-deb -c "$deb" >"$work/contents"
grep -v ' \./usr/' "$work/contents" | grep -v ' \./$' && fail "files outside /usr"
for path in usr/lib/tolvar/TolvarConsole usr/lib/tolvar/org201.xml usr/lib/tolvar/Kelvo usr/lib/tolvar/AniRead \
            'usr/bin/TolvarConsole -> ../lib/tolvar/TolvarConsole' usr/bin/tolvar-sc \
            "usr/$libdir/libTarnXml102.so.1.0.2" usr/lib/systemd/system/tolvar-services.service \
            usr/share/man/man1/tolvar-sc.1.gz usr/share/applications/tolvar-kelvo.desktop \
            usr/share/icons/hicolor/scalable/apps/tolvar-console.svg usr/share/doc/tolvar/copyright; do
  grep -qF "./$path" "$work/contents" || fail "the package lacks $path"
done
# Dependencies computed from the binaries: Qt, SQLite and OpenSSL at least.
depends="$(dpkg-deb -f "$deb" Depends)"
for library in libqt6widgets6 libsqlite3 libssl3 libc6; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done
dpkg-deb -I "$deb" postrm >/dev/null || fail "no postrm"
dpkg-deb -I "$deb" shlibs | grep -q "libTarnXml102 1 tolvar" || fail "no shlibs entry for libTarnXml102"

if command -v lintian >/dev/null; then
  # Each tag left is explained in packaging/debian/lintian-expected.txt.
  lintian --no-tag-display-limit "$deb" >"$work/lintian.txt" 2>&1 || true
  here="$(cd "$(dirname "$0")" && pwd)"
  unexplained="$(sed -n 's/^[EW]: tolvar[^:]*: //p' "$work/lintian.txt" | sort -u |
                 grep -vxFf <(sed '/^#/d;/^$/d' "$here/../../packaging/debian/lintian-expected.txt") || true)"
  [ -z "$unexplained" ] || { cat "$work/lintian.txt" >&2; fail "lintian: $unexplained"; }
fi

# A scratch root with an empty dpkg database; maintainer scripts run outside
# it with DPKG_ROOT set. Dependencies are the host's, not the scratch root's.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg=(dpkg --root="$root" --force-script-chrootless --force-depends --force-not-root --log=/dev/null)
"${dpkg[@]}" -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; }
[ -x "$root/usr/lib/tolvar/TolvarConsole" ] && [ -L "$root/usr/bin/Kelvo" ] || fail "dpkg -i laid no programs"
"$root/usr/bin/tolvar-sc" --version | grep -qF "$version" || fail "the packaged tolvar-sc does not answer"
grep -qx 'ExecStart=-/usr/bin/tolvar-sc boot' "$root/usr/lib/systemd/system/tolvar-services.service" ||
  fail "the packaged boot unit does not name /usr/bin/tolvar-sc"

# What the programs write while running.
echo settings >"$root/usr/lib/tolvar/SYSTEM201"
mkdir -p "$root/usr/lib/tolvar/Log/app1" "$root/root/.local/state/tolvar/services"
echo line >"$root/usr/lib/tolvar/Log/app1/20261212.log"
echo line >"$root/root/.local/state/tolvar/services/svc.log"

"${dpkg[@]}" -r tolvar >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -r failed"; }
[ ! -e "$root/usr/bin/tolvar-sc" ] && [ ! -e "$root/usr/lib/tolvar/TolvarConsole" ] || fail "dpkg -r left programs"
[ -f "$root/usr/lib/tolvar/SYSTEM201" ] && [ -f "$root/usr/lib/tolvar/Log/app1/20261212.log" ] &&
  [ -f "$root/root/.local/state/tolvar/services/svc.log" ] || fail "dpkg -r took the settings or logs"

"${dpkg[@]}" -P tolvar >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -P failed"; }
[ ! -e "$root/usr/lib/tolvar" ] && [ ! -e "$root/root/.local/state/tolvar" ] || fail "dpkg -P left settings or logs"
echo "package test: $(basename "$deb"), $(wc -l <"$work/contents") entries, installed, removed and purged in $root"
