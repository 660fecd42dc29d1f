#!/bin/bash
# Makes the release package dist/launcher-<version>-win32.zip: launcher.exe built afresh from
# this checkout, LICENSE, README.txt for packagers and SHA256SUMS. Arguments are passed to
# CMake (say, -DLAUNCHER_EXECUTION_LEVEL=asInvoker or -DLAUNCHER_URL=https://...).
#
# Signing, when LAUNCHER_SIGN_PKCS12 (a PKCS#12 file of a code-signing key and certificate)
# and LAUNCHER_SIGN_PASSWORD_FILE (a file holding its password) are set: launcher.exe gets an
# Authenticode signature (SHA-256), with an RFC 3161 time stamp from
# LAUNCHER_SIGN_TIMESTAMP_URL where that is set. The checksums are of the signed file.
# LAUNCHER_DIST_DIR puts the zip elsewhere than dist/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
source scripts/packaging.sh

dist=$(realpath -m "${LAUNCHER_DIST_DIR:-dist}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

signing=false
if [ -n "${LAUNCHER_SIGN_PKCS12:-}" ]; then
    if [ -z "${LAUNCHER_SIGN_PASSWORD_FILE:-}" ] || [ ! -r "$LAUNCHER_SIGN_PASSWORD_FILE" ]; then
        echo "release: LAUNCHER_SIGN_PKCS12 is set, but LAUNCHER_SIGN_PASSWORD_FILE names no readable file" >&2
        exit 1
    fi
    signing=true
fi

# A fresh build folder of the windows preset: what is released is what the tests test.
build="$work/build"
cmake --preset windows -B "$build" "$@" >/dev/null
cmake --build "$build" --target launcher >/dev/null
source "$build/release.env"

name="launcher-$LAUNCHER_VERSION-win32"
package="$work/$name"
mkdir "$package"
if $signing; then
    sign=(osslsigncode sign -pkcs12 "$LAUNCHER_SIGN_PKCS12" -readpass "$LAUNCHER_SIGN_PASSWORD_FILE" -h sha256
          -n "$LAUNCHER_PRODUCT_NAME")
    if [ -n "$LAUNCHER_URL" ]; then sign+=(-i "$LAUNCHER_URL"); fi
    if [ -n "${LAUNCHER_SIGN_TIMESTAMP_URL:-}" ]; then sign+=(-ts "$LAUNCHER_SIGN_TIMESTAMP_URL"); fi
    if ! "${sign[@]}" -in "$build/launcher.exe" -out "$package/launcher.exe" >"$work/sign.log" 2>&1; then
        echo "release: signing failed: the password does not open $LAUNCHER_SIGN_PKCS12, or it holds no usable key and certificate" >&2
        sed -n 's/^/  osslsigncode: /p' "$work/sign.log" | head -n 5 >&2
        exit 1
    fi
else
    cp "$build/launcher.exe" "$package/launcher.exe"
fi
cp LICENSE "$package/LICENSE"
# Windows line ends, for the packagers' editors.
sed -e "s/@VERSION@/$LAUNCHER_VERSION/" -e 's/$/\r/' release/README.txt.in >"$package/README.txt"
(cd "$package" && sha256sum launcher.exe LICENSE README.txt >SHA256SUMS)

(cd "$work" && reproducible_zip "$work/$name.zip" "$name")
# A failed run leaves no half-made zip in dist/.
publish "$work/$name.zip" "$dist"

echo "release: $dist/$name.zip"
sed 's/^/  /' "$package/SHA256SUMS"
if $signing; then
    echo "  launcher.exe is signed with $LAUNCHER_SIGN_PKCS12"
else
    echo "  launcher.exe is unsigned (set LAUNCHER_SIGN_PKCS12 and LAUNCHER_SIGN_PASSWORD_FILE to sign it)"
fi
