#!/bin/bash
# scripts/verify-release.sh, run as anyone would on a release they were handed: a fresh unsigned
# zip and a signed one hold; each tampered zip of a table is found out in its own words, with
# status 1; a zip of another commit holds against that commit, and where this checkout lacks the
# commit the check says to fetch it (status 2); what is no release cannot be checked (status 2).
# And a launcher.exe alone, taken out of its zip and signed again by another certificate, holds;
# the same with one byte changed does not.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/release/throwaway_pki.sh
source tests/release/release_cases.sh
checkout=$PWD

work=$(mktemp -d)
end() {
    stop_authorities
    rm -rf "$work"
}
trap end EXIT
url=https://example.org/setup-launcher

# The checkout as a commit of its own, in a clone: verify-release rebuilds commits, not working
# trees, and this test may run on uncommitted changes.
source="$work/source"
copy_checkout "$source"
git -C "$source" add -A
git -C "$source" -c user.name=test -c user.email=test@example.org commit -q --allow-empty -m "the commit under test"
commit=$(git -C "$source" rev-parse HEAD)
version=$(sed -n 's/^LAUNCHER_VERSION=//p' build/windows/release-values.txt)
name="launcher-$version-win32"

packager="$work/packager"
mkdir "$packager"
pki_begin "$packager" "$work/pki" "throw-away $RANDOM$RANDOM"
certificate signer "/CN=Throw-away release signer" codeSigning
certificate resigner "/CN=Throw-away packager who signs again" codeSigning
authority_begin
start_authority timestamp_url

# release_of <dist> [VARIABLE=value...] [-- cmake arguments...]: a release of the commit under test.
release_of() {
    local dist=$1
    shift
    split_settings "$@"
    (cd "$packager" && env LAUNCHER_DIST_DIR="$dist" "${case_settings[@]}" "$source/scripts/release.sh" \
        "${case_arguments[@]}" >"$dist.log" 2>&1) || { cat "$dist.log"; fail "the release into $dist failed"; }
}
# verify <case> <status> <what its output must say> <file> [checkout]: verify-release of that
# checkout (the clone by default) on the file must end with the status and say that.
verify() {
    local case=$1 expected=$2 words=$3 file=$4 from=${5:-$source} status=0 started=$SECONDS
    "$from/scripts/verify-release.sh" "$file" >"$work/verify.log" 2>&1 || status=$?
    [ "$status" -eq "$expected" ] || { cat "$work/verify.log"; fail "$case: verify-release ended with $status, not $expected"; }
    grep -qE -- "$words" "$work/verify.log" || { cat "$work/verify.log"; fail "$case: verify-release does not say \"$words\""; }
    local last
    last=$(tail -n 1 "$work/verify.log")
    case $expected in
    0) [[ $last == "verified: "* ]] ;;
    1) [[ $last == "NOT verified: "* ]] ;;
    2) [[ $last == "cannot check "* ]] ;;
    esac || fail "$case: the last line is \"$last\""
    echo "  $case: status $status in $((SECONDS - started)) s, \"$(grep -m1 -E -- "$words" "$work/verify.log" | sed 's/^ *//' | cut -c1-120)\""
}
# tampered <case> <zip> <command>: a copy of the zip's files, changed by the command (run in the
# copy's folder of the release), zipped again as the release zips them.
tampered() {
    local copy="$work/tampered-$1"
    mkdir -p "$copy"
    (cd "$copy" && unzip -q "$2" && cd "$name" && eval "$3")
    (cd "$copy" && find "$name" -type f | LC_ALL=C sort | TZ=UTC zip -X -D -q "$copy.zip" -@)
    echo "$copy.zip"
}

echo "releases that hold"
release_of "$work/unsigned"
verify "unsigned" 0 "holds: the zip is byte for byte what the release of commit $commit makes of them" "$work/unsigned/$name.zip"
release_of "$work/signed" LAUNCHER_SIGN_PKCS12=signer.p12 LAUNCHER_SIGN_PASSWORD_FILE=password \
    LAUNCHER_SIGN_TIMESTAMP_URL="$timestamp_url" -- "-DLAUNCHER_URL=$url"
verify "signed, time-stamped, with a URL" 0 "signature: signed by CN=Throw-away release signer, time-stamped at " "$work/signed/$name.zip"
release_of "$work/as-invoker" -- -DLAUNCHER_EXECUTION_LEVEL=asInvoker
verify "another level" 0 "built from commit $commit \(asInvoker\)" "$work/as-invoker/$name-asInvoker.zip"

echo "tampered releases"
unsigned_zip="$work/unsigned/$name.zip"
sign_again() {  # sign_again <exe>: signed again, in place, by the packager's other certificate
    osslsigncode remove-signature -in "$1" -out "$1.unsigned" >/dev/null 2>&1 || cp "$1" "$1.unsigned"
    osslsigncode sign -pkcs12 "$packager/resigner.p12" -readpass "$packager/password" -h sha256 \
        -in "$1.unsigned" -out "$1.signed" >/dev/null
    mv "$1.signed" "$1"
    rm "$1.unsigned"
}
one_byte() { printf '\xcc' | dd of="$1" bs=1 seek=1200 conv=notrunc 2>/dev/null; }
verify "one byte of launcher.exe changed, signed again" 1 "DIFFERS: launcher.exe is not the build of commit $commit: .* first differ at offset 1200" \
    "$(tampered byte "$unsigned_zip" 'one_byte launcher.exe; sign_again launcher.exe; sha256sum launcher.exe LICENSE README.txt BUILDINFO >SHA256SUMS')"
verify "README.txt edited" 1 "DIFFERS: README.txt is not what commit $commit writes for it" \
    "$(tampered readme "$unsigned_zip" 'printf "Call 555-0100 for help.\r\n" >>README.txt')"
grep -q "DIFFERS: SHA256SUMS does not hold" "$work/verify.log" || fail "README.txt edited: SHA256SUMS is said to hold"
verify "README.txt edited, SHA256SUMS to match" 1 "DIFFERS: README.txt is not what commit $commit writes for it" \
    "$(tampered sums "$unsigned_zip" 'printf "Call 555-0100.\r\n" >>README.txt; sha256sum launcher.exe LICENSE README.txt BUILDINFO >SHA256SUMS')"
grep -q "holds: SHA256SUMS holds" "$work/verify.log" || fail "SHA256SUMS to match: they are not said to hold"
verify "a file added" 1 "DIFFERS: the zip holds more than a release: $name/helper.dll" \
    "$(tampered added "$unsigned_zip" 'echo "not the release" >helper.dll')"
verify "BUILDINFO naming another level" 1 "DIFFERS: launcher.exe is not the build of commit $commit" \
    "$(tampered level "$unsigned_zip" 'sed -i "s/^Execution-Level: .*/Execution-Level: asInvoker/" BUILDINFO')"

echo "what cannot be checked"
# Another commit: the clone has it, this checkout does not.
git -C "$source" -c user.name=test -c user.email=test@example.org commit -q --allow-empty -m "a later commit"
later=$(git -C "$source" rev-parse HEAD)
release_of "$work/later"
verify "a zip of another commit" 0 "verified: .* is what commit $later builds" "$work/later/$name.zip"
verify "a commit this checkout lacks" 2 "this checkout does not have commit $later: git fetch" "$work/later/$name.zip" "$checkout"
echo "no zip at all" >"$work/not-a-zip.zip"
verify "a file that is no zip" 2 "it is neither a release zip nor a launcher.exe" "$work/not-a-zip.zip"
mkdir -p "$work/tarball"
git -C "$source" archive HEAD | tar -x -C "$work/tarball"
(cd "$work/tarball" && SOURCE_DATE_EPOCH=1700000000 LAUNCHER_DIST_DIR="$work/no-git" scripts/release.sh >"$work/no-git.log" 2>&1) ||
    { cat "$work/no-git.log"; fail "the release of sources without git failed"; }
verify "sources that were no git checkout" 2 "no git checkout: there is no commit to rebuild" "$work/no-git/$name.zip"

echo "a launcher.exe alone"
alone="$work/alone"
mkdir "$alone"
unzip -q -j "$work/signed/$name.zip" "$name/launcher.exe" -d "$alone"
sign_again "$alone/launcher.exe"
verify "signed again by another certificate" 0 "signature: signed by CN=Throw-away packager who signs again, not time-stamped" \
    "$alone/launcher.exe"
grep -q "tools: a launcher.exe alone does not say which tools built it" "$work/verify.log" ||
    fail "a launcher.exe alone: the check does not say it assumes this machine's tools"
one_byte "$alone/launcher.exe"
sign_again "$alone/launcher.exe"
verify "one byte changed, signed again" 1 "DIFFERS: launcher.exe is not the build of commit $commit" "$alone/launcher.exe"
