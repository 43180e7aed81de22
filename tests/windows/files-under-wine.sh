#!/usr/bin/env bash
# Files made by one build and read by the other: configuration files
# (cipher containers: OpenSSL on Linux, CryptoAPI on Windows), the language
# library and the vehicle library, in both directions, byte for byte the
# same text. And kuv-tool's own command line, the same on both.
#
#   files-under-wine.sh LINUX_BIN WINDOWS_BIN PREFIX   (see common.sh)
set -euo pipefail
source "$(dirname "$0")/common.sh"
wine_setup wine-files "$@"
TABLES=("$SOURCE"/KuvPlus/lang/{Italian,English,French,Dutch}.ini)

# identical WHAT A B: the two files exist and hold the same bytes.
identical() {
    if [ -s "$2" ] && cmp -s "$2" "$3"; then
        echo "ok   $1"
    else
        fail "$1: $2 and $3 differ"
    fi
}

# A configuration text with characters outside ASCII that the file's code
# page has (they must survive both ways), from the sample file.
linux_tool config decode "$SOURCE/samples/Demo.c40" >"$WORK/plain.ini"
printf '; Garage Rossi \xc3\xa8 \xc3\xa0 \xe2\x82\xac\r\n' >>"$WORK/plain.ini"

# Linux writes, Windows reads.
linux_tool config encode "$WORK/plain.ini" "$WORK/linux.c40"
windows_tool config decode "$(winpath "$WORK/linux.c40")" >"$WORK/linux-c40-on-windows.ini"
identical "configuration file from Linux read on Windows" "$WORK/plain.ini" "$WORK/linux-c40-on-windows.ini"

# Windows writes, Linux reads.
windows_tool config encode "$(winpath "$WORK/plain.ini")" "$(winpath "$WORK/windows.c40")"
linux_tool config decode "$WORK/windows.c40" >"$WORK/windows-c40-on-linux.ini"
identical "configuration file from Windows read on Linux" "$WORK/plain.ini" "$WORK/windows-c40-on-linux.ini"
# Each file has its own random header: the two must differ as files.
if cmp -s "$WORK/linux.c40" "$WORK/windows.c40"; then
    fail "two configuration files with the same bytes: the header is not random"
fi

# Language library: built on one side, every table read on the other.
linux_tool languages build "$WORK/linux.dll" "${TABLES[@]}"
winargs=()
for t in "${TABLES[@]}"; do winargs+=("$(winpath "$t")"); done
windows_tool languages build "$(winpath "$WORK/windows.dll")" "${winargs[@]}"
for i in 0 1 2 3; do
    linux_tool languages dump "$WORK/linux.dll" "$i" >"$WORK/linux-$i-on-linux.txt"
    windows_tool languages dump "$(winpath "$WORK/linux.dll")" "$i" >"$WORK/linux-$i-on-windows.txt"
    linux_tool languages dump "$WORK/windows.dll" "$i" >"$WORK/windows-$i-on-linux.txt"
    identical "language table $i from Linux read on Windows" "$WORK/linux-$i-on-linux.txt" "$WORK/linux-$i-on-windows.txt"
    identical "language table $i from Windows read on Linux" "$WORK/linux-$i-on-linux.txt" "$WORK/windows-$i-on-linux.txt"
done

# Vehicle library: built on one side from the sample sources, listed and
# one block printed on the other.
VEHICLES=$SOURCE/KuvPlus/vehicles/Vehicles.txt
linux_tool resources build "$WORK/linux-res.dll" "$VEHICLES"
windows_tool resources build "$(winpath "$WORK/windows-res.dll")" "$(winpath "$VEHICLES")"
linux_tool resources list --file "$WORK/linux-res.dll" >"$WORK/res-linux-on-linux.txt"
windows_tool resources list --file "$(winpath "$WORK/linux-res.dll")" >"$WORK/res-linux-on-windows.txt"
linux_tool resources list --file "$WORK/windows-res.dll" >"$WORK/res-windows-on-linux.txt"
identical "vehicle library from Linux listed on Windows" "$WORK/res-linux-on-linux.txt" "$WORK/res-linux-on-windows.txt"
identical "vehicle library from Windows listed on Linux" "$WORK/res-linux-on-linux.txt" "$WORK/res-windows-on-linux.txt"
linux_tool resources dump --file "$WORK/linux-res.dll" 5 >"$WORK/res-5-on-linux.txt"
windows_tool resources dump --file "$(winpath "$WORK/linux-res.dll")" 5 >"$WORK/res-5-on-windows.txt"
identical "vehicle configuration from Linux read on Windows" "$WORK/res-5-on-linux.txt" "$WORK/res-5-on-windows.txt"

# Help, version and a refused command line: same output, same exit code.
for args in "--version" "--help" "read --help" "read --port COMX9"; do
    l=0 w=0
    # shellcheck disable=SC2086 # the words of args are the command line
    linux_tool $args >"$WORK/cl-linux.out" 2>"$WORK/cl-linux.err" || l=$?
    # shellcheck disable=SC2086
    windows_tool $args >"$WORK/cl-windows.out" 2>"$WORK/cl-windows.err" || w=$?
    # The support command is part of the Linux build only (no zip library
    # for the Windows compilers): its line of the command list is not compared.
    if [ "$args" = "--help" ]; then
        grep -v '^ *support ' "$WORK/cl-linux.out" >"$WORK/cl-linux.tmp" || true
        mv "$WORK/cl-linux.tmp" "$WORK/cl-linux.out"
    fi
    if [ "$l" = "$w" ] && cmp -s "$WORK/cl-linux.out" "$WORK/cl-windows.out" &&
        cmp -s "$WORK/cl-linux.err" "$WORK/cl-windows.err"; then
        echo "ok   kuv-tool $args (exit $w)"
    else
        fail "kuv-tool $args: exit $l / $w, or its output differs"
    fi
done

wine_finish
