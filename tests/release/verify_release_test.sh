#!/bin/bash
# scripts/verify-release.sh, run as anyone would on a release they were handed: a fresh unsigned
# zip and a signed one hold; each tampered zip of a table is found out in its own words, with
# status 1; a zip of another commit holds against that commit (one from before releases said what
# they are made of too), and where this checkout lacks the commit the check says to fetch it
# (status 2); what is no release cannot be checked (status 2).
# And a launcher.exe alone, taken out of its zip and signed again by another certificate, holds;
# the same with one byte changed does not.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/release/throwaway_pki.sh
source tests/release/release_cases.sh
begin_test
url=https://example.org/setup-launcher

# The checkout as a commit of its own, in a clone: verify-release rebuilds commits, not working
# trees, and this test may run on uncommitted changes.
source="$work/source"
copy_checkout "$source"
git -C "$source" add -A
git -C "$source" -c user.name=test -c user.email=test@example.org commit -q --allow-empty -m "the commit under test"
commit=$(git -C "$source" rev-parse HEAD)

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
# verify <case> <status> <what its output must say> <file> [checkout [VARIABLE=value...]]:
# verify-release of that checkout (the clone by default) on the file must end with the status,
# say that, and leave nothing in the temporary folder.
verify_tmp="$work/verify-tmp"
mkdir "$verify_tmp"
verify() {
    local case=$1 expected=$2 words=$3 file=$4 from=${5:-$source} status=0 started=$SECONDS
    shift $(($# < 5 ? $# : 5))
    env TMPDIR="$verify_tmp" "$@" "$from/scripts/verify-release.sh" "$file" >"$work/verify.log" 2>&1 || status=$?
    [ -z "$(ls -A "$verify_tmp")" ] || fail "$case: verify-release left in the temporary folder: $(ls -A "$verify_tmp")"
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

release_of "$work/dated" SOURCE_DATE_EPOCH=1700000000
verify "SOURCE_DATE_EPOCH given to the release" 0 "holds: the zip is byte for byte" "$work/dated/$name.zip"
verify "the checker's own signing settings set" 0 "verified: " "$work/unsigned/$name.zip" "$source" \
    LAUNCHER_SIGN_PKCS12="$work/missing.p12" LAUNCHER_SIGN_TIMESTAMP_URL=http://127.0.0.1:1 SOURCE_DATE_EPOCH=1600000000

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
sums_again() {  # SHA256SUMS made again for the files it names, as a careful tamperer would
    local names
    mapfile -t names < <(cut -c67- SHA256SUMS)
    sha256sum "${names[@]}" >SHA256SUMS.new
    mv SHA256SUMS.new SHA256SUMS
}
verify "one byte of launcher.exe changed, signed again" 1 "DIFFERS: launcher.exe is not the build of commit $commit: .* first differ at offset 1200, in \.text" \
    "$(tampered byte "$unsigned_zip" 'one_byte launcher.exe; sign_again launcher.exe; sums_again')"
verify "bytes appended after its signature" 1 "DIFFERS: launcher.exe holds 8 bytes after its certificate table, which no signature covers" \
    "$(tampered appended "$work/signed/$name.zip" 'printf appended >>launcher.exe; sums_again')"
grep -q "^NOT verified: .*8 bytes follow its certificate table" "$work/verify.log" ||
    fail "bytes appended after its signature: the verdict does not say that its signature does not hold: $(tail -n 3 "$work/verify.log")"
unreadable_signature() {  # unreadable_signature <exe>: its signature's content type made "data", which signs nothing
    /usr/bin/python3 -I -c 'import sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
where = data.index(bytes.fromhex("06092a864886f70d010702"))  # signedData: the first, the signature itself
data[where + 10] = 1
open(path, "wb").write(data)' "$1"
}
verify "a signature that cannot be read" 1 "DIFFERS: the signature of launcher.exe cannot be read: its signature cannot be read" \
    "$(tampered unreadable "$work/signed/$name.zip" 'unreadable_signature launcher.exe; sums_again')"
verify "README.txt edited" 1 "DIFFERS: README.txt is not what commit $commit writes for it" \
    "$(tampered readme "$unsigned_zip" 'printf "Call 555-0100 for help.\r\n" >>README.txt')"
grep -q "DIFFERS: SHA256SUMS does not hold" "$work/verify.log" || fail "README.txt edited: SHA256SUMS is said to hold"
verify "README.txt edited, SHA256SUMS to match" 1 "DIFFERS: README.txt is not what commit $commit writes for it" \
    "$(tampered sums "$unsigned_zip" 'printf "Call 555-0100.\r\n" >>README.txt; sums_again')"
grep -q "holds: SHA256SUMS holds" "$work/verify.log" || fail "SHA256SUMS to match: they are not said to hold"
verify "a file added" 1 "DIFFERS: the zip holds more than a release: $name/helper.dll" \
    "$(tampered added "$unsigned_zip" 'echo "not the release" >helper.dll')"
verify "BUILDINFO naming another level" 1 "DIFFERS: launcher.exe is not the build of commit $commit" \
    "$(tampered level "$unsigned_zip" 'sed -i "s/^Execution-Level: .*/Execution-Level: asInvoker/" BUILDINFO')"

verify "README.txt with LF line ends" 1 "DIFFERS: README.txt is not what commit $commit writes for it:" \
    "$(tampered lf "$unsigned_zip" 'sed -i "s/\r\$//" README.txt; sums_again')"
grep -q -- "the same text but for its line ends: \([0-9]*\) of its \1 lines end in CR LF in what commit .* writes, 0 in the zip's" "$work/verify.log" ||
    fail "README.txt with LF line ends: the check does not say that the line ends differ: $(cat "$work/verify.log")"
verify "README.txt with a NUL byte" 1 "DIFFERS: README.txt is not what commit $commit writes for it:" \
    "$(tampered nul "$unsigned_zip" 'printf "x\0y\r\n" >>README.txt')"
grep -qF -- "+x\x00y\r" "$work/verify.log" && ! grep -q "binary file matches" "$work/verify.log" ||
    fail "README.txt with a NUL byte: $(cat "$work/verify.log")"
verify "a tool of another version" 1 "tools: cmake is .* here, 0.0-1 in the build that made the release" \
    "$(tampered tool "$unsigned_zip" 'sed -i "s/^Tool: cmake .*/Tool: cmake 0.0-1/" BUILDINFO')"
verify "BUILDINFO edited, SHA256SUMS to match" 1 "DIFFERS: BUILDINFO is not what commit $commit writes for it" \
    "$(tampered buildinfo "$unsigned_zip" 'sed -i "s/^Tool: zlib1g .*/Tool: zlib1g 0.0-1/" BUILDINFO; sums_again')"
grep -q "holds: SHA256SUMS holds" "$work/verify.log" || fail "BUILDINFO edited, SHA256SUMS to match: they are not said to hold"
verify "the same files zipped again" 1 "DIFFERS: the zip is not byte for byte what the release of commit $commit makes of them" \
    "$(tampered rezipped "$unsigned_zip" 'true')"
grep -q "^      $name/" "$work/verify.log" || grep -q "its entries are the same" "$work/verify.log" ||
    fail "the same files zipped again: the check does not say how the zips differ: $(cat "$work/verify.log")"
verify "a release of uncommitted changes" 2 "it was built from commit $commit with changes that were not committed: no commit holds its sources" \
    "$(tampered changes "$unsigned_zip" 'sed -i "s/^Source-Commit: .*/&+changes/" BUILDINFO')"
verify "the SBOM edited, SHA256SUMS to match" 1 "DIFFERS: launcher.spdx.json is not what commit $commit writes for it" \
    "$(tampered sbom "$unsigned_zip" 'sed -i "s/\"licenseConcluded\": \"ZPL-2.1\"/\"licenseConcluded\": \"MIT\"/" launcher.spdx.json; sums_again')"
grep -q "DIFFERS: provenance.intoto.json: its SHA-256 of launcher.spdx.json is not the file's" "$work/verify.log" ||
    fail "the SBOM edited: the provenance's subject is not found to differ"
verify "a notice dropped, SHA256SUMS to match" 1 "DIFFERS: NOTICES.txt is not what commit $commit writes for it" \
    "$(tampered notice "$unsigned_zip" 'sed -i "/^License: ZPL-2.1/,/^\r\$/d" NOTICES.txt; sums_again')"
grep -q "^      -License: ZPL-2.1 (ZPL-2.1)" "$work/verify.log" || fail "a notice dropped: the difference does not show it"
verify "the provenance's subject another file" 1 "DIFFERS: provenance.intoto.json: it does not state launcher.exe; setup.exe is no file of the zip" \
    "$(tampered subject "$unsigned_zip" 'sed -i "s/\"name\": \"launcher.exe\"/\"name\": \"setup.exe\"/" provenance.intoto.json; sums_again')"
grep -q "DIFFERS: provenance.intoto.json is not what commit $commit writes for it" "$work/verify.log" ||
    fail "the provenance's subject another file: the statement is not found to differ from the commit's"
verify "the provenance's level another" 1 "DIFFERS: provenance.intoto.json: its externalParameters are not BUILDINFO's" \
    "$(tampered parameters "$unsigned_zip" 'sed -i "s/\"executionLevel\": \"requireAdministrator\"/\"executionLevel\": \"asInvoker\"/" provenance.intoto.json; sums_again')"
verify "the notices, SBOM and provenance removed" 1 "DIFFERS: the zip has no NOTICES.txt, which commit $commit writes" \
    "$(tampered removed "$unsigned_zip" 'rm NOTICES.txt launcher.spdx.json provenance.intoto.json; grep -v -e NOTICES -e spdx -e intoto SHA256SUMS >S; mv S SHA256SUMS')"
verify "BUILDINFO of another format" 2 "its BUILDINFO is of no format this knows" \
    "$(tampered format "$unsigned_zip" 'sed -i "s/^Format: .*/Format: launcher-buildinfo 9/" BUILDINFO')"

echo "what cannot be checked"
# Another commit: the clone has it, this checkout does not.
git -C "$source" -c user.name=test -c user.email=test@example.org commit -q --allow-empty -m "a later commit"
later=$(git -C "$source" rev-parse HEAD)
release_of "$work/later"
verify "a zip of another commit" 0 "verified: .* is what commit $later builds" "$work/later/$name.zip"
# The last commit before releases said what they are made of: its zip is checked as before.
earlier=$(git -C "$source" rev-parse "$(git -C "$source" log --diff-filter=A --format=%H -1 -- release/notices.py)^")
git clone -q --no-checkout "$source" "$work/earlier-source"
git -C "$work/earlier-source" -c advice.detachedHead=false checkout -q "$earlier"
(cd "$packager" && LAUNCHER_DIST_DIR="$work/earlier" "$work/earlier-source/scripts/release.sh" >"$work/earlier.log" 2>&1) ||
    { cat "$work/earlier.log"; fail "the release of the earlier commit $earlier failed"; }
verify "a release from before the notices" 0 "the zip has no NOTICES.txt, launcher.spdx.json or provenance.intoto.json: it is of a release from before they were written" \
    "$work/earlier/$name.zip"
verify "a commit this checkout lacks" 2 "this checkout does not have commit $later: git fetch" "$work/later/$name.zip" "$checkout"
echo "no zip at all" >"$work/not-a-zip.zip"
verify "a file that is no zip" 2 "it is neither a release zip nor a launcher.exe" "$work/not-a-zip.zip"
mkdir -p "$work/tarball"
git -C "$source" archive HEAD | tar -x -C "$work/tarball"
(cd "$work/tarball" && SOURCE_DATE_EPOCH=1700000000 LAUNCHER_DIST_DIR="$work/no-git" scripts/release.sh >"$work/no-git.log" 2>&1) ||
    { cat "$work/no-git.log"; fail "the release of sources without git failed"; }
verify "sources that were no git checkout" 2 "no git checkout: there is no commit to rebuild" "$work/no-git/$name.zip"

# A small zip of a release's names whose launcher.exe unpacks to 512 MB, checked with a small
# temporary folder: it is read within a release's bounds, never unpacked whole.
/usr/bin/python3 -I - "$work/large.zip" "$name" <<'PYTHON'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as archive:
    with archive.open(f"{sys.argv[2]}/launcher.exe", "w", force_zip64=True) as exe:
        for _ in range(512):
            exe.write(bytes(1 << 20))
    for name in ("LICENSE", "README.txt", "SHA256SUMS", "BUILDINFO"):
        archive.writestr(f"{sys.argv[2]}/{name}", "small")
PYTHON
if mkdir "$work/small-tmp" && mount -t tmpfs -o size=8m tmpfs "$work/small-tmp" 2>/dev/null; then
    status=0
    TMPDIR="$work/small-tmp" timeout 120 "$source/scripts/verify-release.sh" "$work/large.zip" >"$work/large.log" 2>&1 || status=$?
    leftover=$(ls -A "$work/small-tmp")
    umount "$work/small-tmp"
    [ "$status" -eq 2 ] && grep -q "cannot check .*: it is no release zip: $name/launcher.exe is 536870912 bytes unpacked, more than a release holds" "$work/large.log" ||
        fail "a zip of a 512 MB entry: status $status: $(cat "$work/large.log")"
    [ -z "$leftover" ] || fail "a zip of a 512 MB entry: left in the temporary folder: $leftover"
    echo "  a zip of a 512 MB entry, an 8 MB temporary folder: status 2, \"$(tail -n 1 "$work/large.log" | cut -c1-100)\""
else
    echo "  a zip of a 512 MB entry: skipped (this user cannot mount a file system)"
fi
# A checkout of another owner, which git refuses: its own words.
foreign="$work/foreign"
cp -a "$source" "$foreign"
chown -R nobody "$foreign"
printf '' >"$work/no-git-config"
verify "a checkout of another owner" 2 "git refuses the checkout .*dubious ownership" "$work/unsigned/$name.zip" "$foreign" \
    GIT_CONFIG_GLOBAL="$work/no-git-config" GIT_CONFIG_NOSYSTEM=1

verify "a temporary folder that is not there" 2 "cannot check .*: cannot use the temporary folder $work/nowhere \(TMPDIR\)" \
    "$work/unsigned/$name.zip" "$source" TMPDIR="$work/nowhere"

echo "genuine releases whose signature has lapsed since"
# Checked three days on (the certificates are valid for two), the clock of every Python moved
# forward, the commit's own release among them: that release now refuses the exe it once took,
# and the bytes are still told to be its build.
faketime_library=$(dpkg -L libfaketime | grep '/libfaketime\.so\.1$')
three_days_on=(LD_PRELOAD="$faketime_library" FAKETIME=+3d FAKETIME_ONLY_CMDS=python3)
# no_differences <case>: no check of the last verify-release says DIFFERS.
no_differences() {
    ! grep -q "DIFFERS" "$work/verify.log" || { cat "$work/verify.log"; fail "$1: a check is said to differ"; }
}
release_of "$work/key-file-unstamped" LAUNCHER_SIGN_PKCS12=signer.p12 LAUNCHER_SIGN_PASSWORD_FILE=password
verify "signed with a key file, not time-stamped, three days on" 1 \
    "NOT verified: .* is what commit $later builds, but the signature of launcher.exe is by a certificate that has expired" \
    "$work/key-file-unstamped/$name.zip" "$source" "${three_days_on[@]}"
no_differences "signed with a key file, not time-stamped, three days on"
grep -q "holds: README.txt is what commit $later writes for it" "$work/verify.log" &&
    grep -q "the release of commit $later refuses this launcher.exe now (" "$work/verify.log" ||
    fail "signed with a key file, not time-stamped, three days on: $(cat "$work/verify.log")"
verify "signed, time-stamped by an authority of no root here, three days on" 1 \
    "NOT verified: .* is what commit $commit builds, but the signature of launcher.exe is by a certificate that has expired" \
    "$work/signed/$name.zip" "$source" "${three_days_on[@]}"
no_differences "signed, time-stamped by an authority of no root here, three days on"
# A file changed and signed again by a certificate that has lapsed since: still found out.
verify "README.txt edited, signed, three days on" 1 "DIFFERS: README.txt is not what commit $later writes for it" \
    "$(tampered lapsed-readme "$work/key-file-unstamped/$name.zip" 'printf "Call 555-0100.\r\n" >>README.txt; sums_again')" \
    "$source" "${three_days_on[@]}"

echo "signed elsewhere by a certificate that has expired since"
mkdir "$work/elsewhere"
unzip -q -j "$work/later/$name.zip" "$name/launcher.exe" -d "$work/elsewhere"  # the clone's HEAD by now
/usr/bin/python3 -I tests/release/signed_elsewhere.py "$work/elsewhere" "$work/elsewhere/launcher.exe" stamped-while-valid stamped-by-its-own-key
roots="$work/elsewhere/roots.pem"
release_of "$work/stamped-then" LAUNCHER_SIGNED_EXE="$work/elsewhere/stamped-while-valid.exe" LAUNCHER_SIGN_CA_FILE="$roots"
verify "time-stamped while valid, the authority's root known" 0 "holds: the signature is valid, judged at its time stamp" \
    "$work/stamped-then/$name.zip" "$source" LAUNCHER_SIGN_CA_FILE="$roots"
# A roots file that reads once, as a shell's <(...) and a FIFO do: read once, its copy used by
# every judgement and the rebuild; a FIFO with no writer refused, not waited on.
verify "the roots file a shell's <(...)" 0 "holds: the signature is valid, judged at its time stamp" \
    "$work/stamped-then/$name.zip" "$source" LAUNCHER_SIGN_CA_FILE=<(cat "$roots")
mkfifo "$work/roots.fifo"
verify "the roots file a FIFO that no one writes" 2 "cannot check .*: the roots file $work/roots.fifo \(LAUNCHER_SIGN_CA_FILE\) holds no PEM certificate" \
    "$work/stamped-then/$name.zip" "$source" LAUNCHER_SIGN_CA_FILE="$work/roots.fifo"
verify "time-stamped while valid, the authority's root unknown" 1 "NOT verified: .* is what commit $later builds, but the signature of launcher.exe is by a certificate that has expired" \
    "$work/stamped-then/$name.zip"
no_differences "time-stamped while valid, the authority's root unknown"
verify "expired, a stamp by its own key" 1 "DOES NOT HOLD: the signature is NOT valid: it is by a certificate that has expired" \
    "$work/elsewhere/stamped-by-its-own-key.exe" "$source" LAUNCHER_SIGN_CA_FILE="$roots"
verify "a roots file that is not there" 2 "cannot check .*: the roots file $work/missing.pem \(LAUNCHER_SIGN_CA_FILE\) is not there" \
    "$work/stamped-then/$name.zip" "$source" LAUNCHER_SIGN_CA_FILE="$work/missing.pem"
verify "a misspelt setting" 2 "cannot check .*: LAUNCHER_SIGN_CA_FIL is no setting of verify-release: did you mean LAUNCHER_SIGN_CA_FILE\?" \
    "$work/stamped-then/$name.zip" "$source" LAUNCHER_SIGN_CA_FIL="$roots"
# Its usage: status 2, "cannot check", not 1, which says NOT verified.
for count in 0 2; do
    arguments=()
    ((count == 0)) || arguments=("$unsigned_zip" "$unsigned_zip")
    status=0
    "$source/scripts/verify-release.sh" "${arguments[@]}" >"$work/usage.log" 2>&1 || status=$?
    [ "$status" -eq 2 ] && grep -q "^usage: scripts/verify-release.sh" "$work/usage.log" ||
        fail "verify-release with $count arguments ended with $status: $(cat "$work/usage.log")"
done
echo "  no argument, or two: the usage, status 2"

echo "a launcher.exe alone"
alone="$work/alone"
mkdir "$alone"
unzip -q -j "$work/signed/$name.zip" "$name/launcher.exe" -d "$alone"
sign_again "$alone/launcher.exe"
verify "signed again by another certificate" 0 "signature: signed by CN=Throw-away packager who signs again, not time-stamped" \
    "$alone/launcher.exe"
grep -q "tools: a launcher.exe alone does not say which tools built it" "$work/verify.log" ||
    fail "a launcher.exe alone: the check does not say it assumes this machine's tools"
osslsigncode sign -pkcs12 "$packager/signer.p12" -readpass "$packager/password" -h sha256 -nest \
    -in "$alone/launcher.exe" -out "$alone/nested.exe" >/dev/null
verify "signed again, with a nested signature" 0 "signature: signed by CN=Throw-away packager who signs again, not time-stamped \(signature 1 of 2\); signed by CN=Throw-away release signer, not time-stamped \(signature 2 of 2\)" \
    "$alone/nested.exe"
# Every signature counts, not the first alone.
certificate tls "/CN=Throw-away TLS server" serverAuth
osslsigncode sign -pkcs12 "$packager/tls.p12" -readpass "$packager/password" -h sha256 -nest \
    -in "$alone/launcher.exe" -out "$alone/nested-tls.exe" >/dev/null
verify "signed again, nested by a certificate not for code signing" 1 \
    "NOT verified: .* is what commit $commit builds, but the signature of launcher.exe is by a certificate that is not for code signing" \
    "$alone/nested-tls.exe"
one_byte "$alone/launcher.exe"
sign_again "$alone/launcher.exe"
verify "one byte changed, signed again" 1 "DIFFERS: launcher.exe is not the build of commit $commit" "$alone/launcher.exe"
