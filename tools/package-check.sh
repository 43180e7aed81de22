#!/usr/bin/env bash
# Checks the Linux package as a workshop's machine takes it: lintian finds no
# error; the package is unpacked into a root of its own (dpkg-deb -x), its
# commands run from their installed place (kuv-tool --version and a scan,
# KUV-Plus offscreen loading the demo configuration into a simulated unit);
# the desktop entry passes desktop-file-validate and the AppStream metadata
# appstreamcli validate. The root is removed afterwards.
#
#   tools/package-check.sh PACKAGE.deb [BUILD-BIN-FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
DEB=$1
BIN=${2:-build/default/bin}   # the simulator comes from the build
fail() { echo "package-check: $*" >&2; exit 1; }

ROOT=$(mktemp -d /tmp/kuv-package.XXXXXX)
SIM_PID=
cleanup() {
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null && wait "$SIM_PID" 2>/dev/null
  rm -rf "$ROOT"
}
trap cleanup EXIT

echo "package-check: $(basename "$DEB"): $(dpkg-deb -f "$DEB" Package Version Architecture | tr '\n' ' ')"
echo "package-check: depends: $(dpkg-deb -f "$DEB" Depends)"
echo "package-check: lintian"
lintian --fail-on error --tag-display-limit 0 "$DEB"

dpkg-deb -x "$DEB" "$ROOT/fs"
PROGRAMS=$ROOT/fs/usr/lib/kuv-plus
for f in KUV-Plus KUV-Update kuv-tool libProtoKuv.so Languages.dll Resources.dll KUV-Update.ini \
         Firmware/KuvDemo.m40 translations/qtbase_it.qm; do
  [ -f "$PROGRAMS/$f" ] || fail "missing /usr/lib/kuv-plus/$f"
done
for f in KUV-Plus KUV-Update kuv-tool; do
  [ -L "$ROOT/fs/usr/bin/$f" ] && [ -x "$ROOT/fs/usr/bin/$f" ] || fail "/usr/bin/$f is not a link to the program"
done
[ -f "$ROOT/fs/usr/share/man/man1/kuv-tool.1.gz" ] || fail "no manual page of kuv-tool"

echo "package-check: kuv-tool from the installed place"
version=$("$ROOT/fs/usr/bin/kuv-tool" --version)
echo "package-check:   $version"
[ "$version" = "kuv-tool $(dpkg-deb -f "$DEB" Version)" ] || fail "kuv-tool --version says \"$version\""
dutch=$("$ROOT/fs/usr/bin/kuv-tool" languages dump "$PROGRAMS/Languages.dll" 3)
grep -q '^\[MainStrings\]' <<<"$dutch" || fail "the installed Languages.dll gives no Dutch table"

echo "package-check: KUV-Plus offscreen from the installed place, against a simulated unit"
mkdir -p "$ROOT/ports" "$ROOT/home"
"$BIN/kuv-ecusim" --port-dir "$ROOT/ports" --name COM1 --serial PACKAGE-CHECK >"$ROOT/sim.log" 2>&1 &
SIM_PID=$!
for _ in $(seq 100); do grep -q ready "$ROOT/sim.log" 2>/dev/null && break; sleep 0.1; done
grep -q ready "$ROOT/sim.log" || fail "the simulator did not start: $(cat "$ROOT/sim.log")"
set +e
HOME=$ROOT/home KUV_PORT_DIR=$ROOT/ports QT_QPA_PLATFORM=offscreen \
  "$ROOT/fs/usr/bin/KUV-Plus" COM1 samples/Demo.c40 2>"$ROOT/kuv-plus.err"
code=$?
set -e
[ "$code" -eq 0 ] || fail "KUV-Plus COM1 samples/Demo.c40 ended with $code: $(cat "$ROOT/kuv-plus.err")"
echo "package-check:   the demo configuration is in the simulated unit"
[ -d "$ROOT/home/Documents/KUV-Plus" ] || fail "no data folder in the user's documents"
[ ! -e "$PROGRAMS/KUV-Plus.ini" ] || fail "KUV-Plus wrote into the program folder"

echo "package-check: desktop entry and AppStream metadata"
desktop-file-validate "$ROOT"/fs/usr/share/applications/*.desktop
appstreamcli validate --no-net "$ROOT"/fs/usr/share/metainfo/*.metainfo.xml
echo "package-check: passed"
