#!/usr/bin/env bash
# Pictures of the main window connected to a simulated unit, drawn under a
# virtual X display: one PNG per language index given (default: 0 and 1).
# The screen is 1280 x 1024 unless SCREEN says otherwise; a screen below
# 1024 x 768 (SCREEN=1280x720) shows the reduced window.
#
#   [SCREEN=WxH] tools/screenshot.sh [OUT-FOLDER] [INDEX...]
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=${1:-build/screenshots}
shift || true
INDEXES=("${@:-0 1}")
mkdir -p "$OUT"
names=(italian english french dutch)
for i in ${INDEXES[@]}; do
  HOME=$(mktemp -d) xvfb-run -a -s "-screen 0 ${SCREEN:-1280x1024}x24" \
    build/default/bin/kuv-screenshot "$OUT/main-${names[$i]:-$i}.png" "$i"
done
