# Shared by the wine test scripts (sourced): their arguments, their work
# folder, and running the programs of either build.
#
#   <script> LINUX_BIN WINDOWS_BIN PREFIX
#
# LINUX_BIN holds the Linux kuv-tool, kuv-ecusim and libProtoKuv.so;
# WINDOWS_BIN holds kuv-tool.exe and ProtoKuv.dll; PREFIX is the wine prefix
# of this test run (made beforehand).

HERE=$(cd "$(dirname "$0")" && pwd)
SOURCE=$(realpath "$HERE/../..")

# wine_setup NAME ARGS...: reads the arguments; WORK becomes an empty folder
# NAME beside the prefix.
wine_setup() {
    local name=$1
    shift
    if [ $# -ne 3 ]; then
        echo "usage: $(basename "$0") LINUX_BIN WINDOWS_BIN PREFIX" >&2
        exit 2
    fi
    LINUX_BIN=$(realpath "$1")
    WINDOWS_BIN=$(realpath "$2")
    PREFIX=$(realpath "$3")
    WORK=$(dirname "$PREFIX")/$name
    rm -rf "$WORK"
    mkdir -p "$WORK"
    failures=0
}

wine_run() { "$HERE/wine-run" "$PREFIX" "$@"; }
wine_stop() { WINEPREFIX=$PREFIX /usr/lib/wine/wineserver64 -k 2>/dev/null || true; }
# The Linux tool finds its ports in PORTS when that is set.
linux_tool() { KUV_PORT_DIR=${PORTS:-} "$LINUX_BIN/kuv-tool" "$@"; }
windows_tool() { wine_run "$WINDOWS_BIN/kuv-tool.exe" "$@"; }
# Windows paths of our files: wine's drive Z: is the root folder.
winpath() { printf 'Z:%s' "$1"; }

# fail TEXT: one more failure, said.
fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}

# wine_finish: the script's end, failing when anything failed.
wine_finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$(basename "$0"): $failures failed (files in $WORK)"
        exit 1
    fi
}
