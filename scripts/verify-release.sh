#!/bin/bash
# Checks a release zip, or a launcher.exe alone, against the sources it says it was built from.
# See verify_usage below, or run it with --help.
set -euo pipefail
packaging_script=verify-release
source "$(dirname "$0")/packaging.sh"
source "$(dirname "$0")/signing.sh"

verify_usage() {
    cat <<'EOF'
usage: scripts/verify-release.sh <release zip | launcher.exe>

Rebuilds the commit that the release's BUILDINFO (or, for a launcher.exe alone, its version
resource) names, from that commit's own tree and with its own scripts/release.sh, in a
temporary folder, with the recorded execution level and URL, and says, a line each:
SHA256SUMS holds; launcher.exe without its signature is that commit's build; LICENSE,
README.txt and BUILDINFO are what that commit writes for it (the signature's lines read from
the exe); the zip is byte for byte what that release makes of them; and who signed it. Where
a tool's version here differs from the recorded one, it says so before comparing. The last
line is the verdict.

This checkout must have the commit (git fetch it where it is newer); its working tree is not
used. Exit status: 0 when everything holds, 1 when something differs, 2 when it cannot check
(a commit this checkout lacks, sources that were no git checkout, a file that is no release).
EOF
}
if wants_help "$@"; then
    verify_usage || true  # a reader that has gone is no failure
    exit 0
fi
# cannot_check <why>: the reason, and the end with status 2.
cannot_check() {
    complain "cannot check: $1"
    say "cannot check $given: $1"
    exit 2
}
(($# == 1)) || { verify_usage >&2; exit 2; }
given=$(packager_path "$1")
{ [ -f "$given" ] && [ -r "$given" ]; } || cannot_check "it is no readable file"

trap '[ -z "$packaging_work" ] || rm -rf "$packaging_work"' EXIT
start_work
logged "installing the tools" "$packaging_checkout/scripts/install-deps.sh" release signing

# What the file says of its build: commit, level, URL (and, for a zip, its time and tools).
declare -A recorded=()
recorded_tools=()
if unzip -Z1 "$given" >"$packaging_work/entries" 2>/dev/null; then
    kind=zip
    name=$(grep -m 1 '^[^/]*/launcher\.exe$' "$packaging_work/entries" | cut -d/ -f1 || true)
    [ -n "$name" ] || cannot_check "it is no release zip: it has no launcher.exe in a folder of its own"
    for file in launcher.exe LICENSE README.txt SHA256SUMS BUILDINFO; do
        if ! grep -qxF "$name/$file" "$packaging_work/entries"; then
            [ "$file" != BUILDINFO ] ||
                cannot_check "the zip has no BUILDINFO: it was made by a release that recorded no build, which this cannot rebuild"
            cannot_check "it is no release zip: it has no $name/$file"
        fi
    done
    mkdir "$packaging_work/given"
    (cd "$packaging_work/given" && unzip -q "$given")
    release="$packaging_work/given/$name"
    exe="$release/launcher.exe"
    while IFS= read -r line; do
        case $line in
        "Tool: "*) recorded_tools+=("${line#Tool: }") ;;
        *": "* | *":") recorded[${line%%:*}]=${line#*: } ;;
        esac
    done <"$release/BUILDINFO"
    [ "${recorded[Format]:-}" = "launcher-buildinfo 1" ] || cannot_check "its BUILDINFO is of no format this knows"
    commit=${recorded[Source-Commit]:-}
    level=${recorded[Execution-Level]:-}
    url=${recorded[URL]:-}
elif [ "$(head -c 2 "$given")" = MZ ]; then
    kind=exe
    exe=$given
    # value_of <name>: a value of the exe's version resource (UTF-16 strings, each after its name).
    value_of() { i686-w64-mingw32-strings -el -n 1 "$exe" | awk -v name="$1" 'found { print; exit } $0 == name { found = 1 }'; }
    commit=$(value_of SourceCommit)
    url=$(value_of URL)
    level=$(grep -ao 'requestedExecutionLevel level="[A-Za-z]*"' "$exe" | sed 's/.*level="\(.*\)"/\1/' | head -n 1)
    [ -n "$level" ] || cannot_check "it is no launcher.exe: it has no manifest with an execution level"
else
    cannot_check "it is neither a release zip nor a launcher.exe"
fi
case $commit in
"" | none) cannot_check "it was built from sources that were no git checkout: there is no commit to rebuild" ;;
*+changes) cannot_check "it was built from commit ${commit%+changes} with changes that were not committed: no commit holds its sources" ;;
esac
[[ $commit =~ ^[0-9a-f]{40}$ ]] || cannot_check "the commit it names, \"$commit\", is no commit's name"
checkout_git cat-file -e "$commit^{commit}" 2>/dev/null ||
    cannot_check "this checkout does not have commit $commit: git fetch the project's repository (or the branch that has it), then check again"

differences=0
# holds <what> / differs <what>: one line of the check each.
holds() { say "  holds: $1"; }
differs() {
    say "  DIFFERS: $1"
    differences=$((differences + 1))
}
say "verify-release: $given, built from commit $commit ($level${url:+, $url})"
if [ "$kind" = zip ]; then
    extra=$(grep -vxF -e "$name/launcher.exe" -e "$name/LICENSE" -e "$name/README.txt" -e "$name/SHA256SUMS" \
        -e "$name/BUILDINFO" "$packaging_work/entries" | tr '\n' ' ' || true)
    [ -z "$extra" ] || differs "the zip holds more than a release: $extra"
fi

if [ "$kind" = zip ]; then
    for tool in "${recorded_tools[@]}"; do
        package=${tool%% *}
        here=$(dpkg-query -W -f='${Version}' "$package" 2>/dev/null) || here="not installed by dpkg"
        [ "$here" = "${tool#* }" ] ||
            say "  tools: $package is $here here, ${tool#* } in the build that made the release: a difference below may be the tools', not the file's"
    done
else
    say "  tools: a launcher.exe alone does not say which tools built it: this machine's are assumed"
fi

# That commit's own tree, in a clone that shares this checkout's objects, and its own release.
source="$packaging_work/source"
logged "cloning the commit" git clone --quiet --no-checkout --shared "$packaging_checkout" "$source"
logged "checking out the commit" git -C "$source" -c advice.detachedHead=false checkout --quiet "$commit"
[ -x "$source/scripts/release.sh" ] || cannot_check "commit $commit has no scripts/release.sh"
# rebuild <dist> [VARIABLE=value...]: that release, with the recorded values; its output goes to
# <dist>.log.
rebuild() {
    local dist=$1
    shift
    local settings=(LAUNCHER_DIST_DIR="$dist")
    [ "$kind" != zip ] || settings+=(SOURCE_DATE_EPOCH="${recorded[Source-Date-Epoch]}")
    run_step "$dist.log" env -u LAUNCHER_SIGN_PKCS12 -u LAUNCHER_SIGN_PASSWORD_FILE \
        -u LAUNCHER_SIGN_TIMESTAMP_URL -u LAUNCHER_SIGN_PKCS11_MODULE -u LAUNCHER_SIGN_KEY -u LAUNCHER_SIGN_CERTS \
        -u LAUNCHER_SIGN_PIN_FILE -u LAUNCHER_SIGNED_EXE -u LAUNCHER_SIGN_CA_FILE "${settings[@]}" "$@" \
        "$source/scripts/release.sh" "-DLAUNCHER_EXECUTION_LEVEL=$level" "-DLAUNCHER_URL=$url"
}
rebuild "$packaging_work/unsigned" ||
    { tail -n 5 "$packaging_work/unsigned.log" | while IFS= read -r line; do complain "  $line"; done
      cannot_check "the release of commit $commit failed"; }
rebuilt_zip=$(find "$packaging_work/unsigned" -name '*.zip' | head -n 1)
mkdir "$packaging_work/rebuilt"
(cd "$packaging_work/rebuilt" && unzip -q "$rebuilt_zip")
rebuilt=$(find "$packaging_work/rebuilt" -mindepth 1 -maxdepth 1 -type d)

read_signature "$exe"
unsigned_exe=$exe
if ((signatures > 0)); then
    unsigned_exe="$packaging_work/signature-removed.exe"
    without_signature "$exe" "$unsigned_exe" ||
        cannot_check "the signature of launcher.exe cannot be removed to compare it"
fi
difference=$(build_difference "$unsigned_exe" "$rebuilt/launcher.exe")
if [ -z "$difference" ]; then
    holds "launcher.exe$( ((signatures == 0)) || echo ", without its signature,") is the build of commit $commit"
else
    differs "launcher.exe is not the build of commit $commit: $difference"
fi

if [ "$kind" = zip ]; then
    if (cd "$release" && sha256sum -c --quiet --strict SHA256SUMS >/dev/null 2>&1); then
        holds "SHA256SUMS holds"
    else
        differs "SHA256SUMS does not hold: $(cd "$release" && sha256sum -c SHA256SUMS 2>/dev/null | grep -v ': OK$' | tr '\n' ' ')"
    fi
    # What the release makes of the exe as it is: given the signed exe, its README.txt reads the
    # signature from it.
    expected_zip=$rebuilt_zip
    if ((signatures > 0)); then
        if rebuild "$packaging_work/signed" LAUNCHER_SIGNED_EXE="$exe"; then
            expected_zip=$(find "$packaging_work/signed" -name '*.zip' | head -n 1)
            rm -rf "$packaging_work/rebuilt"
            mkdir "$packaging_work/rebuilt"
            (cd "$packaging_work/rebuilt" && unzip -q "$expected_zip")
        else
            differs "the release of commit $commit does not take this launcher.exe as its build, signed: $(grep -v -e '^release: not using' -e '^release: removed' -e '^release: failed' "$packaging_work/signed.log" | grep -m1 '^release: ' | sed 's/^release: //')"
        fi
    fi
    for file in LICENSE README.txt BUILDINFO; do
        if cmp -s "$release/$file" "$rebuilt/$file"; then
            holds "$file is what commit $commit writes for it"
        else
            differs "$file is not what commit $commit writes for it: $(diff <(tr -d '\r' <"$rebuilt/$file") <(tr -d '\r' <"$release/$file") | grep '^[<>]' | head -n 2 | tr '\n' ' ')"
        fi
    done
    if cmp -s "$given" "$expected_zip"; then
        holds "the zip is byte for byte what the release of commit $commit makes of them"
    else
        differs "the zip is not byte for byte what the release of commit $commit makes of them"
    fi
fi

say "  signature: $(signature_of "$exe")"
if ((differences == 0)); then
    say "verified: $given is what commit $commit builds"
    exit 0
fi
say "NOT verified: $differences of the checks above differ from what commit $commit builds"
exit 1
