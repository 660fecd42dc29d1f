#!/bin/bash
# The release path, as a packager takes it: scripts/release.sh unsigned (twice: the zip must be
# the same bytes), then signed with a throw-away code-signing certificate made here, then with
# a wrong password. The signed launcher must verify, differ from the unsigned one only by its
# signature, and still pass the build checks and a launch case of the end-to-end suite under
# Wine (through the self-test kit). Needs the windows preset's build and its Wine prefix.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/windows/kit/wine_kit.sh

work=$(mktemp -d)
folder="$WINEPREFIX/drive_c/users/Public/signed kit $$"
trap 'rm -rf "$work" "$folder"; stop_display' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
url=https://example.org/setup-launcher

# release <dist folder> [cmake arguments...]: the release script's output goes to <dist>.log.
release() {
    local dist=$1
    shift
    LAUNCHER_DIST_DIR="$dist" scripts/release.sh "$@" >"$dist.log" 2>&1
}

echo "unsigned release"
release "$work/unsigned" || { cat "$work/unsigned.log"; fail "the unsigned release failed"; }
grep -q "unsigned" "$work/unsigned.log" || fail "the unsigned release does not say it is unsigned"
zip=$(echo "$work"/unsigned/launcher-*-win32.zip)
name=$(basename "$zip" .zip)
entries=$(unzip -Z1 "$zip" | tr '\n' ' ')
[ "$entries" = "$name/LICENSE $name/README.txt $name/SHA256SUMS $name/launcher.exe " ] || fail "the zip holds: $entries"
unsigned=$(unpack_zip "$zip" "$work/unsigned-unpacked")
(cd "$unsigned" && sha256sum -c --quiet SHA256SUMS) || fail "the checksums do not hold"
cmp -s "$unsigned/launcher.exe" build/windows/launcher.exe || fail "the released launcher.exe is not the windows preset's"
cmp -s "$unsigned/LICENSE" LICENSE || fail "the released LICENSE is not the project's"
version=$(sed -n "s/^LAUNCHER_VERSION='\(.*\)'$/\1/p" build/windows/release.env)
[ "$name" = "launcher-$version-win32" ] || fail "the zip is named $name, not for version $version"
grep -q "Setup Launcher $version" "$unsigned/README.txt" || fail "README.txt does not name version $version"

sleep 1.1  # another second: nothing of the time may go into the zip
release "$work/again" || fail "the second unsigned release failed"
cmp -s "$zip" "$work/again/$name.zip" || fail "two releases of the same commit differ"
echo "  reproducible: $(sha256sum "$zip" | cut -d' ' -f1)"

echo "signed release"
password="throw-away $RANDOM$RANDOM"
printf '%s\n' "$password" >"$work/password"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Throw-away launcher test signer" \
    -addext extendedKeyUsage=codeSigning -addext keyUsage=digitalSignature \
    -keyout "$work/key.pem" -out "$work/certificate.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/certificate.pem" -out "$work/signer.p12" \
    -passout "file:$work/password"
export LAUNCHER_SIGN_PKCS12="$work/signer.p12" LAUNCHER_SIGN_PASSWORD_FILE="$work/password"
release "$work/signed" "-DLAUNCHER_URL=$url" || { cat "$work/signed.log"; fail "the signed release failed"; }
! grep -qF "$password" "$work/signed.log" || fail "the password shows in the release's output"
signed=$(unpack_zip "$work/signed/$name.zip" "$work/signed-unpacked")
(cd "$signed" && sha256sum -c --quiet SHA256SUMS) || fail "the checksums of the signed release do not hold"
osslsigncode verify -CAfile "$work/certificate.pem" -in "$signed/launcher.exe" >"$work/verify.log" 2>&1 ||
    { cat "$work/verify.log"; fail "the signature does not verify"; }
# The description (product name and URL) as osslsigncode stores it, in ASCII or UTF-16, in the
# signature's SpcSpOpusInfo: looked for in the signature's bytes, whatever osslsigncode's version.
osslsigncode extract-signature -in "$signed/launcher.exe" -out "$work/signature.der" >/dev/null
hex() { od -An -tx1 -v | tr -d ' \n'; }
signature=$(hex <"$work/signature.der")
carries() { [[ $signature == *$(printf '%s' "$1" | hex)* || $signature == *$(printf '%s' "$1" | iconv -t UTF-16BE | hex)* ]]; }
[[ $signature == *2b06010401823702010c* ]] || fail "the signature has no description (SpcSpOpusInfo, 1.3.6.1.4.1.311.2.1.12)"
carries "Setup Launcher" || fail "the signature's description does not name the product"
carries "$url" || fail "the signature's description does not carry the URL"
unset LAUNCHER_SIGN_PKCS12 LAUNCHER_SIGN_PASSWORD_FILE
release "$work/unsigned-with-url" "-DLAUNCHER_URL=$url" || fail "the unsigned release with a URL failed"
osslsigncode remove-signature -in "$signed/launcher.exe" -out "$work/signature-removed.exe" >/dev/null
unpacked_with_url=$(unpack_zip "$work/unsigned-with-url/$name.zip" "$work/unsigned-with-url-unpacked")
cmp -s "$work/signature-removed.exe" "$unpacked_with_url/launcher.exe" ||
    fail "without its signature the signed launcher.exe is not the reproducible build"
echo "  verified, and nothing but the signature added"

LAUNCHER_KIT_LAUNCHER="$signed/launcher.exe" LAUNCHER_DIST_DIR="$work/kit" scripts/windows-kit.sh >/dev/null
kit=$(unpack_zip "$work"/kit/launcher-*-selftest.zip "$folder")
last=$(run_kit "$kit" '--gtest_filter=ShippedExecutable.*:Launch.StartsTheQuotedSetupOfItsFolderAndEndsSilently' \
    2>&1 | tail -n 1 | tr -d '\r')
[ "$last" = "4 passed, 0 failed" ] || fail "the signed launcher under the suite: $last"
echo "  manifest, version resource and a launch under Wine: $last"

echo "wrong password"
printf 'not the password\n' >"$work/wrong"
if LAUNCHER_SIGN_PKCS12="$work/signer.p12" LAUNCHER_SIGN_PASSWORD_FILE="$work/wrong" release "$work/wrong-dist"; then
    fail "a wrong password did not fail the release"
fi
grep -q "signing failed" "$work/wrong-dist.log" || fail "a wrong password fails without saying why: $(cat "$work/wrong-dist.log")"
[ -z "$(ls -A "$work/wrong-dist" 2>/dev/null)" ] || fail "a failed release left files in dist: $(ls -A "$work/wrong-dist")"
echo "  fails: $(grep "signing failed" "$work/wrong-dist.log")"
