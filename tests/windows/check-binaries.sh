#!/usr/bin/env bash
# The Windows program folder as built, checked without running it (so for
# 32-bit builds too):
#  - ProtoKuv.dll exports exactly "_CreateClassInstance",
#    "_DestroyClassInstance" and the optional support entry
#    "_GetProtoSupport", undecorated;
#  - no program or library needs a DLL of the compiler's runtime (the
#    runtime is linked in statically), only the system's own.
#
#   check-binaries.sh OBJDUMP BIN_DIR
set -euo pipefail
OBJDUMP=$1
BIN=$2
failures=0

exports=$("$OBJDUMP" -p "$BIN/ProtoKuv.dll" |
    sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p')
expected=$'_CreateClassInstance\n_DestroyClassInstance\n_GetProtoSupport'
if [ "$exports" = "$expected" ]; then
    echo "ok   ProtoKuv.dll exports exactly _CreateClassInstance, _DestroyClassInstance and _GetProtoSupport"
else
    echo "FAIL ProtoKuv.dll exports:"
    printf '%s\n' "$exports"
    failures=$((failures + 1))
fi

for f in "$BIN"/*.exe "$BIN"/*.dll; do
    case $(basename "$f") in Languages.dll) continue ;; esac
    runtime=$("$OBJDUMP" -p "$f" | sed -n 's/^\s*DLL Name: //p' | grep -iE '^lib(stdc\+\+|gcc|winpthread)' || true)
    if [ -n "$runtime" ]; then
        echo "FAIL $(basename "$f") needs $(echo $runtime)"
        failures=$((failures + 1))
    fi
done
[ "$failures" -eq 0 ] && echo "ok   no program needs the compiler's runtime DLLs"
exit $((failures != 0))
