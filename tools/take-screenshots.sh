#!/usr/bin/env bash
# Takes the README's screenshots of the main window: starts the desktop
# program under Xvfb in English, Traditional Chinese and Simplified Chinese
# and writes docs/screenshot-en.png, docs/screenshot-zh.png and
# docs/screenshot-zh_CN.png (the metainfo names each by its language).
#
#   tools/take-screenshots.sh [BUILD_DIR]
#
# BUILD_DIR (default build/default) provides Corvex and corvex-grab-screen.
# CORVEX_PROGRAM=/path/to/Corvex takes another program, e.g. an installed
# one; its language files are then taken from its data folder
# (<prefix>/share/corvex beside <prefix>/bin).
# With openbox installed the window gets its title bar; without it (no
# window manager) the picture shows the window's inside only.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build_dir=${1:-build/default}
program=${CORVEX_PROGRAM:-$build_dir/app/Corvex}
grabber=$build_dir/tools/corvex-grab-screen

for tool in "$program" "$grabber"; do
  [ -x "$tool" ] || { echo "take-screenshots: $tool not found; build first (cmake --build $build_dir)" >&2; exit 1; }
done
command -v xvfb-run >/dev/null || { echo "take-screenshots: xvfb-run missing (./scripts/install-deps)" >&2; exit 1; }
program=$(realpath "$program")
grabber=$(realpath "$grabber")

if [ -n "${CORVEX_PROGRAM:-}" ]; then
  data_dir=$(dirname "$program")/../share/corvex
else
  data_dir=$source_dir/res
fi
[ -d "$data_dir/Language" ] || { echo "take-screenshots: no language files in $data_dir" >&2; exit 1; }
data_dir=$(realpath "$data_dir")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p docs

# shoot LANGUAGE_VALUE OUTPUT: the program reads ./option.ini and
# ./Language/ from its current folder, so each run gets a folder of its own.
shoot() {
  local folder=$work/lang-$1
  mkdir -p "$folder"
  printf '[Option]\nLanguage=%s\n' "$1" >"$folder/option.ini"
  ln -s "$data_dir/Language" "$folder/Language"
  (
    cd "$folder"
    xvfb-run -a -s '-screen 0 800x600x24' sh -c '
      wm=
      if command -v openbox >/dev/null; then openbox --sm-disable & wm=$!; sleep 1; fi
      "$1" & pid=$!
      "$2" "$3" 30; rc=$?
      kill "$pid" $wm 2>/dev/null; wait "$pid" $wm 2>/dev/null
      exit $rc' sh "$program" "$grabber" "$folder/shot.png"
  )
  cp "$folder/shot.png" "$2"
  echo "take-screenshots: wrote $2 ($(stat -c %s "$2") bytes)"
}

shoot 2 docs/screenshot-en.png
shoot 0 docs/screenshot-zh.png
shoot 1 docs/screenshot-zh_CN.png
