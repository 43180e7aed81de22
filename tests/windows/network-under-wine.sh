#!/usr/bin/env bash
# The updater's download engine against a server that misbehaves on
# purpose (kuv-fault-server, Linux), in both builds, with ConnectTimeout and
# StallTimeout of 1 s:
#  - the download probe, Linux (libcurl) and Windows under wine (the Windows
#    Internet API), downloads every case; a case checks the outcome
#    (success, or the log's error), that a failure came within three times
#    the time-out (the probe's own clock, without wine's start-up), and that
#    the window's events never waited longer than 1 s;
#  - kuv-tool update, both builds: a search of a server whose catalogue
#    never comes whole fails (exit 1) with the fault's line first in its
#    log, within three times the time-out plus a program's start-up; a
#    signed publication whose files are longer than listed installs nothing,
#    the same publication whole installs byte for byte;
#  - kuv-tool update over https (openssl s_server with certificates made at
#    run time), both builds: a certificate no trusted authority signed, or
#    made out for another host, and an https server redirecting to http or
#    ftp fail the search with the reason; the publication installs byte for
#    byte through redirects from https and from http to https; the Windows
#    build with its authority in the system's store and with CAFile (the
#    Linux build with CAFile); a CAFile without a certificate fails the
#    search naming the file.
#
#   network-under-wine.sh LINUX_BIN WINDOWS_BIN PREFIX   (see common.sh)
#
# The probes and the server are test programs of each build's tests/
# folder, beside its bin/.
set -euo pipefail
source "$(dirname "$0")/common.sh"
wine_setup wine-network "$@"
FAULT_SERVER=$(dirname "$LINUX_BIN")/tests/kuv-fault-server
LINUX_PROBE=$(dirname "$LINUX_BIN")/tests/kuv-download-probe
WINDOWS_PROBE=$(dirname "$WINDOWS_BIN")/tests/kuv-download-probe.exe
TIMEOUT_MS=1000
LONGEST_GAP_MS=1000
# A probe that outlives this has hung (a case's own bound is far lower).
HANG_S=60

"$FAULT_SERVER" "$WORK/publication" >"$WORK/ports" 2>"$WORK/server.err" &
SERVER_PID=$!
trap 'kill "$SERVER_PID" 2>/dev/null || true' EXIT
# The server says its ports once it listens.
for _ in $(seq 100); do
    [ "$(grep -c . "$WORK/ports" 2>/dev/null)" = 2 ] && break
    kill -0 "$SERVER_PID" 2>/dev/null || break
    sleep 0.1
done
HTTP=http://127.0.0.1:$(awk '$1 == "http" { print $2 }' "$WORK/ports")
HOLE=http://127.0.0.1:$(awk '$1 == "blackhole" { print $2 }' "$WORK/ports")
if [ "$HTTP" = http://127.0.0.1: ] || [ "$HOLE" = http://127.0.0.1: ]; then
    echo "FAIL the fault server did not start: $(cat "$WORK/server.err")"
    exit 1
fi

# The cases: name, server, path, expected size (0: unknown), Cancel after
# (ms, - for none), the outcome on Linux and on Windows (ok, or the error of
# the update log), the bound of a failure in ms (- for none).
#
# A chunked body of unknown size cannot be checked for its end through the
# Windows Internet API (it reports a cut one as ended): the Windows build
# takes it as cut.
CASES=(
    "whole               $HTTP whole         100000 - ok                 ok                 -"
    "chunked-known-size  $HTTP chunked       100000 - ok                 ok                 -"
    "chunked-unknown     $HTTP chunked       0      - ok                 ReadFile           -"
    "slow-but-alive      $HTTP slow          10000  - ok                 ok                 -"
    "never-accepted      $HOLE x             0      - SendRequest        SendRequest        3000"
    "never-answers       $HTTP silent        0      - SendRequest        SendRequest        3000"
    "body-stalls         $HTTP stall         100000 - ReadFile           ReadFile           3000"
    "length-cut          $HTTP length-cut    100000 - ReadFile           ReadFile           3000"
    "chunked-cut         $HTTP chunked-cut   0      - ReadFile           ReadFile           3000"
    "chunked-cut-known   $HTTP chunked-cut   100000 - ReadFile           ReadFile           3000"
    "longer-than-listed  $HTTP longer        100000 - TooLarge           TooLarge           3000"
    "cancel-connecting   $HOLE x             0      500 TerminatedReadFile TerminatedReadFile 1500"
    "cancel-stalled      $HTTP stall         100000 500 TerminatedReadFile TerminatedReadFile 1500"
)

# check NAME BUILD EXPECTED BOUND OUTPUT EXIT: one probe's run judged.
check() {
    local name=$1 build=$2 expected=$3 bound=$4 out=$5 code=$6
    local result elapsed gap error outcome
    sed -i 's/\r$//' "$out"  # the Windows probe ends its lines with CR LF
    result=$(awk '$1 == "result" { print $2 }' "$out")
    elapsed=$(awk '$1 == "elapsed-ms" { print $2 }' "$out")
    gap=$(awk '$1 == "longest-idle-gap-ms" { print $2 }' "$out")
    error=$(grep -m1 -- '--->>> ERROR: ' "$out" | sed 's/^--->>> ERROR: //' || true)
    if [ "$result" = ok ]; then outcome=ok; else outcome=${error:-"failed, no error logged"}; fi
    if [ "$code" = 124 ] || [ -z "$result" ]; then
        fail "$name ($build): no result (exit $code)"
    elif [ "$outcome" != "$expected" ]; then
        fail "$name ($build): $outcome, expected $expected"
    elif [ "$bound" != - ] && [ "$elapsed" -gt "$bound" ]; then
        fail "$name ($build): $outcome after $elapsed ms, more than $bound ms"
    elif [ "$gap" -gt "$LONGEST_GAP_MS" ]; then
        fail "$name ($build): the window's events waited $gap ms"
    else
        echo "ok   $name ($build): $outcome in $elapsed ms (events every $gap ms at most)"
    fi
}

echo "-- the download probe"
for row in "${CASES[@]}"; do
    read -r name server path size cancel linux windows bound <<<"$row"
    timeouts=("$TIMEOUT_MS" "$TIMEOUT_MS")
    # Cancel is pressed long before any time-out could end the case.
    if [ "$cancel" != - ]; then timeouts=(30000 30000 "$cancel"); fi
    code=0
    timeout "$HANG_S" "$LINUX_PROBE" "$server" "$path" "$WORK/$name.linux" "$size" "${timeouts[@]}" \
        >"$WORK/$name.linux.out" 2>&1 || code=$?
    check "$name" linux "$linux" "$bound" "$WORK/$name.linux.out" "$code"
    code=0
    timeout "$HANG_S" "$HERE/wine-run" "$PREFIX" "$WINDOWS_PROBE" "$server" "$path" \
        "$(winpath "$WORK/$name.windows")" "$size" "${timeouts[@]}" >"$WORK/$name.windows.out" 2>&1 || code=$?
    check "$name" windows "$windows" "$bound" "$WORK/$name.windows.out" "$code"
done

echo "-- kuv-tool update"
# An installation per build that trusts a key of this run and waits 1 s, and
# a publication signed with that key, served by the fault server below
# /files (whole), /files-longer (every file 100 bytes longer than listed)
# and /files-chunked.
linux_tool update keygen "$WORK/key.pem" >"$WORK/publickey"
for build in linux windows; do
    mkdir -p "$WORK/$build-program" "$WORK/$build-documents"
    printf '[Settings]\r\n%s\r\nConnectTimeout=%s\r\nStallTimeout=%s\r\n' "$(cat "$WORK/publickey")" \
        "$TIMEOUT_MS" "$TIMEOUT_MS" >"$WORK/$build-program/KUV-Update.ini"
done
PUBLISHED=$WORK/publication/download/kuv-plus
mkdir -p "$PUBLISHED/update" "$PUBLISHED/config"
seq 1 40000 >"$PUBLISHED/update/Tool.txt"
printf '[Default]\r\nName=network test\r\n' >"$PUBLISHED/config/Sample.ini"
linux_tool update publish "$PUBLISHED" --key "$WORK/key.pem" 2>"$WORK/publish.err"
START_UP_MS=10000

# updater BUILD COMMAND SERVER: kuv-tool update of that build; sets code (its
# exit), error (the first error line of its log) and elapsed (ms).
updater() {
    local build=$1 command=$2 server=$3 program=$WORK/$1-program documents=$WORK/$1-documents started
    rm -f "$program/KUV-Update.http"
    code=0
    started=$(date +%s%N)
    if [ "$build" = linux ]; then
        timeout "$HANG_S" "$LINUX_BIN/kuv-tool" update "$command" --server "$server" --program-folder "$program" \
            --documents-folder "$documents" >"$WORK/update.$build.out" 2>&1 || code=$?
    else
        timeout "$HANG_S" "$HERE/wine-run" "$PREFIX" "$WINDOWS_BIN/kuv-tool.exe" update "$command" \
            --server "$server" --program-folder "$(winpath "$program")" \
            --documents-folder "$(winpath "$documents")" >"$WORK/update.$build.out" 2>&1 || code=$?
    fi
    elapsed=$((($(date +%s%N) - started) / 1000000))
    error=$(tr -d '\r' <"$program/KUV-Update.http" 2>/dev/null | grep -m1 -- '--->>> ERROR: ' |
        sed 's/^--->>> ERROR: //' || true)
}

# The search against a catalogue that never comes whole: exit 1 with the
# fault's line first in the log, within three times the time-out plus a
# program's start-up.
UPDATE_CASES=(
    "never-accepted     $HOLE             SendRequest"
    "never-answers      $HTTP/silent      SendRequest"
    "catalogue-stalls   $HTTP/stall       ReadFile"
    "catalogue-cut      $HTTP/length-cut  ReadFile"
    "chunked-cut        $HTTP/chunked-cut ReadFile"
)
bound=$((3 * TIMEOUT_MS + START_UP_MS))
for row in "${UPDATE_CASES[@]}"; do
    read -r name server expected <<<"$row"
    for build in linux windows; do
        updater "$build" check "$server"
        if [ "$code" != 1 ] || [ "$error" != "$expected" ]; then
            fail "update check, $name ($build): exit $code, first error '$error', expected exit 1 and $expected"
        elif [ "$elapsed" -gt "$bound" ]; then
            fail "update check, $name ($build): $error after $elapsed ms, more than $bound ms"
        else
            echo "ok   update check, $name ($build): exit 1, $error, in $elapsed ms"
        fi
    done
done

# installed BUILD: the published files are in the build's folders, byte
# for byte.
installed() {
    cmp -s "$PUBLISHED/update/Tool.txt" "$WORK/$1-program/Tool.txt" &&
        cmp -s "$PUBLISHED/config/Sample.ini" "$WORK/$1-documents/Sample.ini"
}
for build in linux windows; do
    # Files longer than the catalogue says: nothing installed (exit 3).
    updater "$build" install "$HTTP/files-longer"
    if [ "$code" = 3 ] && [ "$error" = TooLarge ] && [ ! -e "$WORK/$build-program/Tool.txt" ]; then
        echo "ok   update install, files longer than listed ($build): exit 3, $error, nothing installed"
    else
        fail "update install, files longer than listed ($build): exit $code, first error '$error'"
    fi
    # The publication whole: installed byte for byte.
    updater "$build" install "$HTTP/files"
    if [ "$code" = 0 ] && [ -z "$error" ] && installed "$build"; then
        echo "ok   update install, the publication whole ($build): installed"
    else
        fail "update install, the publication whole ($build): exit $code, first error '$error'"
    fi
done
# A chunked catalogue: read on Linux (nothing new now); the Windows build
# cannot tell it from a cut one and refuses it.
for row in "linux 0 " "windows 1 ReadFile"; do
    read -r build expected_code expected <<<"$row"
    updater "$build" check "$HTTP/files-chunked"
    if [ "$code" = "$expected_code" ] && [ "$error" = "${expected:-}" ]; then
        echo "ok   update check, chunked catalogue ($build): exit $code${error:+, $error}"
    else
        fail "update check, chunked catalogue ($build): exit $code, first error '$error'"
    fi
done

echo "-- kuv-tool update over https"
# Certificates made now: an authority, a server certificate it signed for
# the host name localhost (wine matches a certificate to the host by its DNS
# names only), one for localhost that no authority signed, and one that
# another authority signed. The Windows
# build trusts the authority as it trusts the system's (in the Root store
# of this run's prefix); the Linux build through CAFile. Each certificate is
# served by openssl s_server -HTTP from a folder of whole answers (head and
# body), one connection at a time.
TLS=$WORK/tls
mkdir -p "$TLS"
EC=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
printf 'subjectAltName=DNS:localhost\nbasicConstraints=critical,CA:FALSE\nextendedKeyUsage=serverAuth\n' >"$TLS/server.ext"
if ! { openssl req -x509 "${EC[@]}" -days 2 -subj '/CN=KUV-Plus test authority' -keyout "$TLS/authority.key" \
        -out "$TLS/authority.pem" -addext basicConstraints=critical,CA:TRUE \
        -addext keyUsage=critical,keyCertSign,cRLSign &&
    openssl req "${EC[@]}" -subj '/CN=localhost' -keyout "$TLS/server.key" -out "$TLS/server.csr" &&
    openssl x509 -req -days 2 -in "$TLS/server.csr" -CA "$TLS/authority.pem" -CAkey "$TLS/authority.key" \
        -CAcreateserial -extfile "$TLS/server.ext" -out "$TLS/server.pem" &&
    openssl req -x509 "${EC[@]}" -days 2 -subj '/CN=localhost' -addext subjectAltName=DNS:localhost \
        -keyout "$TLS/unsigned.key" -out "$TLS/unsigned.pem" &&
    openssl req -x509 "${EC[@]}" -days 2 -subj '/CN=KUV-Plus other authority' -keyout "$TLS/other.key" \
        -out "$TLS/other.pem" -addext basicConstraints=critical,CA:TRUE \
        -addext keyUsage=critical,keyCertSign,cRLSign &&
    openssl req "${EC[@]}" -subj '/CN=localhost' -keyout "$TLS/by-other.key" -out "$TLS/by-other.csr" &&
    openssl x509 -req -days 2 -in "$TLS/by-other.csr" -CA "$TLS/other.pem" -CAkey "$TLS/other.key" \
        -CAcreateserial -extfile "$TLS/server.ext" -out "$TLS/by-other.pem"; } >"$TLS/openssl.out" 2>&1; then
    fail "the certificates cannot be made: $(cat "$TLS/openssl.out")"
    wine_finish
fi
# The authority in the prefix's Root store, as the registry keeps it: below
# its SHA-1 thumbprint, the certificate as a serialized property (id 32).
openssl x509 -in "$TLS/authority.pem" -outform DER -out "$TLS/authority.der"
THUMBPRINT=$(openssl x509 -in "$TLS/authority.pem" -noout -fingerprint -sha1 | sed 's/.*=//; s/://g')
BLOB=$(python3 -c 'import struct, sys; d = open(sys.argv[1], "rb").read()
print((struct.pack("<III", 32, 1, len(d)) + d).hex())' "$TLS/authority.der")
ROOT_KEY="HKLM\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\$THUMBPRINT"
wine_run reg add "$ROOT_KEY" /v Blob /t REG_BINARY /d "$BLOB" /f >/dev/null 2>&1 ||
    fail "the authority cannot be added to the prefix's Root store"

# tls_server NAME CERTIFICATE: an https server on a free port serving the
# folder $WORK/NAME; sets port.
TLS_PIDS=()
tls_server() {
    local folder=$WORK/$1
    mkdir -p "$folder"
    (cd "$folder" && exec openssl s_server -accept 0 -cert "$TLS/$2.pem" -key "$TLS/$2.key" -HTTP) \
        >"$WORK/$1.out" 2>&1 </dev/null &
    TLS_PIDS+=($!)
    port=
    for _ in $(seq 100); do
        port=$(sed -n 's/^ACCEPT .*:\([0-9]*\)$/\1/p' "$WORK/$1.out")
        [ -n "$port" ] && return
        sleep 0.1
    done
    fail "openssl s_server did not start: $(cat "$WORK/$1.out")"
}
trap 'kill "$SERVER_PID" "${TLS_PIDS[@]}" 2>/dev/null || true' EXIT
tls_server https server
HTTPS=https://localhost:$port
tls_server https-unsigned unsigned
UNSIGNED=https://localhost:$port
tls_server https-by-other by-other
BY_OTHER=https://localhost:$port
# answer FILE: a 200 answer with FILE; moved URL: a redirect to URL.
answer() { printf 'HTTP/1.0 200 OK\r\nContent-Length: %s\r\n\r\n' "$(stat -c %s "$1")" && cat "$1"; }
moved() { printf 'HTTP/1.0 302 Found\r\nLocation: %s\r\nContent-Length: 0\r\n\r\n' "$1"; }
# Below /files the publication; below /hop every file of it redirected to
# its place below /files (https to https); below /to-http and /to-ftp a
# catalogue redirected to http and to ftp.
for file in list.aspx list.sums list.sums.sig update/Tool.txt config/Sample.ini; do
    for part in files hop; do mkdir -p "$(dirname "$WORK/https/$part/download/kuv-plus/$file")"; done
    answer "$PUBLISHED/$file" >"$WORK/https/files/download/kuv-plus/$file"
    moved "$HTTPS/files/download/kuv-plus/$file" >"$WORK/https/hop/download/kuv-plus/$file"
done
mkdir -p "$WORK/https/to-http/download/kuv-plus" "$WORK/https/to-ftp/download/kuv-plus"
moved "$HTTP/files/download/kuv-plus/list.aspx" >"$WORK/https/to-http/download/kuv-plus/list.aspx"
moved "ftp://localhost/download/kuv-plus/list.aspx" >"$WORK/https/to-ftp/download/kuv-plus/list.aspx"

# settings BUILD [CAFILE]: the build's settings, with CAFile when given
# (a file of the program folder).
settings() {
    local program=$WORK/$1-program
    printf '[Settings]\r\n%s\r\nConnectTimeout=%s\r\nStallTimeout=%s\r\n' "$(cat "$WORK/publickey")" \
        "$TIMEOUT_MS" "$TIMEOUT_MS" >"$program/KUV-Update.ini"
    if [ -n "${2:-}" ]; then
        cp "$TLS/authority.pem" "$program/$2"
        printf '[Update]\r\nCAFile=%s\r\n' "$2" >>"$program/KUV-Update.ini"
    fi
}
# The search fails, with the reason in the log ("Https" line) and on the
# standard error: a certificate no authority signed, one signed by an
# authority not trusted, one made out for another host name, an https
# server that redirects to http or ftp.
reason_of() { tr -d '\r' <"$WORK/$1-program/KUV-Update.http" | sed -n 's/^--->>> ERROR: Https //p' | head -n1; }
HTTPS_CASES=(
    "unsigned-certificate  $UNSIGNED/files                         the server's certificate does not verify"
    "another-authority     $BY_OTHER/files                         the server's certificate does not verify"
    "another-host-name     https://127.0.0.1:${HTTPS##*:}/files    the server's certificate does not verify"
    "redirect-to-http      $HTTPS/to-http                          the server redirected to an address of a scheme that is not followed"
    "redirect-to-ftp       $HTTPS/to-ftp                           the server redirected to an address of a scheme that is not followed"
)
# refused TRUST NAME BUILD EXPECTED: the search just run failed with the
# reason EXPECTED (its beginning).
refused() {
    local reason
    reason=$(reason_of "$3")
    if [ "$code" = 1 ] && [[ "$reason" == "$4"* ]] && tr -d '\r' <"$WORK/update.$3.out" | grep -qF "$reason"; then
        echo "ok   update check over https ($1), $2 ($3): exit 1, $reason"
    else
        fail "update check over https ($1), $2 ($3): exit $code, reason '$reason', expected exit 1 and '$4'"
    fi
}
# https_cases TRUST BUILD...: the cases above, then the publication over
# https, every file through a redirect from https to https, and from http
# to https: installed byte for byte.
https_cases() {
    local trust=$1 row name server expected build
    shift
    for row in "${HTTPS_CASES[@]}"; do
        read -r name server expected <<<"$row"
        for build in "$@"; do
            updater "$build" check "$server"
            refused "$trust" "$name" "$build" "$expected"
        done
    done
    for row in "https-to-https $HTTPS/hop" "http-to-https $HTTP/to-https/${HTTPS##*:}/files"; do
        read -r name server <<<"$row"
        for build in "$@"; do
            rm -f "$WORK/$build-program/Tool.txt" "$WORK/$build-documents/Sample.ini"
            updater "$build" install "$server"
            if [ "$code" = 0 ] && [ -z "$error" ] && installed "$build"; then
                echo "ok   update install over https ($trust), redirected $name ($build): installed"
            else
                fail "update install over https ($trust), redirected $name ($build): exit $code, first error '$error'"
            fi
        done
    done
}

# The Linux build trusts the authority through CAFile; the Windows build
# first through the system's store, then, without it there, through CAFile
# (which the Windows Internet API leaves to the program to check).
settings linux authority.pem
settings windows
https_cases "system store on Windows" linux windows
wine_run reg delete "$ROOT_KEY" /f >/dev/null 2>&1 || fail "the authority cannot be removed from the Root store"
settings windows authority.pem
https_cases CAFile windows
# A CAFile without a certificate: the search fails, naming the file.
for build in linux windows; do
    printf 'no certificate here\n' >"$WORK/$build-program/authority.pem"
    updater "$build" check "$HTTPS/files"
    refused CAFile "a CAFile without a certificate" "$build" "the certificate authorities of CAFile"
done

wine_finish
