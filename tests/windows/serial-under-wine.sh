#!/usr/bin/env bash
# The Windows kuv-tool.exe under wine against our Linux simulator, compared
# with the Linux kuv-tool on the same simulated unit.
#
#   serial-under-wine.sh LINUX_BIN WINDOWS_BIN PREFIX   (see common.sh)
#
# The unit's pseudo-terminal is reached through one link, <work>/ports/COM3:
# the Linux programs find it through KUV_PORT_DIR, the Windows ones through
# COM3 of the prefix, which wine maps to the link. The link is made for each
# simulator we start, to the terminal it just gave us, and removed before
# the simulator ends.
set -euo pipefail
source "$(dirname "$0")/common.sh"
wine_setup wine-serial "$@"
SAMPLE=$SOURCE/samples/Demo.c40
PORTS=$WORK/ports
LINK=$PORTS/COM3
mkdir -p "$PORTS"
SIM=

sim_start() {
    : >"$WORK/sim.out"  # exists before the simulator's shell opens it, so the first read cannot fail
    "$LINUX_BIN/kuv-ecusim" "$@" >"$WORK/sim.out" 2>&1 &
    SIM=$!
    local pty=
    for _ in $(seq 400); do  # up to 20 s on a busy machine
        pty=$(sed -n 's/^kuv-ecusim: ready pty=\([^ ]*\) .*/\1/p' "$WORK/sim.out")
        [ -n "$pty" ] && break
        kill -0 "$SIM" 2>/dev/null || break
        sleep 0.05
    done
    if [ -z "$pty" ]; then
        cat "$WORK/sim.out" >&2
        echo "serial-under-wine: the simulator did not start" >&2
        exit 1
    fi
    ln -s "$pty" "$LINK"
}

sim_stop() {
    rm -f "$LINK"
    if [ -n "$SIM" ]; then
        kill "$SIM" 2>/dev/null || true
        wait "$SIM" 2>/dev/null || true
    fi
    SIM=
}

cleanup() {
    sim_stop
    wine_stop
}
trap cleanup EXIT

# run NAME COMMAND...: stdout to $WORK/NAME.out, stderr to NAME.err, exit
# code to NAME.rc.
run() {
    local name=$1
    shift
    local rc=0
    "$@" >"$WORK/$name.out" 2>"$WORK/$name.err" || rc=$?
    echo "$rc" >"$WORK/$name.rc"
}

# same WHAT A B: the runs A and B gave the same exit code and output.
same() {
    local what=$1 a=$2 b=$3
    if cmp -s "$WORK/$a.rc" "$WORK/$b.rc" && cmp -s "$WORK/$a.out" "$WORK/$b.out"; then
        echo "ok   $what (exit $(cat "$WORK/$a.rc"))"
    else
        fail "$what: exit $(cat "$WORK/$a.rc") / $(cat "$WORK/$b.rc")"
        diff "$WORK/$a.out" "$WORK/$b.out" | head -n 10 || true
        tail -c 300 "$WORK/$a.err" "$WORK/$b.err" || true
    fi
}

# expect WHAT RUN CODE: the run ended with exit code CODE.
expect() {
    local what=$1 name=$2 code=$3
    if [ "$(cat "$WORK/$name.rc")" = "$code" ]; then
        echo "ok   $what (exit $code)"
    else
        fail "$what: exit $(cat "$WORK/$name.rc"), expected $code"
        tail -c 300 "$WORK/$name.err" || true
    fi
}

# COM3 of the prefix is our link.
wine_run reg add 'HKLM\Software\Wine\Ports' /v COM3 /t REG_SZ /d "$LINK" /f >/dev/null 2>&1
wine_stop  # the next server reads the port map anew

# Identity, scan and a full read: each on a fresh unit, Linux then Windows.
for step in identify scan read; do
    case $step in
    identify) args=(identify --port COM3) ;;
    scan) args=(scan) ;;
    read) args=(read --port COM3) ;;
    esac
    sim_start --serial WINE-SERIAL-1
    run "linux-$step" linux_tool "${args[@]}"
    sim_stop
    sim_start --serial WINE-SERIAL-1
    run "windows-$step" windows_tool "${args[@]}"
    sim_stop
    same "kuv-tool $step" "linux-$step" "windows-$step"
done
expect "kuv-tool read finds the unit" windows-read 0

# A unit whose answer comes after the answer time-out: both give up on the
# first byte alike (the time-outs of the serial API are honoured).
for side in linux windows; do
    sim_start --answer-delay-ms 3000
    run "$side-late" "${side}_tool" identify --port COM3
    sim_stop
done
same "answer after the time-out" linux-late windows-late
expect "answer after the time-out" windows-late 1

# Writing a configuration file into a fresh unit, then reading the unit back:
# the Windows program reads the file with CryptoAPI, the Linux one with
# OpenSSL.
sim_start --serial WINE-SERIAL-2
run linux-write linux_tool write --port COM3 "$SAMPLE"
run linux-readback linux_tool read --port COM3
sim_stop
sim_start --serial WINE-SERIAL-2
run windows-write windows_tool write --port COM3 "$(winpath "$SAMPLE")"
run windows-readback windows_tool read --port COM3
sim_stop
same "kuv-tool write" linux-write windows-write
same "read back after the write" linux-readback windows-readback
expect "kuv-tool write" windows-write 0
if cmp -s "$WORK/linux-read.out" "$WORK/linux-readback.out"; then
    fail "the write changed nothing on the unit"
fi

# The unit unplugged in the middle of a read: the simulator ends once the
# progress bar shows a tenth of the reading.
unplugged_read() {
    local name=$1
    shift
    sim_start --pacing
    "$@" read --port COM3 >"$WORK/$name.out" 2>"$WORK/$name.err" &
    local tool=$!
    for _ in $(seq 400); do
        grep -q 'reading .*[1-9][0-9]%' "$WORK/$name.err" 2>/dev/null && break
        kill -0 "$tool" 2>/dev/null || break
        sleep 0.05
    done
    sim_stop
    local rc=0
    wait "$tool" || rc=$?
    echo "$rc" >"$WORK/$name.rc"
}
unplugged_read linux-unplug linux_tool
unplugged_read windows-unplug windows_tool
same "unit unplugged during a read" linux-unplug windows-unplug
expect "unit unplugged during a read" windows-unplug 3

wine_finish
