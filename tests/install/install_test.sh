#!/usr/bin/env bash
# Installs the build into a temporary prefix and starts every program from
# there: nothing may reach back into the build folder.
# Usage: install_test.sh BUILD_DIR VERSION
set -euo pipefail
build="$(cd "$1" && pwd)"
version="$2"
work="$(mktemp -d)"
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
prefix="$work/prefix"
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log" >&2; fail "cmake --install failed"; }
libdir="$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")"
app="$prefix/lib/tolvar"
tools=$(sed -n 's/^TOLVAR_INSTALLED_TOOLS:INTERNAL=//p' "$build/CMakeCache.txt" | tr ';' ' ')

# Each tool answers from the prefix, with the libraries of the prefix.
for tool in $tools; do
  [ -x "$prefix/bin/$tool" ] || fail "$prefix/bin/$tool is missing"
  out="$(env -i PATH=/usr/bin:/bin "$prefix/bin/$tool" --version)" || fail "$tool --version failed"
  grep -qF "$version" <<<"$out" || fail "$tool --version printed: $out"
  # Read whole: grep -q leaving at the first match would cut a long help
  # short with SIGPIPE, which pipefail takes for the program's failure.
  help="$("$prefix/bin/$tool" --help)" || fail "$tool --help failed"
  grep -qi usage <<<"$help" || fail "$tool --help has no usage line"
  [ -s "$prefix/share/man/man1/$tool.1.gz" ] || [ ! -e "$build/man" ] || fail "no man page for $tool"
  if ldd "$prefix/bin/$tool" | grep -q "$build"; then fail "$tool loads libraries from the build folder"; fi
done
for library in libTarnXml102.so.1 libmail.so.2 libQXMARQ.so.1; do
  [ -e "$build/bin/$library" ] || continue
  [ -e "$prefix/$libdir/$library" ] || fail "$library is not installed in $libdir"
done

# The data files the programs read beside themselves, when built.
for file in org201.xml TolvarTest.asp SrcTemplate.asp TolvarTest.php SrcTemplate.php AniRead; do
  [ ! -e "$build/bin/$file" ] || cmp -s "$build/bin/$file" "$app/$file" || fail "$file is not beside the programs in $app"
done

# The programs of lib/tolvar, reached through their links in bin.
for program in TolvarConsole Kelvo Pingra TolvarTest; do
  [ -x "$app/$program" ] || continue
  [ "$(readlink -f "$prefix/bin/$program")" = "$(readlink -f "$app/$program")" ] || fail "bin/$program does not lead to $app/$program"
  if ldd "$app/$program" | grep -q "$build"; then fail "$program loads libraries from the build folder"; fi
done
for program in TolvarConsole Kelvo Pingra TolvarTest; do
  [ -x "$app/$program" ] || continue
  env -i PATH=/usr/bin:/bin "$prefix/bin/$program" --version | grep -qF "$version" || fail "the installed $program does not answer --version"
  help="$(env -i PATH=/usr/bin:/bin "$prefix/bin/$program" --help)" || fail "the installed $program fails --help"
  grep -qi usage <<<"$help" || fail "the installed $program does not answer --help"
done
export QT_QPA_PLATFORM=offscreen TOLVAR_REGISTRY_DIR="$work/registry" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config"
mkdir -p "$work/run" && chmod 700 "$work/run"

# Starts "$@" and says whether it is still running after a second.
stays_up() {
  "$@" >"$work/out.log" 2>&1 &
  local pid=$!
  sleep 1.5
  if kill -0 "$pid" 2>/dev/null; then kill "$pid"; wait "$pid" 2>/dev/null || true; return 0; fi
  wait "$pid" 2>/dev/null || true
  cat "$work/out.log" >&2
  return 1
}

if [ -x "$app/TolvarConsole" ]; then
  [ -f "$app/org201.xml" ] || fail "org201.xml is not beside the console"
  # A folder of its own for the settings, as an administrator's installation has.
  TOLVAR_SPLASH_MS=50 TOLVAR_SETTINGS_DIR="$work/settings" stays_up "$prefix/bin/TolvarConsole" || fail "the installed console ended at once"
  cmp -s "$work/settings/SYSTEM201" "$app/org201.xml" || fail "the console did not make its settings from its template"
  # Beside itself when its folder is writable, as in the build folder.
  TOLVAR_SPLASH_MS=50 stays_up "$prefix/bin/TolvarConsole" || fail "the installed console ended at once"
  [ -f "$app/SYSTEM201" ] || fail "the console did not keep its settings beside itself"
  rm "$app/SYSTEM201"
  # In the user's configuration folder when its own is read-only (root may write anyway).
  if [ "$(id -u)" -ne 0 ]; then
    chmod a-w "$app"
    TOLVAR_SPLASH_MS=50 stays_up "$prefix/bin/TolvarConsole" || fail "the read-only console ended at once"
    chmod u+w "$app"
    [ -f "$work/config/tolvar/SYSTEM201" ] || fail "the console did not keep its settings in \$XDG_CONFIG_HOME/tolvar"
  fi
fi

if [ -x "$app/Kelvo" ]; then
  [ -f "$app/AniRead" ] || fail "AniRead is not beside Kelvo"
  printf '2026/12/12 10:00:00\tstarted\r\n' >"$work/a.log"
  # Kelvo ends by itself when it has no file to show; open, it stays.
  stays_up "$prefix/bin/Kelvo" "$work/a.log" || fail "the installed Kelvo did not keep its log open"
fi
echo "install test: $(wc -w <<<"$tools") tools and the programs ran from $prefix"
