#!/usr/bin/env bash
# Remakes the hicolor icon tree beside this script from its SVG sources:
#   mirelvatalk.svg                          the application icon (32 px and up, and scalable)
#   mirelvatalk-24.svg, mirelvatalk-16.svg   the same, redrawn on a 24 and a 16 px grid
#   application-x-mirelvatalk-project*.svg   the project file icon, in the same three drawings
# Needs rsvg-convert (Debian: librsvg2-bin); shrinks the PNGs losslessly with oxipng or
# optipng when one is installed. The PNGs are committed, so a build does not need this.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"

if ! command -v rsvg-convert >/dev/null 2>&1; then
  echo "render-icons: rsvg-convert is missing (apt-get install librsvg2-bin)" >&2
  exit 1
fi

sizes=(16 22 24 32 48 64 128 256 512)

# source SVG for a base name at a size: the small drawings serve 16 and 22-24 px
source_for() {
  local base=$1 size=$2
  if [ "$size" -le 16 ]; then
    echo "$base-16.svg"
  elif [ "$size" -le 24 ]; then
    echo "$base-24.svg"
  else
    echo "$base.svg"
  fi
}

shrink() {
  if command -v oxipng >/dev/null 2>&1; then
    oxipng -q -o max --strip all "$@"
  elif command -v optipng >/dev/null 2>&1; then
    optipng -quiet -o7 -strip all "$@"
  fi
}

made=()
render() {
  local base=$1 context=$2 name=$3 size dir out
  for size in "${sizes[@]}"; do
    dir="hicolor/${size}x${size}/$context"
    out="$dir/$name.png"
    mkdir -p "$dir"
    rsvg-convert --width "$size" --height "$size" --format png \
      --output "$out" "$(source_for "$base" "$size")"
    made+=("$out")
  done
  mkdir -p "hicolor/scalable/$context"
  cp "$base.svg" "hicolor/scalable/$context/$name.svg"
}

render mirelvatalk apps mirelvatalk
render application-x-mirelvatalk-project mimetypes application-x-mirelvatalk-project

shrink "${made[@]}"
echo "render-icons: wrote ${#made[@]} PNGs and 2 scalable SVGs under $here/hicolor"
