#!/bin/bash
# Makes the release package dist/launcher-<version>-win32.zip: launcher.exe built afresh from
# this checkout, LICENSE, README.txt for packagers and SHA256SUMS. Arguments are passed to
# CMake (say, -DLAUNCHER_EXECUTION_LEVEL=asInvoker, which names the zip
# launcher-<version>-win32-asInvoker.zip, or -DLAUNCHER_URL=https://...).
#
# Signing: LAUNCHER_SIGN_PKCS12 (a PKCS#12 file of a code-signing key and certificate) and
# LAUNCHER_SIGN_PASSWORD_FILE (a file holding its password) give launcher.exe an Authenticode
# signature (SHA-256); LAUNCHER_SIGN_TIMESTAMP_URL adds an RFC 3161 time stamp from that
# authority, asked once, for at most LAUNCHER_SIGN_TIMESTAMP_SECONDS (default 120). Any of them
# set means: signed, or failed. The checksums are of the signed file.
# LAUNCHER_DIST_DIR puts the zip elsewhere than dist/. Relative paths in these settings are
# taken from the folder the script is started in. A failed release leaves no zip of its name.
set -euo pipefail
source "$(dirname "$0")/packaging.sh"
source "$(dirname "$0")/signing.sh"
cd "$packaging_checkout"

key=$(packager_path "${LAUNCHER_SIGN_PKCS12:-}")
password_file=$(packager_path "${LAUNCHER_SIGN_PASSWORD_FILE:-}")
timestamp_url=${LAUNCHER_SIGN_TIMESTAMP_URL:-}
timestamp_seconds=${LAUNCHER_SIGN_TIMESTAMP_SECONDS:-120}
signing=false
if [ -n "$key$password_file$timestamp_url" ]; then
    signing=true
fi
scripts/install-deps.sh release $($signing && echo signing)

dist=$(packager_path "${LAUNCHER_DIST_DIR:-$packaging_checkout/dist}")
work=$(mktemp -d)
name=""
fail() {
    echo "release: $*" >&2
    exit 1
}
# Whatever failed, a zip of this release's name in dist/ is not this release: an earlier one
# left there would pass for it.
end() {
    local status=$?
    if [ "$status" -ne 0 ] && [ -n "$name" ] && [ -e "$dist/$name.zip" ]; then
        rm -f "$dist/$name.zip"
        echo "release: removed the earlier $dist/$name.zip, which is not this release" >&2
    fi
    rm -rf "$work"
    exit "$status"
}
trap end EXIT

# readme <file>: the packagers' README.txt of this build, with Windows line ends for their
# editors. It names the commit and tells the execution level that the exe's manifest asks for,
# keeping of release/README.txt.in's "[for <level>]" ... "[end]" parts those of that level.
readme() {
    local commit text
    commit=$(git rev-parse HEAD 2>/dev/null) || commit="unknown (not built from a git checkout)"
    if [ -n "$(git status --porcelain --untracked-files=no 2>/dev/null)" ]; then
        commit+=", with changes that were not committed"
    fi
    text=$(awk -v level="$level" '
        /^\[for [A-Za-z]+\]$/ { keep = ($2 == level "]"); inside = 1; next }
        /^\[end\]$/ { inside = 0; next }
        !inside || keep' release/README.txt.in)
    # Quoted, so that nothing in the values (an "&" in a certificate's subject) is read as a pattern.
    text=${text//@VERSION@/"$LAUNCHER_VERSION"}
    text=${text//@COMMIT@/"$commit"}
    text=${text//@EXECUTION_LEVEL@/"$level"}
    text=${text//@SIGNATURE@/"$signature"}
    printf '%s\n' "$text" | sed 's/$/\r/' >"$1"
}

# A fresh build folder of the windows preset: what is released is what the tests test.
build="$work/build"
cmake --preset windows -B "$build" -DLAUNCHER_TESTS=OFF "$@" >/dev/null
source "$build/release.env"
name="launcher-$LAUNCHER_VERSION-win32"
if [ "$LAUNCHER_EXECUTION_LEVEL" != requireAdministrator ]; then
    name+="-$LAUNCHER_EXECUTION_LEVEL"
fi

if $signing; then
    missing=()
    [ -n "$key" ] || missing+=(LAUNCHER_SIGN_PKCS12)
    [ -n "$password_file" ] || missing+=(LAUNCHER_SIGN_PASSWORD_FILE)
    if ((${#missing[@]} == 2)); then
        fail "asked to sign, but neither LAUNCHER_SIGN_PKCS12 (the key and certificate) nor LAUNCHER_SIGN_PASSWORD_FILE (its password) is set"
    elif ((${#missing[@]} == 1)); then
        fail "asked to sign, but ${missing[0]} is not set: signing needs both LAUNCHER_SIGN_PKCS12 (the key and certificate) and LAUNCHER_SIGN_PASSWORD_FILE (its password)"
    fi
    check_signing_key "$key" "$password_file"
fi

cmake --build "$build" --target launcher >/dev/null
# What README.txt says of the build is what the exe itself says.
level=$(grep -ao 'requestedExecutionLevel level="[A-Za-z]*"' "$build/launcher.exe" | sed 's/.*level="\(.*\)"/\1/')
[ "$level" = "$LAUNCHER_EXECUTION_LEVEL" ] ||
    fail "the manifest of launcher.exe asks for \"$level\", not for the configured $LAUNCHER_EXECUTION_LEVEL"

package="$work/$name"
mkdir "$package"
if $signing; then
    sign "$build/launcher.exe" "$package/launcher.exe"
    signature="signed by $signer"
    if [ -n "$timestamp_url" ]; then
        signature+=", time-stamped by $timestamp_url at $timestamped_at"
    fi
else
    cp "$build/launcher.exe" "$package/launcher.exe"
    signature="not signed"
fi
cp LICENSE "$package/LICENSE"
readme "$package/README.txt"
(cd "$package" && sha256sum launcher.exe LICENSE README.txt >SHA256SUMS)

(cd "$work" && reproducible_zip "$work/$name.zip" "$name")
# A failed run leaves no half-made zip in dist/.
publish "$work/$name.zip" "$dist"

echo "release: $dist/$name.zip"
sed 's/^/  /' "$package/SHA256SUMS"
echo "  launcher.exe asks for $level"
if $signing; then
    echo "  launcher.exe is $signature"
else
    echo "  launcher.exe is unsigned (set LAUNCHER_SIGN_PKCS12 and LAUNCHER_SIGN_PASSWORD_FILE to sign it)"
fi
