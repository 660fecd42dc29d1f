#!/bin/bash
# The release path, as a packager takes it: scripts/release.sh unsigned (twice: the zip must be
# the same bytes), as asInvoker, then signed and time-stamped by a throw-away certificate and a
# throw-away time-stamp authority on 127.0.0.1 made here, with relative paths from another
# folder, then with a table of bad settings. The signed launcher must verify, signature and time
# stamp, differ from the unsigned one only by its signature, and still pass the build checks and
# a launch case of the end-to-end suite under Wine (through the self-test kit). Every bad setting
# must fail within the time-stamp limit, in its own words, without the password, leaving no zip.
# Needs the windows preset's build and its Wine prefix.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/windows/kit/wine_kit.sh
checkout=$PWD

work=$(mktemp -d)
folder="$WINEPREFIX/drive_c/users/Public/signed kit $$"
authority_pids=()
trap 'kill "${authority_pids[@]}" 2>/dev/null; rm -rf "$work" "$folder"; stop_display' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
url=https://example.org/setup-launcher
version=$(sed -n "s/^LAUNCHER_VERSION='\(.*\)'$/\1/p" build/windows/release.env)
name="launcher-$version-win32"
unset LAUNCHER_SIGN_PKCS12 LAUNCHER_SIGN_PASSWORD_FILE LAUNCHER_SIGN_TIMESTAMP_URL

# release <dist folder> [cmake arguments...]: the release script's output goes to <dist>.log.
release() {
    local dist=$1
    shift
    LAUNCHER_DIST_DIR="$dist" scripts/release.sh "$@" >"$dist.log" 2>&1
}
readme_of() { unzip -p "$1" "$(basename "$1" .zip)/README.txt" | tr -d '\r'; }

echo "unsigned release"
release "$work/unsigned" || { cat "$work/unsigned.log"; fail "the unsigned release failed"; }
grep -q "unsigned" "$work/unsigned.log" || fail "the unsigned release does not say it is unsigned"
zip="$work/unsigned/$name.zip"
[ -f "$zip" ] || fail "the unsigned release made $(ls "$work/unsigned"), not $name.zip"
entries=$(unzip -Z1 "$zip" | tr '\n' ' ')
[ "$entries" = "$name/LICENSE $name/README.txt $name/SHA256SUMS $name/launcher.exe " ] || fail "the zip holds: $entries"
unsigned=$(unpack_zip "$zip" "$work/unsigned-unpacked")
(cd "$unsigned" && sha256sum -c --quiet SHA256SUMS) || fail "the checksums do not hold"
cmp -s "$unsigned/launcher.exe" build/windows/launcher.exe || fail "the released launcher.exe is not the windows preset's"
cmp -s "$unsigned/LICENSE" LICENSE || fail "the released LICENSE is not the project's"
readme=$(readme_of "$zip")
grep -q "Setup Launcher $version" <<<"$readme" || fail "README.txt does not name version $version"
grep -q "built from commit" <<<"$readme" && grep -q "$(git rev-parse HEAD)" <<<"$readme" ||
    fail "README.txt does not name the commit $(git rev-parse HEAD)"
grep -q "requestedExecutionLevel requireAdministrator" <<<"$readme" || fail "README.txt does not say the build asks for elevation"
! grep -q "asInvoker in its manifest" <<<"$readme" || fail "README.txt of a requireAdministrator build speaks of asInvoker"
grep -q "launcher.exe of this release is not signed" <<<"$readme" || fail "README.txt does not say the launcher is unsigned"

sleep 1.1  # another second: nothing of the time may go into the zip
release "$work/again" || fail "the second unsigned release failed"
cmp -s "$zip" "$work/again/$name.zip" || fail "two releases of the same commit differ"
echo "  reproducible: $(sha256sum "$zip" | cut -d' ' -f1)"

echo "asInvoker release"
release "$work/as-invoker" -DLAUNCHER_EXECUTION_LEVEL=asInvoker || { cat "$work/as-invoker.log"; fail "the asInvoker release failed"; }
as_invoker="$work/as-invoker/$name-asInvoker.zip"
[ -f "$as_invoker" ] || fail "the asInvoker release made $(ls "$work/as-invoker"), not $name-asInvoker.zip"
unzip -p "$as_invoker" "$name-asInvoker/launcher.exe" | grep -aq 'requestedExecutionLevel level="asInvoker"' ||
    fail "the manifest of the asInvoker launcher.exe does not ask for asInvoker"
readme=$(readme_of "$as_invoker")
grep -q "requestedExecutionLevel$" <<<"$readme" && grep -q "^asInvoker in its manifest" <<<"$readme" ||
    fail "README.txt of the asInvoker release does not say asInvoker"
! grep -q "This build asks for elevation" <<<"$readme" || fail "README.txt of the asInvoker release says it asks for elevation"
echo "  $(basename "$as_invoker"): its manifest and README.txt say asInvoker"

# A packager's own folder with a code-signing key, its password, and the roots to verify with.
packager="$work/packager"
mkdir "$packager"
password="throw-away $RANDOM$RANDOM"
printf '%s\n' "$password" >"$packager/password"
certificate() {  # certificate <name> <subject> <extended key usage>: a self-signed one in a PKCS#12 file
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$2" -addext "extendedKeyUsage=$3" \
        -addext keyUsage=digitalSignature -keyout "$work/$1.key" -out "$packager/$1.pem" 2>/dev/null
    openssl pkcs12 -export -inkey "$work/$1.key" -in "$packager/$1.pem" -out "$packager/$1.p12" \
        -passout "file:$packager/password"
}
certificate signer "Throw-away launcher test signer" codeSigning
certificate web-server "Throw-away web server" serverAuth

# A time-stamp authority of its own: a root, and a time-stamping certificate it issued.
authority="$work/authority"
mkdir "$authority"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Throw-away time-stamp root" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    -keyout "$authority/root.key" -out "$packager/timestamp-root.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=Throw-away time-stamp authority" \
    -keyout "$authority/tsa.key" -out "$authority/tsa.csr" 2>/dev/null
printf 'extendedKeyUsage=critical,timeStamping\nkeyUsage=critical,digitalSignature\n' >"$authority/tsa.ext"
openssl x509 -req -in "$authority/tsa.csr" -CA "$packager/timestamp-root.pem" -CAkey "$authority/root.key" \
    -CAcreateserial -days 2 -extfile "$authority/tsa.ext" -out "$authority/tsa.pem" 2>/dev/null
echo 01 >"$authority/serial"
cat >"$authority/tsa.cnf" <<EOF
[ tsa ]
default_tsa = authority
[ authority ]
serial = $authority/serial
signer_cert = $authority/tsa.pem
certs = $packager/timestamp-root.pem
signer_key = $authority/tsa.key
signer_digest = sha256
default_policy = 1.3.6.1.4.1.99999.1
digests = sha256, sha1
accuracy = secs:1
ess_cert_id_alg = sha256
EOF
# start_authority <variable> [--never-answer]: starts one on a port of its own and sets
# <variable> to its URL.
start_authority() {
    local variable=$1 port_file
    shift
    port_file=$(mktemp -p "$work")
    node tests/release/timestamp_authority.mjs "$authority/tsa.cnf" "$@" >"$port_file" 2>>"$work/authority.log" &
    authority_pids+=($!)
    for _ in $(seq 50); do
        [ -s "$port_file" ] && break
        sleep 0.1
    done
    [ -s "$port_file" ] || fail "the time-stamp authority did not start: $(cat "$work/authority.log")"
    printf -v "$variable" 'http://127.0.0.1:%s' "$(cat "$port_file")"
}
start_authority timestamp_url

echo "signed and time-stamped release, with the packager's relative paths"
(cd "$packager" && LAUNCHER_SIGN_PKCS12=signer.p12 LAUNCHER_SIGN_PASSWORD_FILE=password \
    LAUNCHER_SIGN_TIMESTAMP_URL="$timestamp_url" LAUNCHER_DIST_DIR=dist \
    "$checkout/scripts/release.sh" "-DLAUNCHER_URL=$url" >"$work/signed.log" 2>&1) ||
    { cat "$work/signed.log"; fail "the signed release failed"; }
! grep -qF "$password" "$work/signed.log" || fail "the password shows in the release's output"
grep -q "signed by CN=Throw-away launcher test signer, time-stamped by $timestamp_url at " "$work/signed.log" ||
    fail "the release does not say who signed and which authority time-stamped: $(cat "$work/signed.log")"
signed_zip="$packager/dist/$name.zip"
signed=$(unpack_zip "$signed_zip" "$work/signed-unpacked")
(cd "$signed" && sha256sum -c --quiet SHA256SUMS) || fail "the checksums of the signed release do not hold"
grep -q "is signed by CN=Throw-away launcher test signer, time-stamped by $timestamp_url" <<<"$(readme_of "$signed_zip")" ||
    fail "README.txt does not say who signed it and who time-stamped it"
osslsigncode verify -CAfile "$packager/signer.pem" -TSA-CAfile "$packager/timestamp-root.pem" -in "$signed/launcher.exe" \
    >"$work/verify.log" 2>&1 || { cat "$work/verify.log"; fail "the signature does not verify"; }
# osslsigncode ends with 0 whatever the time stamp's own verification gave: its lines tell.
grep -q "^Signature verification: ok" "$work/verify.log" || fail "the signature does not verify: $(cat "$work/verify.log")"
grep -q "^Timestamp Server Signature verification: ok" "$work/verify.log" ||
    fail "the time stamp does not verify: $(cat "$work/verify.log")"
# The description (product name and URL) as osslsigncode stores it, in ASCII or UTF-16, in the
# signature's SpcSpOpusInfo: looked for in the signature's bytes, whatever osslsigncode's version.
osslsigncode extract-signature -in "$signed/launcher.exe" -out "$work/signature.der" >/dev/null
hex() { od -An -tx1 -v | tr -d ' \n'; }
signature=$(hex <"$work/signature.der")
carries() { [[ $signature == *$(printf '%s' "$1" | hex)* || $signature == *$(printf '%s' "$1" | iconv -t UTF-16BE | hex)* ]]; }
[[ $signature == *2b06010401823702010c* ]] || fail "the signature has no description (SpcSpOpusInfo, 1.3.6.1.4.1.311.2.1.12)"
carries "Setup Launcher" || fail "the signature's description does not name the product"
carries "$url" || fail "the signature's description does not carry the URL"
release "$work/unsigned-with-url" "-DLAUNCHER_URL=$url" || fail "the unsigned release with a URL failed"
osslsigncode remove-signature -in "$signed/launcher.exe" -out "$work/signature-removed.exe" >/dev/null
unpacked_with_url=$(unpack_zip "$work/unsigned-with-url/$name.zip" "$work/unsigned-with-url-unpacked")
cmp -s "$work/signature-removed.exe" "$unpacked_with_url/launcher.exe" ||
    fail "without its signature the signed launcher.exe is not the reproducible build"
echo "  signature and time stamp verified, and nothing but the signature added"

LAUNCHER_KIT_LAUNCHER="$signed/launcher.exe" LAUNCHER_DIST_DIR="$work/kit" scripts/windows-kit.sh >/dev/null
kit=$(unpack_zip "$work"/kit/launcher-*-selftest.zip "$folder")
last=$(run_kit "$kit" '--gtest_filter=ShippedExecutable.*:Launch.StartsTheQuotedSetupOfItsFolderAndEndsSilently' \
    2>&1 | tail -n 1 | tr -d '\r')
[ "$last" = "4 passed, 0 failed" ] || fail "the signed launcher under the suite: $last"
echo "  manifest, version resource and a launch under Wine: $last"

echo "bad settings"
limit=5
start_authority down_url  # and ended at once: nothing listens there any more
kill "${authority_pids[-1]}"
wait "${authority_pids[-1]}" 2>/dev/null || true
start_authority stuck_url --never-answer
printf 'not the password\n' >"$packager/wrong"
# bad_settings <case> <what the output must say> [VARIABLE=value...]: the release must fail with
# that, within the time-stamp limit and a build's time, without the password, and leave no zip
# in a dist folder that held one of the same name from before.
bad_settings() {
    local case=$1 cause=$2 dist="$work/bad-$1" started status=0
    shift 2
    mkdir -p "$dist"
    echo "an earlier release" >"$dist/$name.zip"
    started=$SECONDS
    (cd "$packager" && env LAUNCHER_DIST_DIR="$dist" LAUNCHER_SIGN_TIMESTAMP_SECONDS=$limit "$@" \
        "$checkout/scripts/release.sh" >"$dist.log" 2>&1) || status=$?
    [ "$status" -ne 0 ] || fail "$case: the release did not fail"
    ((SECONDS - started <= limit + 60)) || fail "$case: the release took $((SECONDS - started)) s to fail"
    grep -qE "$cause" "$dist.log" || fail "$case: the release does not say \"$cause\": $(cat "$dist.log")"
    ! grep -qF "$password" "$dist.log" || fail "$case: the password shows in the release's output"
    [ -z "$(ls -A "$dist")" ] || fail "$case: the failed release left in dist: $(ls -A "$dist")"
    grep -q "removed the earlier .*$name.zip" "$dist.log" || fail "$case: the release does not say it removed the earlier zip"
    echo "  $case: $(grep -m1 '^release: ' "$dist.log")"
}
bad_settings "key missing" "the key file $packager/missing.p12 \(LAUNCHER_SIGN_PKCS12\) is not there" \
    LAUNCHER_SIGN_PKCS12=missing.p12 LAUNCHER_SIGN_PASSWORD_FILE=password
bad_settings "password file a folder" "the password file $packager/dist \(LAUNCHER_SIGN_PASSWORD_FILE\) is no file" \
    LAUNCHER_SIGN_PKCS12=signer.p12 LAUNCHER_SIGN_PASSWORD_FILE=dist
bad_settings "wrong password" "the password in $packager/wrong does not open $packager/signer.p12" \
    LAUNCHER_SIGN_PKCS12=signer.p12 LAUNCHER_SIGN_PASSWORD_FILE=wrong
bad_settings "no code-signing certificate" "the certificate in $packager/web-server.p12 is not for code signing" \
    LAUNCHER_SIGN_PKCS12=web-server.p12 LAUNCHER_SIGN_PASSWORD_FILE=password
bad_settings "only the password file" "asked to sign, but LAUNCHER_SIGN_PKCS12 is not set" \
    LAUNCHER_SIGN_PASSWORD_FILE=password
bad_settings "only the time-stamp URL" "asked to sign, but neither LAUNCHER_SIGN_PKCS12 .* nor LAUNCHER_SIGN_PASSWORD_FILE .* is set" \
    LAUNCHER_SIGN_TIMESTAMP_URL="$timestamp_url"
bad_settings "authority down" "the time-stamp authority $down_url could not be reached or gave no time stamp" \
    LAUNCHER_SIGN_PKCS12=signer.p12 LAUNCHER_SIGN_PASSWORD_FILE=password LAUNCHER_SIGN_TIMESTAMP_URL="$down_url"
bad_settings "authority never answers" "the time-stamp authority $stuck_url did not answer within $limit s" \
    LAUNCHER_SIGN_PKCS12=signer.p12 LAUNCHER_SIGN_PASSWORD_FILE=password LAUNCHER_SIGN_TIMESTAMP_URL="$stuck_url"
