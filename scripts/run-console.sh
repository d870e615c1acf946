#!/usr/bin/env bash
# Starts the console from the build folder, or says what was built so far.
set -euo pipefail
build="${1:-build}"
if [ -x "$build/bin/TolvarConsole" ]; then
  exec "$build/bin/TolvarConsole"
fi
echo "TolvarConsole is not built yet. Built so far in $build/bin:"
find "$build/bin" -maxdepth 1 -type f \( -perm -u+x -o -name '*.so*' \) -printf '  %f\n' 2>/dev/null | sort
