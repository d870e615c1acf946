#!/usr/bin/env bash
# Starts the console from the build folder, or says what was built so far.
# A developer's build keeps to the account's own places, also on a machine
# where the package is installed (TOLVAR_MODE=machine to try the machine's).
set -euo pipefail
build="${1:-build}"
if [ -x "$build/bin/TolvarConsole" ]; then
  TOLVAR_MODE="${TOLVAR_MODE:-account}" exec "$build/bin/TolvarConsole"
fi
echo "TolvarConsole is not built yet. Built so far in $build/bin:"
find "$build/bin" -maxdepth 1 -type f \( -perm -u+x -o -name '*.so*' \) -printf '  %f\n' 2>/dev/null | sort
