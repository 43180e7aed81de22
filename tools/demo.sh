#!/usr/bin/env bash
# Runs KUV-Plus on a simulated ECU: the simulator serves a pseudo-terminal
# linked as COM1 in a private port folder, and KUV-Plus looks for its ports
# there (KUV_PORT_DIR). With a display the window opens (press Ctrl+C to
# connect, then the parameter button opens the editor); without one, the
# unattended load of the sample configuration runs against the simulated
# unit, the result is printed, the unit's parameters are shown with
# `kuv-tool param get`, and then the unit is reprogrammed with the demo
# firmware image.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${KUV_BIN:-build/default/bin}
SAMPLE=${KUV_SAMPLE:-samples/Demo.c40}

PORTS=$(mktemp -d /tmp/kuv-ports.XXXXXX)
SIMLOG="$PORTS/ecusim.log"
cleanup() {
  [ -n "${SIM_PID:-}" ] && kill "$SIM_PID" 2>/dev/null && wait "$SIM_PID" 2>/dev/null
  rm -rf "$PORTS"
}
trap cleanup EXIT

"$BIN/kuv-ecusim" --port-dir "$PORTS" --name COM1 --serial DEMO-UNIT-0001 --pacing \
  --fw-after-download 1.1 >"$SIMLOG" 2>&1 &
SIM_PID=$!
for _ in $(seq 50); do
  grep -q "ready" "$SIMLOG" 2>/dev/null && break
  sleep 0.1
done
if ! grep -q "ready" "$SIMLOG"; then
  echo "demo: the ECU simulator did not start:" >&2
  cat "$SIMLOG" >&2
  exit 1
fi
echo "demo: $(cat "$SIMLOG")"
export KUV_PORT_DIR=$PORTS

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "demo: KUV-Plus is starting; press Ctrl+C in its window to connect to the simulated unit on COM1."
  echo "demo: then \"PROGRAMMAZIONE VETTURA / PARAMETRI CENTRALE\" (the large button) opens the parameter"
  echo "demo: editor: change a value, confirm it with Enter (a check box with a click or Space) and it is on the"
  echo "demo: unit at once; \"Memorizza modifiche\" makes the unit keep the changes, Esc closes the editor."
  "$BIN/KUV-Plus" "$@"
  exit $?
fi

echo "demo: no display; running the unattended load: KUV-Plus COM1 $SAMPLE"
set +e
QT_QPA_PLATFORM=offscreen "$BIN/KUV-Plus" COM1 "$SAMPLE"
code=$?
set -e
case $code in
  0) what="the configuration was written to the unit and the unit kept it" ;;
  1) what="no unit was connected" ;;
  2) what="the file gave no configuration text" ;;
  3) what="writing the configuration to the unit failed" ;;
  *) what="the program failed" ;;
esac
echo "demo: exit code $code: $what."
if [ "$code" -eq 0 ]; then
  # Read the unit back with the command-line tool, as a second opinion.
  "$BIN/kuv-tool" read --port COM1 --out "$PORTS/unit.ini" 2>/dev/null
  name=$(sed -n 's/^PAR2DR00=//p' "$PORTS/unit.ini" | tr -d '\r' | tr '_' '\n' |
         while read -r h; do [ "$h" = "0000" ] && break; printf "\\x${h:2:2}"; done)
  echo "demo: read back from the unit: configuration name \"$(printf "$name")\"."
  # The parameter editor's controls, as the editor would show them.
  echo "demo: the unit's parameters, as the editor shows them: kuv-tool param get --port COM1"
  "$BIN/kuv-tool" param get --port COM1 2>/dev/null | fmt -w 110 | sed 's/^/demo:   /'
  echo "demo: change one as the editor would, e.g.: kuv-tool param set --port COM1 EditNumCicliAll=5"
  FIRMWARE=$BIN/Firmware/KuvDemo.m40
  echo "demo: reprogramming the unit: kuv-tool firmware --port COM1 $FIRMWARE"
  set +e
  "$BIN/kuv-tool" firmware --port COM1 "$FIRMWARE"
  code=$?
  set -e
  echo "demo: firmware exit code $code."
fi
exit $code
