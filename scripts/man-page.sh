#!/usr/bin/env bash
# Writes the man page of a tool from its own --help and --version with help2man.
# A tool that does not answer them yet gets no page and a warning, not a failed build.
# Usage: man-page.sh HELP2MAN TOOL "ONE-LINE DESCRIPTION" OUTPUT.N.gz [SECTION, default 1]
set -euo pipefail
help2man="$1" tool="$2" description="$3" output="$4" section="${5:-1}"
if ! "$tool" --help >/dev/null 2>&1 || ! "$tool" --version >/dev/null 2>&1; then
  echo "man-page: warning: $(basename "$tool") does not answer --help and --version; no man page" >&2
  rm -f "$output"
  exit 0
fi
mkdir -p "$(dirname "$output")"
page="${output%.gz}"
"$help2man" --no-info --section="$section" --name="$description" --output="$page" "$tool"
gzip -9nf "$page"
