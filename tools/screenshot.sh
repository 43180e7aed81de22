#!/usr/bin/env bash
# Pictures of the main window connected to a simulated unit, drawn under a
# virtual X display, and of every page of the parameter editor opened from
# it: per language index given (default: 0 and 1) and per sub-model of the
# unit (SUBMODELS, default "5 6"),
#   main-<language>-<sub-model>.png
#   editor-<language>-<sub-model>-<page>.png   (e.g. editor-english-6-TabInOut.png)
# and per language the editor's General page with the vehicle library's
# tree, the unit carrying the library's first configuration code,
#   vehicles-<language>.png
# a box that offers to repeat a transfer pass, and the unit's history view
# after a few jobs,
#   box-<language>.png, history-<language>.png
# The screen is 1280 x 1024 unless SCREEN says otherwise; a screen below
# 1024 x 768 (SCREEN=800x600) shows the reduced windows.
#
#   [SCREEN=WxH] [SUBMODELS="5 6"] tools/screenshot.sh [OUT-FOLDER] [INDEX...]
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=${1:-build/screenshots}
shift || true
INDEXES=("${@:-0 1}")
mkdir -p "$OUT"
names=(italian english french dutch)
for i in ${INDEXES[@]}; do
  for sub in ${SUBMODELS:-5 6}; do
    name=${names[$i]:-$i}
    HOME=$(mktemp -d) xvfb-run -a -s "-screen 0 ${SCREEN:-1280x1024}x24" \
      build/default/bin/kuv-screenshot "$OUT/main-$name-$sub.png" "$i" "$OUT/editor-$name-$sub" "$sub"
  done
  for kind in editor box history; do
    file=$kind
    [ "$kind" = editor ] && file=vehicles
    HOME=$(mktemp -d) xvfb-run -a -s "-screen 0 ${SCREEN:-1280x1024}x24" \
      build/default/bin/kuv-screenshot --$kind "$OUT/$file-${names[$i]:-$i}.png" "$i"
  done
done
