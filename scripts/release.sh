#!/bin/bash
# Makes the release package dist/launcher-<version>-win32.zip: launcher.exe built afresh from
# this checkout, LICENSE, README.txt for packagers, BUILDINFO and SHA256SUMS. See release_usage
# below, or run it with --help.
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
launcher.exe, LICENSE, README.txt for packagers, BUILDINFO (what a rebuild needs, for
scripts/verify-release.sh) and SHA256SUMS. The arguments go to CMake:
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
 signing with a key on a token or an HSM (PKCS#11):
  LAUNCHER_SIGN_PKCS11_MODULE       the token vendor's PKCS#11 module (a .so)
  LAUNCHER_SIGN_KEY                 a pkcs11: URI (RFC 7512) of the private key, without a PIN
  LAUNCHER_SIGN_CERTS               a PEM file of the certificate and its chain (default: the
                                    token's certificate of the key's id)
  LAUNCHER_SIGN_PIN_FILE            a file holding the user PIN, tried once
 or with a key file:
  LAUNCHER_SIGN_PKCS12              a PKCS#12 file of a code-signing key and certificate
  LAUNCHER_SIGN_PASSWORD_FILE       a file holding its password
 and for either:
  LAUNCHER_SIGN_TIMESTAMP_URL       an RFC 3161 time-stamp authority, asked once
  LAUNCHER_SIGN_TIMESTAMP_SECONDS   how long it may take to answer (default 120)
 or signed elsewhere (signtool on Windows, a signing service), alone:
  LAUNCHER_SIGNED_EXE               this build's launcher.exe, signed there: packed once proven
                                    to be this build with one valid signature
  LAUNCHER_SIGN_CA_FILE             the roots to verify its chain against (default: the system's)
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
token_module=$(packager_path "${LAUNCHER_SIGN_PKCS11_MODULE:-}")
token_key=${LAUNCHER_SIGN_KEY:-}
token_certificates=$(packager_path "${LAUNCHER_SIGN_CERTS:-}")
pin_file=$(packager_path "${LAUNCHER_SIGN_PIN_FILE:-}")
timestamp_url=${LAUNCHER_SIGN_TIMESTAMP_URL:-}
timestamp_seconds=${LAUNCHER_SIGN_TIMESTAMP_SECONDS:-120}
signed_exe=$(packager_path "${LAUNCHER_SIGNED_EXE:-}")
signing_ca_file=$(packager_path "${LAUNCHER_SIGN_CA_FILE:-}")
signing=none  # or file (PKCS#12), token (PKCS#11) or elsewhere
file_settings=() token_settings=()
[ -z "$key" ] || file_settings+=(LAUNCHER_SIGN_PKCS12)
[ -z "$password_file" ] || file_settings+=(LAUNCHER_SIGN_PASSWORD_FILE)
[ -z "$token_module" ] || token_settings+=(LAUNCHER_SIGN_PKCS11_MODULE)
[ -z "$token_key" ] || token_settings+=(LAUNCHER_SIGN_KEY)
[ -z "$token_certificates" ] || token_settings+=(LAUNCHER_SIGN_CERTS)
[ -z "$pin_file" ] || token_settings+=(LAUNCHER_SIGN_PIN_FILE)
if ((${#file_settings[@]} > 0)); then signing="file"; fi
if ((${#token_settings[@]} > 0)); then signing="token"; fi
name_the_zip "$@"
lock_dist "$(packager_path "${LAUNCHER_DIST_DIR:-$packaging_checkout/dist}")"

# require_settings <what they are for> <setting>=<value>...: fails, naming those that are not set.
require_settings() {
    local purpose=$1 setting missing=()
    shift
    for setting in "$@"; do
        [ -n "${setting#*=}" ] || missing+=("${setting%%=*}")
    done
    ((${#missing[@]} == 0)) ||
        fail "asked to sign $purpose, but $(printf '%s and ' "${missing[@]}" | sed 's/ and $//') $( ((${#missing[@]} == 1)) && echo is || echo are) not set"
}
if [ -n "$signed_exe" ]; then
    others=("${file_settings[@]}" "${token_settings[@]}")
    [ -z "$timestamp_url" ] || others+=(LAUNCHER_SIGN_TIMESTAMP_URL)
    ((${#others[@]} == 0)) ||
        fail "LAUNCHER_SIGNED_EXE (a file signed elsewhere) is set, and so is ${others[*]}: a signed file is packed as it is, so set LAUNCHER_SIGNED_EXE alone"
    signing=elsewhere
elif [ -n "$signing_ca_file" ]; then
    fail "LAUNCHER_SIGN_CA_FILE is set without LAUNCHER_SIGNED_EXE: it names the roots a file signed elsewhere is verified against"
fi
if [ -n "$timestamp_url" ] && [ "$signing" = none ]; then
    fail "asked to sign (LAUNCHER_SIGN_TIMESTAMP_URL), but no key is set: LAUNCHER_SIGN_PKCS11_MODULE, LAUNCHER_SIGN_KEY and LAUNCHER_SIGN_PIN_FILE for a key on a token, or LAUNCHER_SIGN_PKCS12 and LAUNCHER_SIGN_PASSWORD_FILE for a key file"
fi
if ((${#file_settings[@]} > 0 && ${#token_settings[@]} > 0)); then
    fail "asked to sign with a key file (${file_settings[*]}) and with a token (${token_settings[*]}): set the one or the other"
fi
case $signing in
file)
    require_settings "with a key file" "LAUNCHER_SIGN_PKCS12=$key" "LAUNCHER_SIGN_PASSWORD_FILE=$password_file" ;;
token)
    require_settings "with a token" "LAUNCHER_SIGN_PKCS11_MODULE=$token_module" "LAUNCHER_SIGN_KEY=$token_key" \
        "LAUNCHER_SIGN_PIN_FILE=$pin_file" ;;
esac
if [ "$signing" = file ] || [ "$signing" = token ]; then
    [[ $timestamp_seconds =~ ^[0-9]{1,6}$ ]] && ((10#$timestamp_seconds > 0)) ||
        fail "LAUNCHER_SIGN_TIMESTAMP_SECONDS must be a positive whole number of seconds (at most 999999), not \"$timestamp_seconds\""
    timestamp_seconds=$((10#$timestamp_seconds))
fi

start_work
tools=(release)
case $signing in
file | elsewhere) tools+=(signing) ;;
token) tools+=(signing token-signing) ;;
esac
logged "installing the release's tools" "$packaging_checkout/scripts/install-deps.sh" "${tools[@]}"
read_git_checkout
read_source_date
case $signing in
file) check_signing_key "$key" "$password_file" ;;
token) check_token "$token_module" "$token_key" "$token_certificates" "$pin_file" ;;
esac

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

# buildinfo <file>: what a rebuild of this release needs, one "Name: value" line each, for
# scripts/verify-release.sh: the commit, the values that change the bytes, the zip's time, and
# the versions of the tools that make the bytes, as Debian's .buildinfo files have them.
buildinfo() {
    local commit=${git_commit:-none} package version
    if [ -n "$git_commit" ] && $git_changed; then commit+="+changes"; fi
    {
        echo "Format: launcher-buildinfo 1"
        echo "Source-Commit: $commit"
        echo "Version: ${release_values[LAUNCHER_VERSION]}"
        echo "Execution-Level: $level"
        echo "URL: ${release_values[LAUNCHER_URL]}"
        echo "Source-Date-Epoch: $packaging_epoch"
        for package in "${release_tool_packages[@]}"; do
            version=$(dpkg-query -W -f='${Version}' "$package" 2>/dev/null) || version="not installed by dpkg"
            echo "Tool: $package $version"
        done
    } >"$1"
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
case $signing in
elsewhere)
    check_signed_elsewhere "$signed_exe" "$build/launcher.exe"
    cp "$signed_exe" "$package/launcher.exe"
    [ -n "$timestamped_at" ] ||
        complain "warning: the signature of $signed_exe has no time stamp: it stops being valid when the certificate expires"
    ;;
file | token) sign "$build/launcher.exe" "$package/launcher.exe" ;;
none) cp "$build/launcher.exe" "$package/launcher.exe" ;;
esac
# README.txt says what the exe's own signature says, however it was signed: so that a rebuild
# of this commit, given the signed exe, writes the same README.txt.
signature=$(signature_of "$package/launcher.exe")
cp "$packaging_checkout/LICENSE" "$package/LICENSE"
readme "$package/README.txt"
buildinfo "$package/BUILDINFO"
(cd "$package" && sha256sum launcher.exe LICENSE README.txt BUILDINFO >SHA256SUMS)
sums=$(cat "$package/SHA256SUMS")

cd "$packaging_work"
reproducible_zip "$packaging_work/$packaging_name.zip" "$packaging_name"
publish "$packaging_work/$packaging_name.zip"

say "release: $packaging_dist/$packaging_name.zip"
while IFS= read -r line; do say "  $line"; done <<<"$sums"
say "  launcher.exe asks for $level"
if [ "$signing" = none ]; then
    say "  launcher.exe is unsigned (set LAUNCHER_SIGN_PKCS11_MODULE, LAUNCHER_SIGN_KEY and LAUNCHER_SIGN_PIN_FILE, or LAUNCHER_SIGN_PKCS12 and LAUNCHER_SIGN_PASSWORD_FILE, to sign it)"
elif [ "$signing" = elsewhere ]; then
    say "  launcher.exe is this build, $signature ($chain)"
elif [ -z "$timestamp_url" ]; then
    say "  launcher.exe is signed by $signer"
else
    say "  launcher.exe is signed by $signer, time-stamped by $timestamp_url at $timestamped_at"
fi
