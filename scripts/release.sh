#!/bin/bash
# Makes the release package dist/launcher-<version>-win32.zip: launcher.exe built afresh from
# this checkout, LICENSE, README.txt for packagers and SHA256SUMS. See release_usage below, or
# run it with --help.
set -euo pipefail
packaging_script=release
packaging_kind=win32
# What the build of launcher.exe needs; README.txt.in and LICENSE are read from the checkout.
packaging_sources=(CMakeLists.txt CMakePresets.json LICENSE cmake launcher platform)
source "$(dirname "$0")/packaging.sh"
source "$(dirname "$0")/signing.sh"
packaging_begin

release_usage() {
    cat <<'EOF'
usage: scripts/release.sh [CMake arguments...]

Builds launcher.exe afresh from this checkout and makes dist/launcher-<version>-win32.zip:
launcher.exe, LICENSE, README.txt for packagers and SHA256SUMS. The arguments go to CMake:
  -DLAUNCHER_EXECUTION_LEVEL=asInvoker|highestAvailable|requireAdministrator (the default);
      a level other than the default names the zip launcher-<version>-win32-<level>.zip
  -DLAUNCHER_URL=https://...   the program's web page, for the version resource and signature
  also -U NAME, -C <cache file> (which may set the level too), -W<warnings>, --log-level=...
Nothing else is taken from the environment: the variables by which the tools would take other
flags or options (CFLAGS, CXXFLAGS, LDFLAGS, ZIPOPT, TAR_OPTIONS, CMAKE_*, ...), another git
repository (GIT_DIR, GIT_INDEX_FILE, ...) or a shell's habits (CDPATH, BASH_ENV) are left out,
and the run says which it left out. What stays: PATH, HOME, TMPDIR, the proxies, OPENSSL_CONF,
GIT_CONFIG_GLOBAL and the like. Only files that git tracks are built (with their changes).

Settings (relative paths are taken from the folder the script is started in):
  LAUNCHER_DIST_DIR                 where the zip goes (default: dist/ of the checkout)
  LAUNCHER_SIGN_PKCS12              a PKCS#12 file of a code-signing key and certificate
  LAUNCHER_SIGN_PASSWORD_FILE       a file holding its password
  LAUNCHER_SIGN_TIMESTAMP_URL       an RFC 3161 time-stamp authority, asked once
  LAUNCHER_SIGN_TIMESTAMP_SECONDS   how long it may take to answer (default 120)
  SOURCE_DATE_EPOCH                 the zip's time, needed where the sources are no git checkout
                                    (1980-01-01 to 2107-12-31, what a zip can hold)
Any of the signing settings set means: signed, or failed.

A zip in the dist folder is this release, whole, or there is none of its name: a failed or
interrupted release removes an earlier one. Releases into the same dist folder run one at a time.
EOF
}
if wants_help "$@"; then
    release_usage || true  # a reader that has gone is no failure
    exit 0
fi

key=$(packager_path "${LAUNCHER_SIGN_PKCS12:-}")
password_file=$(packager_path "${LAUNCHER_SIGN_PASSWORD_FILE:-}")
timestamp_url=${LAUNCHER_SIGN_TIMESTAMP_URL:-}
timestamp_seconds=${LAUNCHER_SIGN_TIMESTAMP_SECONDS:-120}
signing=false
if [ -n "$key$password_file$timestamp_url" ]; then
    signing=true
fi

name_the_zip "$@"
lock_dist "$(packager_path "${LAUNCHER_DIST_DIR:-$packaging_checkout/dist}")"

if $signing; then
    missing=()
    [ -n "$key" ] || missing+=(LAUNCHER_SIGN_PKCS12)
    [ -n "$password_file" ] || missing+=(LAUNCHER_SIGN_PASSWORD_FILE)
    if ((${#missing[@]} == 2)); then
        fail "asked to sign, but neither LAUNCHER_SIGN_PKCS12 (the key and certificate) nor LAUNCHER_SIGN_PASSWORD_FILE (its password) is set"
    elif ((${#missing[@]} == 1)); then
        fail "asked to sign, but ${missing[0]} is not set: signing needs both LAUNCHER_SIGN_PKCS12 (the key and certificate) and LAUNCHER_SIGN_PASSWORD_FILE (its password)"
    fi
    [[ $timestamp_seconds =~ ^[0-9]{1,6}$ ]] && ((10#$timestamp_seconds > 0)) ||
        fail "LAUNCHER_SIGN_TIMESTAMP_SECONDS must be a positive whole number of seconds (at most 999999), not \"$timestamp_seconds\""
    timestamp_seconds=$((10#$timestamp_seconds))
fi

start_work
tools=(release)
if $signing; then tools+=(signing); fi
logged "installing the release's tools" "$packaging_checkout/scripts/install-deps.sh" "${tools[@]}"
read_git_checkout
read_source_date
if $signing; then
    check_signing_key "$key" "$password_file"
fi

# readme <file>: the packagers' README.txt of this build, with Windows line ends for their
# editors. It names the commit and tells the execution level that the exe's manifest asks for,
# keeping of release/README.txt.in's "[for <level>]" ... "[end]" parts those of that level.
readme() {
    local commit text
    if [ -z "$git_commit" ]; then
        commit="unknown (not built from a git checkout)"
    else
        commit=$git_commit
        if $git_changed; then
            commit+=", with changes that were not committed"
        fi
    fi
    grep -qxF "[for $level]" "$packaging_checkout/release/README.txt.in" ||
        fail "release/README.txt.in has no elevation paragraph for $level"
    text=$(awk -v level="$level" '
        /^\[for [A-Za-z]+\]$/ { keep = ($2 == level "]"); inside = 1; next }
        /^\[end\]$/ { inside = 0; next }
        !inside || keep' "$packaging_checkout/release/README.txt.in")
    # Quoted, so that nothing in the values (an "&" in a certificate's subject) is read as a pattern.
    text=${text//@VERSION@/"${release_values[LAUNCHER_VERSION]}"}
    text=${text//@COMMIT@/"$commit"}
    text=${text//@EXECUTION_LEVEL@/"$level"}
    text=${text//@SIGNATURE@/"$signature"}
    printf '%s\n' "$text" | sed 's/$/\r/' >"$1"
}

# A fresh build folder of the windows preset: what is released is what the tests test.
build="$packaging_work/build"
build_launcher "$build" launcher -DLAUNCHER_TESTS=OFF "$@"
# What README.txt says of the build is what the exe itself says.
level=$(grep -ao 'requestedExecutionLevel level="[A-Za-z]*"' "$build/launcher.exe" | sed 's/.*level="\(.*\)"/\1/')
[ "$level" = "${release_values[LAUNCHER_EXECUTION_LEVEL]}" ] ||
    fail "the manifest of launcher.exe asks for \"$level\", not for the configured ${release_values[LAUNCHER_EXECUTION_LEVEL]}"

package="$packaging_work/$packaging_name"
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
cp "$packaging_checkout/LICENSE" "$package/LICENSE"
readme "$package/README.txt"
(cd "$package" && sha256sum launcher.exe LICENSE README.txt >SHA256SUMS)
sums=$(cat "$package/SHA256SUMS")

cd "$packaging_work"
reproducible_zip "$packaging_work/$packaging_name.zip" "$packaging_name"
publish "$packaging_work/$packaging_name.zip"

say "release: $packaging_dist/$packaging_name.zip"
while IFS= read -r line; do say "  $line"; done <<<"$sums"
say "  launcher.exe asks for $level"
if $signing; then
    say "  launcher.exe is $signature"
else
    say "  launcher.exe is unsigned (set LAUNCHER_SIGN_PKCS12 and LAUNCHER_SIGN_PASSWORD_FILE to sign it)"
fi
