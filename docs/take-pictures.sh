#!/usr/bin/env bash
# Copies the pictures the tests took into docs/images/, small: the README and
# the guides show these, never pictures drawn by hand. `make pictures` runs
# the tests first. Usage: docs/take-pictures.sh BUILD-FOLDER
set -euo pipefail
build="${1:?usage: take-pictures.sh BUILD-FOLDER}"
images="$(dirname "$0")/images"
command -v convert >/dev/null || { echo "take-pictures: needs ImageMagick's convert (apt-get install imagemagick)" >&2; exit 1; }

# taken picture -> picture of the docs
pictures=(
  "$build/screenshots/console/frmMain-hung.png:console.png"
  "$build/web/02-status-page-hang.png:status-page.png"
)
mkdir -p "$images"
missing=0
for pair in "${pictures[@]}"; do
  taken="${pair%%:*}" shown="$images/${pair##*:}"
  if [[ ! -s "$taken" ]]; then
    echo "take-pictures: $taken is missing: its test did not run or was skipped" >&2
    missing=1
    continue
  fi
  # At most 720 pixels wide, no time stamps, so a picture that did not change
  # leaves the same bytes.
  convert "$taken" -resize '720x720>' -strip -define png:exclude-chunks=date,time "$shown"
  echo "take-pictures: $shown ($(stat -c %s "$shown") bytes)"
done
exit "$missing"
