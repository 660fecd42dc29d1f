#!/bin/bash
# The release path, as packagers take it. scripts/release.sh unsigned (twice: the zip must be the
# same bytes), and again as they really run it: piped into head, with its output closed, two at
# once into one dist folder, from a checkout path of every awkward character, under a build
# farm's compiler flags, with each execution level, a URL that looks like shell code, from
# sources vendored into another repository, from a checkout git refuses, from a changed
# checkout, with a build that fails, on a full disk, into a read-only dist folder, and
# interrupted while the time-stamp authority does not answer. Then signed and time-stamped by a
# throw-away certificate and authority (tests/release/throwaway_pki.sh), with relative paths
# from another folder; signed by a signer of a UTF-8 name whose password file has CR LF line
# ends; and a table of bad settings. The signed launcher must verify, signature and time stamp,
# differ from the unsigned one only by its signature, and still pass the build checks and a
# launch case under Wine (through the self-test kit); the kit must be built as the release is.
# Every failure must be told in its own words, within a time limit, without the password,
# leaving no zip of its name, no process and nothing in the temporary folder but a log it names.
# Needs the windows preset's build and its Wine prefix.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/windows/kit/wine_kit.sh
source tests/release/throwaway_pki.sh
source tests/release/release_cases.sh
begin_test
at_end+=(stop_display)
folder="$WINEPREFIX/drive_c/users/Public/signed kit $$"
leftovers+=("$folder")
url=https://example.org/setup-launcher
# Every release's temporary things go here, so that what one leaves behind is seen.
tmp="$work/tmp"
mkdir "$tmp"
export TMPDIR=$tmp
# release <dist folder> [cmake arguments...]: the release script's output goes to <dist>.log.
release() {
    local dist=$1
    shift
    LAUNCHER_DIST_DIR="$dist" in_time "release into $dist" scripts/release.sh "$@" >"$dist.log" 2>&1
}
# released <case> <dist folder> <zip name> [cmake arguments...]: a release that must succeed.
released() {
    local case=$1 dist=$2 zip=$3
    shift 3
    release "$dist" "$@" || { cat "$dist.log"; fail "$case: the release failed"; }
    [ -f "$dist/$zip.zip" ] || fail "$case: the release made $(ls -A "$dist"), not $zip.zip"
}
nothing_left() {
    [ -z "$(ls -A "$tmp")" ] || fail "$1: left in the temporary folder: $(ls -A "$tmp")"
}

echo "unsigned release"
released "unsigned" "$work/unsigned" "$name"
grep -q "unsigned" "$work/unsigned.log" || fail "the unsigned release does not say it is unsigned"
zip="$work/unsigned/$name.zip"
entries=$(unzip -Z1 "$zip" | tr '\n' ' ')
[ "$entries" = "$name/BUILDINFO $name/LICENSE $name/NOTICES.txt $name/README.txt $name/SHA256SUMS $name/launcher.exe $name/launcher.spdx.json $name/provenance.intoto.json " ] ||
    fail "the zip holds: $entries"
unsigned=$(unpack_zip "$zip" "$work/unsigned-unpacked")
(cd "$unsigned" && sha256sum -c --quiet SHA256SUMS) || fail "the checksums do not hold"
[ "$(cut -c67- "$unsigned/SHA256SUMS" | sort | tr '\n' ' ')" = "BUILDINFO LICENSE NOTICES.txt README.txt launcher.exe launcher.spdx.json provenance.intoto.json " ] ||
    fail "SHA256SUMS does not sum every other file: $(cat "$unsigned/SHA256SUMS")"
documents_hold "the unsigned release" "$unsigned"
# The windows preset's launcher.exe, given the commit as the packaging scripts give it.
commit=$(git rev-parse HEAD)
[ -z "$(git status --porcelain --untracked-files=no)" ] || commit+="+changes"
{ cmake --preset windows -B "$work/preset" -DLAUNCHER_TESTS=OFF "-DLAUNCHER_COMMIT=$commit" &&
    cmake --build "$work/preset" --target launcher; } >"$work/preset.log" 2>&1 || { cat "$work/preset.log"; fail "the windows preset does not build"; }
cmp -s "$unsigned/launcher.exe" "$work/preset/launcher.exe" || fail "the released launcher.exe is not the windows preset's"
i686-w64-mingw32-strings -el "$unsigned/launcher.exe" | grep -qxF "$commit" || fail "launcher.exe does not name the commit $commit"
grep -qxF "Source-Commit: $commit" "$unsigned/BUILDINFO" || fail "BUILDINFO does not name the commit $commit: $(cat "$unsigned/BUILDINFO")"
grep -qxF "Source-Date-Epoch: $(git log -1 --format=%ct)" "$unsigned/BUILDINFO" || fail "BUILDINFO does not give the commit's time"
grep -q "^Tool: g++-mingw-w64-i686-posix [0-9]" "$unsigned/BUILDINFO" || fail "BUILDINFO does not give the compiler's version"
grep -q "^Tool: libpython3\.[0-9]*-stdlib [0-9]" "$unsigned/BUILDINFO" && grep -q "^Tool: zlib1g [0-9]" "$unsigned/BUILDINFO" ||
    fail "BUILDINFO does not give the versions of the Python and zlib that make the zip: $(cat "$unsigned/BUILDINFO")"
cmp -s "$unsigned/LICENSE" LICENSE || fail "the released LICENSE is not the project's"
readme=$(readme_of "$zip")
grep -q "Setup Launcher $version" <<<"$readme" || fail "README.txt does not name version $version"
grep -q "built from commit" <<<"$readme" && grep -q "$(git rev-parse HEAD)" <<<"$readme" ||
    fail "README.txt does not name the commit $(git rev-parse HEAD)"
grep -q "requestedExecutionLevel requireAdministrator" <<<"$readme" || fail "README.txt does not say the build asks for elevation"
! grep -q "asInvoker in its manifest" <<<"$readme" || fail "README.txt of a requireAdministrator build speaks of asInvoker"
grep -q "launcher.exe of this release is not signed" <<<"$readme" || fail "README.txt does not say the launcher is unsigned"
lines=$(unzip -p "$zip" "$name/README.txt" | wc -l)
[ "$(unzip -p "$zip" "$name/README.txt" | grep -c $'\r$')" -eq "$lines" ] || fail "README.txt has lines without CR LF"
nothing_left "a release"

sleep 1.1  # another second: nothing of the time may go into the zip
released "again" "$work/again" "$name"
cmp -s "$zip" "$work/again/$name.zip" || fail "two releases of the same commit differ"
echo "  reproducible: $(sha256sum "$zip" | cut -d' ' -f1)"

echo "how packagers run it"
mkdir "$work/help"
echo "an earlier release" >"$work/help/$name.zip"
help=$(LAUNCHER_DIST_DIR="$work/help" scripts/release.sh --help) || fail "--help ended with a failure"
grep -q "^usage: scripts/release.sh" <<<"$help" || fail "--help says: $help"
[ "$(cat "$work/help/$name.zip")" = "an earlier release" ] || fail "--help touched the dist folder"
LAUNCHER_DIST_DIR="$work/help-new" scripts/release.sh -h >/dev/null || fail "-h ended with a failure"
[ ! -e "$work/help-new" ] || fail "-h made the dist folder"
for script in release.sh windows-kit.sh; do
    # The reader has gone before the usage is written.
    { sleep 0.5; LAUNCHER_DIST_DIR="$work/help" "scripts/$script" --help; } | true
    [ "${PIPESTATUS[0]}" -eq 0 ] || fail "$script --help into a pipe whose reader has gone ended with status ${PIPESTATUS[0]}"
done
echo "  --help: usage, status 0, the dist folder untouched, also when its reader has gone"

# Publishing renames a whole zip into place: a reader of the dist folder never finds part of one.
strace -f -qq --seccomp-bpf -e trace=openat,rename,renameat,renameat2 -o "$work/publish.trace" \
    env LAUNCHER_DIST_DIR="$work/published" scripts/release.sh >"$work/published.log" 2>&1 ||
    { cat "$work/published.log"; fail "the release under strace failed"; }
! grep -E "openat\(.*\"$work/published/$name.zip\", [^)]*O_(WRONLY|RDWR)" "$work/publish.trace" ||
    fail "the release wrote into $name.zip in the dist folder instead of renaming a whole one into place"
grep -qE "rename(at2?)?\(.*\"$work/published/$name.zip\"" "$work/publish.trace" ||
    fail "the zip was not renamed into the dist folder: $(grep -F "$work/published" "$work/publish.trace" | tail -n 5)"
cmp -s "$work/published/$name.zip" "$zip" || fail "the release under strace made another zip"
echo "  published by renaming the whole zip into place, never written there"

# A reader that goes away after the first line, or a standard output that is closed, is no
# failure of the release, and the zip stays.
for reader in "head -n 1" "grep -q ."; do
    dist="$work/piped-${reader%% *}"
    LAUNCHER_DIST_DIR="$dist" in_time "a piped release" scripts/release.sh 2>"$dist.log" | $reader >/dev/null
    statuses=("${PIPESTATUS[@]}")
    [ "${statuses[0]}" -eq 0 ] || fail "release | $reader: the release ended with status ${statuses[0]}: $(cat "$dist.log")"
    cmp -s "$dist/$name.zip" "$zip" || fail "release | $reader: the zip is gone or another: $(ls -A "$dist")"
done
LAUNCHER_DIST_DIR="$work/closed" in_time "a release with its output closed" scripts/release.sh >&- 2>"$work/closed.log" ||
    fail "with its standard output closed the release failed: $(cat "$work/closed.log")"
cmp -s "$work/closed/$name.zip" "$zip" || fail "with its standard output closed the release left no zip"
echo "  piped into head -n 1, grep -q and with its output closed: status 0, the zip in place"

for round in 1 2 3; do
    dist="$work/side-by-side-$round"
    release "$dist" & first=$!
    LAUNCHER_DIST_DIR="$dist" in_time "the second of two releases" scripts/release.sh >"$dist.second.log" 2>&1 & second=$!
    wait "$first" || fail "round $round of two releases at once: the first failed: $(cat "$dist.log")"
    wait "$second" || fail "round $round of two releases at once: the second failed: $(cat "$dist.second.log")"
    [ "$(ls -A "$dist")" = "$name.zip" ] || fail "round $round of two releases at once left: $(ls -A "$dist")"
    cmp -s "$dist/$name.zip" "$zip" || fail "round $round of two releases at once: the zip is another"
done
grep -q "waiting for the other run that writes into" "$work"/side-by-side-*.log || fail "no release of two at once waited for the other"
nothing_left "releases side by side"
echo "  two at once into one dist folder, three rounds: both succeed, one waits, the same zip"

awkward="$work/paths/a b,c;d\$e'f\"g&h!i%j#k(l)é日本"
copy_checkout "$awkward/launcher"
(cd "$awkward/launcher" && LAUNCHER_DIST_DIR="$work/awkward" in_time "a release from an awkward path" scripts/release.sh) \
    >"$work/awkward.log" 2>&1 || { cat "$work/awkward.log"; fail "the release from $awkward failed"; }
cmp -s "$work/awkward/$name.zip" "$zip" || fail "the release from $awkward is another zip"
echo "  from a checkout in $awkward: the same zip"
# A checkout without run bits, as a zip download is: bash scripts/release.sh still releases (and
# says that the files differ from the commit: their modes do).
no_run_bits="$work/no-run-bits/launcher"
copy_checkout "$no_run_bits"
find "$no_run_bits" -path "$no_run_bits/.git" -prune -o -type f -perm /111 -exec chmod a-x {} +
(cd "$no_run_bits" && LAUNCHER_DIST_DIR="$work/no-run-bits-dist" in_time "a release without run bits" bash scripts/release.sh) \
    >"$work/no-run-bits.log" 2>&1 || { cat "$work/no-run-bits.log"; fail "bash scripts/release.sh without run bits failed"; }
unzip -p "$work/no-run-bits-dist/$name.zip" "$name/BUILDINFO" | grep -qx "Source-Commit: $(git rev-parse HEAD)+changes" ||
    fail "the release from a checkout without run bits: $(unzip -p "$work/no-run-bits-dist/$name.zip" "$name/BUILDINFO" | head -n 3)"
echo "  bash scripts/release.sh in a checkout without run bits: released, of the commit with changes (the modes)"

farm=(CFLAGS="-g -O2 -fstack-protector-strong -Wformat -Werror=format-security"
      CXXFLAGS="-g -O2 -fstack-protector-strong -Wformat -Werror=format-security"
      CPPFLAGS="-Wdate-time -D_FORTIFY_SOURCE=2" LDFLAGS="-Wl,-z,relro")
in_time "a release under a build farm's flags" env "${farm[@]}" LAUNCHER_DIST_DIR="$work/farm" scripts/release.sh \
    >"$work/farm.log" 2>&1 || { cat "$work/farm.log"; fail "the release under a build farm's flags failed"; }
cmp -s "$work/farm/$name.zip" "$zip" || fail "under a build farm's flags the release is another zip"
grep -q "^release: not using .*CFLAGS .*CPPFLAGS .*CXXFLAGS .*LDFLAGS .*from the environment" "$work/farm.log" ||
    fail "the release does not say that it left out the environment's flags: $(cat "$work/farm.log")"
echo "  under a build farm's CFLAGS, CXXFLAGS, CPPFLAGS and LDFLAGS: the same zip, and it says so"

echo "execution levels"
released "asInvoker" "$work/as-invoker" "$name-asInvoker" -DLAUNCHER_EXECUTION_LEVEL=asInvoker
as_invoker="$work/as-invoker/$name-asInvoker.zip"
unzip -p "$as_invoker" "$name-asInvoker/launcher.exe" | grep -aq 'requestedExecutionLevel level="asInvoker"' ||
    fail "the manifest of the asInvoker launcher.exe does not ask for asInvoker"
readme=$(readme_of "$as_invoker")
grep -q "requestedExecutionLevel$" <<<"$readme" && grep -q "^asInvoker in its manifest" <<<"$readme" ||
    fail "README.txt of the asInvoker release does not say asInvoker"
! grep -q "This build asks for elevation" <<<"$readme" || fail "README.txt of the asInvoker release says it asks for elevation"
echo "  $(basename "$as_invoker"): its manifest and README.txt say asInvoker"
released "highestAvailable" "$work/highest" "$name-highestAvailable" -D LAUNCHER_EXECUTION_LEVEL=highestAvailable
readme=$(readme_of "$work/highest/$name-highestAvailable.zip")
grep -q "This build asks for the highest rights the user has" <<<"$readme" ||
    fail "README.txt of the highestAvailable release has no elevation paragraph of its own"
echo "  $name-highestAvailable.zip: README.txt says what highestAvailable does"

echo "values as data"
odd_url="https://example.com/'\$(touch $work/ran)'\"\\x"
released "a URL like shell code" "$work/odd-url" "$name" "-DLAUNCHER_URL=$odd_url"
[ ! -e "$work/ran" ] || fail "the release ran the command in the URL"
utf16() { printf '%s' "$1" | iconv -t UTF-16LE | od -An -tx1 -v | tr -d ' \n'; }
unzip -p "$work/odd-url/$name.zip" "$name/launcher.exe" | od -An -tx1 -v | tr -d ' \n' | grep -q "$(utf16 "$odd_url")" ||
    fail "the version resource does not hold the URL $odd_url as it was given"
echo "  a URL with ', \$(...), \" and \\: nothing run, the version resource holds it as it is"

echo "where the sources come from"
outer="$work/vendoring/packager's repository"
mkdir -p "$outer/third_party"
git -C "$outer" init -q
copy_checkout "$outer/third_party/launcher"
rm -rf "$outer/third_party/launcher/.git"
git -C "$outer" add -A
git -C "$outer" -c user.name=Packager -c user.email=packager@example.com commit -qm "Vendor the launcher"
status=0
(cd "$outer/third_party/launcher" && LAUNCHER_DIST_DIR="$work/vendored" in_time "a vendored release" scripts/release.sh) \
    >"$work/vendored.log" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "vendored sources without SOURCE_DATE_EPOCH were released"
grep -q "not a git checkout: set SOURCE_DATE_EPOCH" "$work/vendored.log" || fail "vendored sources: $(cat "$work/vendored.log")"
(cd "$outer/third_party/launcher" && SOURCE_DATE_EPOCH=1700000000 LAUNCHER_DIST_DIR="$work/vendored" \
    in_time "a vendored release" scripts/release.sh) >"$work/vendored.log" 2>&1 ||
    { cat "$work/vendored.log"; fail "vendored sources with SOURCE_DATE_EPOCH failed"; }
readme=$(readme_of "$work/vendored/$name.zip")
grep -q "^unknown (not built from a git checkout)" <<<"$readme" || fail "README.txt of vendored sources names a commit: $readme"
[ "$(unzip -Z -T "$work/vendored/$name.zip" | awk '/launcher.exe$/ { print $7 }')" = 20231114.221320 ] ||
    fail "the vendored release's files do not carry SOURCE_DATE_EPOCH: $(unzip -Z -T "$work/vendored/$name.zip")"
echo "  vendored into another repository: no commit named, the files carry SOURCE_DATE_EPOCH"

foreign="$work/foreign/launcher"
copy_checkout "$foreign"
chown -R nobody "$foreign"
printf '' >"$work/no-git-config"
status=0
(cd "$foreign" && GIT_CONFIG_GLOBAL="$work/no-git-config" GIT_CONFIG_NOSYSTEM=1 LAUNCHER_DIST_DIR="$work/foreign-dist" \
    in_time "a release from another owner's checkout" scripts/release.sh) >"$work/foreign.log" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "a checkout that git refuses was released"
grep -q "git: .*dubious ownership" "$work/foreign.log" && grep -q "^release: git refuses the checkout" "$work/foreign.log" ||
    fail "a checkout of another owner: $(cat "$work/foreign.log")"
echo "  another owner's checkout: git's own words, then the release's"

changed="$work/changed/launcher"
copy_checkout "$changed"
echo "A change." >>"$changed/README.md"
(cd "$changed" && LAUNCHER_DIST_DIR="$work/changed-dist" in_time "a release of a changed checkout" scripts/release.sh) \
    >"$work/changed.log" 2>&1 || { cat "$work/changed.log"; fail "the release of a changed checkout failed"; }
grep -q "$(git rev-parse HEAD), with changes that were not committed" <<<"$(readme_of "$work/changed-dist/$name.zip")" ||
    fail "README.txt of a changed checkout does not say so"
# Changes that git is told to overlook are changes all the same.
for flag in --assume-unchanged --skip-worktree; do
    hidden="$work/hidden$flag/launcher"
    copy_checkout "$hidden"
    echo "// A change." >>"$hidden/launcher/paths.cpp"
    git -C "$hidden" update-index "$flag" launcher/paths.cpp
    [ -z "$(git -C "$hidden" status --porcelain --untracked-files=no -- launcher/paths.cpp)" ] || fail "git still sees the change under $flag"
    (cd "$hidden" && LAUNCHER_DIST_DIR="$work/hidden$flag-dist" in_time "a release of a change hidden by $flag" scripts/release.sh) \
        >"$work/hidden.log" 2>&1 || { cat "$work/hidden.log"; fail "the release of a change hidden by $flag failed"; }
    grep -q "with changes that were not committed" <<<"$(readme_of "$work/hidden$flag-dist/$name.zip")" ||
        fail "README.txt of a change hidden by git update-index $flag names the clean commit"
    unzip -p "$work/hidden$flag-dist/$name.zip" "$name/BUILDINFO" | grep -q "^Source-Commit: [0-9a-f]*+changes$" ||
        fail "BUILDINFO of a change hidden by git update-index $flag names the clean commit"
done
echo "  changes hidden by git update-index --assume-unchanged or --skip-worktree: told all the same"
sed -i 's/level="@LAUNCHER_EXECUTION_LEVEL@"/level="asInvoker"/' "$changed/launcher/launcher.manifest.in"
status=0
(cd "$changed" && LAUNCHER_DIST_DIR="$work/changed-dist" in_time "a release whose manifest says another level" \
    scripts/release.sh) >"$work/changed.log" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "a launcher.exe whose manifest asks for another level than the configured one was released"
grep -q "the manifest of launcher.exe asks for \"asInvoker\", not for the configured requireAdministrator" "$work/changed.log" ||
    fail "a manifest of another level: $(cat "$work/changed.log")"
echo "  a changed checkout: README.txt says so; a manifest of another level: refused"

echo "failures that say why"
broken="$work/broken/launcher"
copy_checkout "$broken"
echo "this is no C++" >>"$broken/launcher/paths.cpp"
status=0
(cd "$broken" && LAUNCHER_DIST_DIR="$work/broken-dist" in_time "a release that does not build" scripts/release.sh) \
    >"$work/broken.log" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "sources that do not build were released"
grep -q "^release:   .*paths.cpp.*error:" "$work/broken.log" || fail "a build that fails does not show the compiler's error: $(cat "$work/broken.log")"
log=$(kept_log "$work/broken.log")
[ -f "$log" ] && grep -q "this is no C++" "$log" || fail "the whole log is not at \"$log\""
[ "$(tail -n 1 "$work/broken.log")" = "release: failed: no zip was made" ] || fail "a failed build's last words: $(tail -n 1 "$work/broken.log")"
rm -f "$log"
echo "  a build that fails: the compiler's error, where the whole log is, the headline"

# A small file system of its own for the work folder, and a read-only one for the dist folder.
if mkdir "$work/full" && mount -t tmpfs -o size=512k tmpfs "$work/full" 2>/dev/null; then
    mounts+=("$work/full")
    status=0
    TMPDIR="$work/full" release "$work/full-dist" || status=$?
    [ "$status" -ne 0 ] || fail "a release on a full disk succeeded"
    grep -q "No space left on device" "$work/full-dist.log" || fail "on a full disk the release says: $(cat "$work/full-dist.log")"
    [ -z "$(ls -A "$work/full-dist")" ] || fail "on a full disk the release left in dist: $(ls -A "$work/full-dist")"
    echo "  a full disk: $(grep -m1 'No space left on device' "$work/full-dist.log")"

    # A temporary folder with no room at all: each command names it as the fault, whichever of
    # its steps found no room (git's, openssl's or its own writes), and leaves nothing there.
    mkdir "$work/no-room"
    mount -t tmpfs -o size=256k tmpfs "$work/no-room"
    mounts=("$work/no-room" "${mounts[@]}")
    dd if=/dev/zero of="$work/no-room/filler" bs=64k 2>/dev/null || true
    no_room="the temporary folder $work/no-room (TMPDIR) cannot be written (No space left on device): make room there, or set TMPDIR to another folder"
    # no_room_said <status> <its line> <its last line> <command>...: the command, so refused.
    no_room_said() {
        local expected=$1 line=$2 last=$3 status=0
        shift 3
        TMPDIR="$work/no-room" LAUNCHER_DIST_DIR="$work/no-room-dist" "$@" >"$work/no-room.log" 2>&1 || status=$?
        [ "$status" -eq "$expected" ] && grep -qxF -- "$line" "$work/no-room.log" && [ "$(tail -n 1 "$work/no-room.log")" = "$last" ] ||
            fail "$1 with no room in TMPDIR: status $status, $(cat "$work/no-room.log")"
        [ "$(ls -A "$work/no-room")" = filler ] || fail "$1 with no room in TMPDIR left there: $(ls -A "$work/no-room")"
    }
    no_room_said 1 "release: $no_room" "release: failed: no zip was made" scripts/release.sh
    no_room_said 1 "self-test-kit: $no_room" "self-test-kit: failed: no zip was made" scripts/windows-kit.sh
    no_room_said 2 "verify-release: cannot check: $no_room" "cannot check $zip: $no_room" scripts/verify-release.sh "$zip"
    echo "  no room in the temporary folder: $no_room"

    mkdir "$work/read-only"
    echo "an earlier release" >"$work/read-only/$name.zip"
    mount --bind -o ro "$work/read-only" "$work/read-only"
    mounts=("$work/read-only" "${mounts[@]}")
    status=0
    release "$work/read-only" || status=$?
    [ "$status" -ne 0 ] || fail "a release into a read-only dist folder succeeded"
    grep -q "^release: cannot write into the dist folder $work/read-only (.*): the $name.zip there is an earlier one, not this run's" \
        "$work/read-only.log" || fail "into a read-only dist folder the release says: $(cat "$work/read-only.log")"
    nothing_left "a release into a read-only dist folder"
    echo "  a read-only dist folder: $(head -n 1 "$work/read-only.log")"
else
    echo "  a full disk and a read-only dist folder: skipped (this user cannot mount a file system)"
fi

# A copyright file that cannot be read, in a mount namespace of the release's own: no zip
# without the notices of what it holds.
notice=/usr/share/doc/mingw-w64-i686-dev/copyright
printf 'Format: \377\n' >"$work/garbled-copyright"
if unshare -m mount --bind "$work/garbled-copyright" "$notice" 2>/dev/null; then
    status=0
    LAUNCHER_DIST_DIR="$work/unreadable-notice" unshare -m sh -c 'mount --bind "$1" "$2" && shift 2 && exec "$@"' sh \
        "$work/garbled-copyright" "$notice" scripts/release.sh >"$work/unreadable-notice.log" 2>&1 || status=$?
    [ "$status" -eq 1 ] || fail "a release whose part's copyright file cannot be read ended with $status: $(cat "$work/unreadable-notice.log")"
    grep -qxF "release: cannot read $notice, the copyright file of mingw-w64-i686-dev, whose files went into launcher.exe: it is not UTF-8" \
        "$work/unreadable-notice.log" || fail "with a copyright file that cannot be read the release says: $(cat "$work/unreadable-notice.log")"
    [ -z "$(ls -A "$work/unreadable-notice")" ] || fail "with a copyright file that cannot be read the release left: $(ls -A "$work/unreadable-notice")"
    echo "  a part's copyright file that cannot be read: no zip, the file and its package named"
else
    echo "  a part's copyright file that cannot be read: skipped (this user cannot make a mount namespace)"
fi

echo "signing"
packager="$work/packager"
mkdir "$packager"
password="throw-away $RANDOM$RANDOM"
pki_begin "$packager" "$work/pki" "$password"
certificate signer "/CN=Throw-away launcher test signer" codeSigning
certificate web-server "/CN=Throw-away web server" serverAuth
certificate ed25519-signer "/CN=Throw-away Ed25519 signer" codeSigning ed25519
authority_begin
start_authority timestamp_url

echo "signed and time-stamped release, with the packager's relative paths"
(cd "$packager" && LAUNCHER_SIGN_PKCS12=signer.p12 LAUNCHER_SIGN_PASSWORD_FILE=password \
    LAUNCHER_SIGN_TIMESTAMP_URL="$timestamp_url" LAUNCHER_DIST_DIR=dist \
    in_time "the signed release" "$checkout/scripts/release.sh" "-DLAUNCHER_URL=$url" >"$work/signed.log" 2>&1) ||
    { cat "$work/signed.log"; fail "the signed release failed"; }
! grep -qF "$password" "$work/signed.log" || fail "the password shows in the release's output"
grep -q "signed by CN=Throw-away launcher test signer, time-stamped by $timestamp_url at " "$work/signed.log" ||
    fail "the release does not say who signed and which authority time-stamped: $(cat "$work/signed.log")"
signed_zip="$packager/dist/$name.zip"
signed=$(unpack_zip "$signed_zip" "$work/signed-unpacked")
(cd "$signed" && sha256sum -c --quiet SHA256SUMS) || fail "the checksums of the signed release do not hold"
documents_hold "the signed release" "$signed"
grep -q "is signed by CN=Throw-away launcher test signer, time-stamped at " <<<"$(readme_of "$signed_zip")" ||
    fail "README.txt does not say who signed it and who time-stamped it"
osslsigncode verify -CAfile "$packager/signer.pem" -TSA-CAfile "$packager/timestamp-root.pem" -in "$signed/launcher.exe" \
    >"$work/verify.log" 2>&1 || { cat "$work/verify.log"; fail "the signature does not verify"; }
# osslsigncode ends with 0 whatever the time stamp's own verification gave: its lines tell.
grep -q "^Signature verification: ok" "$work/verify.log" || fail "the signature does not verify: $(cat "$work/verify.log")"
grep -q "^Timestamp Server Signature verification: ok" "$work/verify.log" ||
    fail "the time stamp does not verify: $(cat "$work/verify.log")"
[ "$(authority_requests timestamp_url)" -eq 1 ] || fail "the authority was asked $(authority_requests timestamp_url) times"
# The description (product name and URL) as osslsigncode stores it, in ASCII or UTF-16, in the
# signature's SpcSpOpusInfo: looked for in the signature's bytes, whatever osslsigncode's version.
osslsigncode extract-signature -in "$signed/launcher.exe" -out "$work/signature.der" >/dev/null
hex() { od -An -tx1 -v | tr -d ' \n'; }
signature=$(hex <"$work/signature.der")
carries() { [[ $signature == *$(printf '%s' "$1" | hex)* || $signature == *$(printf '%s' "$1" | iconv -t UTF-16BE | hex)* ]]; }
[[ $signature == *2b06010401823702010c* ]] || fail "the signature has no description (SpcSpOpusInfo, 1.3.6.1.4.1.311.2.1.12)"
carries "Setup Launcher" || fail "the signature's description does not name the product"
carries "$url" || fail "the signature's description does not carry the URL"
released "unsigned with a URL" "$work/unsigned-with-url" "$name" "-DLAUNCHER_URL=$url"
osslsigncode remove-signature -in "$signed/launcher.exe" -out "$work/signature-removed.exe" >/dev/null
unpacked_with_url=$(unpack_zip "$work/unsigned-with-url/$name.zip" "$work/unsigned-with-url-unpacked")
cmp -s "$work/signature-removed.exe" "$unpacked_with_url/launcher.exe" ||
    fail "without its signature the signed launcher.exe is not the reproducible build"
echo "  signature and time stamp verified, and nothing but the signature added"

echo "an authority whose stamp is over another digest"
start_authority other_digest_url --other-digest
(cd "$packager" && LAUNCHER_SIGN_PKCS12=signer.p12 LAUNCHER_SIGN_PASSWORD_FILE=password \
    LAUNCHER_SIGN_TIMESTAMP_URL="$other_digest_url" LAUNCHER_DIST_DIR=other-digest \
    in_time "the release stamped over another digest" "$checkout/scripts/release.sh" >"$work/other-digest.log" 2>&1) ||
    { cat "$work/other-digest.log"; fail "a stamp that does not hold failed a signer valid now"; }
grep -q "^release: warning: the time stamp that $other_digest_url gave does not hold (its imprint is not the digest of this signature): launcher.exe is signed without one" \
    "$work/other-digest.log" || fail "a stamp that does not hold is not said to be dropped: $(cat "$work/other-digest.log")"
[[ $(tail -n 1 "$work/other-digest.log") == "  launcher.exe is signed by CN=Throw-away launcher test signer, not time-stamped (valid now ("* ]] ||
    fail "a stamp that does not hold: the last line is $(tail -n 1 "$work/other-digest.log")"
grep -q "is signed by CN=Throw-away launcher test signer, not time-stamped\.$" <<<"$(readme_of "$packager/other-digest/$name.zip")" ||
    fail "a stamp that does not hold: README.txt says: $(grep -i signed <<<"$(readme_of "$packager/other-digest/$name.zip")")"
other_digest=$(unpack_zip "$packager/other-digest/$name.zip" "$work/other-digest-unpacked")
osslsigncode verify -CAfile "$packager/signer.pem" -in "$other_digest/launcher.exe" >"$work/verify.log" 2>&1 || true
grep -q "^Signature verification: ok" "$work/verify.log" && grep -q "^Timestamp is not available" "$work/verify.log" ||
    fail "a stamp that does not hold: the exe is not signed without one: $(cat "$work/verify.log")"
echo "  signed without the stamp, a warning says so, README.txt says not time-stamped, osslsigncode agrees"

echo "a signer of a UTF-8 name with commas, & and \\, a password file with CR LF line ends"
certificate unicode '/O=Müller, Söhne/CN=株式会社 テスト, Zoë & Co \\ 1' codeSigning
printf '%s\r\n' "$password" >"$packager/password-crlf"
(cd "$packager" && LAUNCHER_SIGN_PKCS12=unicode.p12 LAUNCHER_SIGN_PASSWORD_FILE=password-crlf LAUNCHER_DIST_DIR=unicode \
    in_time "the release signed by a UTF-8 name" "$checkout/scripts/release.sh" >"$work/unicode.log" 2>&1) ||
    { cat "$work/unicode.log"; fail "signing with a CR LF password file failed"; }
readable='CN="株式会社 テスト, Zoë & Co \\ 1", O="Müller, Söhne"'
grep -qF "launcher.exe is signed by $readable" "$work/unicode.log" || fail "the signer is reported as: $(cat "$work/unicode.log")"
grep -qF "is signed by $readable" <<<"$(readme_of "$packager/unicode/$name.zip")" || fail "README.txt names the signer otherwise"
unicode=$(unpack_zip "$packager/unicode/$name.zip" "$work/unicode-unpacked")
osslsigncode verify -CAfile "$packager/unicode.pem" -in "$unicode/launcher.exe" 2>&1 | grep -q "^Signature verification: ok" ||
    fail "the signature made with a CR LF password file does not verify"
echo "  signed by $readable"

LAUNCHER_KIT_LAUNCHER="$signed/launcher.exe" LAUNCHER_DIST_DIR="$work/kit" in_time "the signed kit" scripts/windows-kit.sh >/dev/null
kit=$(unpack_zip "$work"/kit/launcher-*-selftest.zip "$folder")
cmp -s "$kit/launcher.exe" "$signed/launcher.exe" || fail "the kit made with LAUNCHER_KIT_LAUNCHER does not hold that launcher.exe"
run_kit "$kit" '--gtest_filter=ShippedExecutable.*:Launch.StartsTheQuotedSetupOfItsFolderAndEndsSilently' \
    >"$work/signed-kit.log" 2>&1 || true
last=$(kit_verdict "$work/signed-kit.log")
[ "$last" = "4 passed, 0 failed, 0 skipped" ] || fail "the signed launcher under the suite: $last"
echo "  manifest, version resource and a launch under Wine: $last"

echo "interrupted while the time-stamp authority does not answer"
start_authority stuck_url --never-answer
# interrupt <case> <signal> <script> <its zip> <process to wait for> [settings...]: the script,
# stopped once the process (a pattern of pgrep -f) runs, as `stopped` stops it. Meanwhile no
# command line of any process may hold the password. It must die of the signal, removing an
# earlier zip of its name, with all that `stopped` checks.
interrupt() {
    local case=$1 signal=$2 script=$3 zip=$4 waiting_for=$5 dist="$work/interrupted-$1" group
    shift 5
    mkdir -p "$dist"
    echo "an earlier release" >"$dist/$zip"
    # A process group of its own, as a shell's foreground job has.
    (cd "$packager" && exec setsid perl -e "$ends_how" "$dist.how" \
        env LAUNCHER_DIST_DIR="$dist" "$@" "$checkout/scripts/$script") >"$dist.log" 2>&1 &
    group=$!
    # Seen once is enough: a compiler may have ended by a second look.
    local seen=false
    for _ in $(seq 1200); do
        if pgrep -f "$waiting_for" >/dev/null; then
            seen=true
            break
        fi
        sleep 0.1
    done
    $seen || fail "$case: $waiting_for never ran: $(cat "$dist.log")"
    for _ in $(seq 10); do
        # The pattern from its file: on grep's own command line it would find itself.
        ! grep -lFf "$packager/password" /proc/[0-9]*/cmdline 2>/dev/null || fail "$case: a command line holds the password"
        sleep 0.1
    done
    stopped "$case" "$signal" "$group" "$dist"
    [ "$how" = "signal $(kill -l "$signal")" ] || fail "$case: the script did not die of SIG$signal: it ended with $how"
    [ -z "$(ls -A "$dist")" ] || fail "$case: left in dist: $(ls -A "$dist")"
    grep -q "^[a-z-]*: interrupted (SIG$signal)" "$dist.log" || fail "$case: the script says: $(cat "$dist.log")"
    echo "  $case: died of SIG$signal in $ended_in ms, nothing left running or behind"
}
signing_settings=(LAUNCHER_SIGN_PKCS12=signer.p12 LAUNCHER_SIGN_PASSWORD_FILE=password LAUNCHER_SIGN_TIMESTAMP_URL="$stuck_url")
interrupt "Ctrl-C while signing" INT release.sh "$name.zip" "osslsigncode sign .*$tmp" "${signing_settings[@]}"
interrupt "SIGTERM while signing" TERM release.sh "$name.zip" "osslsigncode sign .*$tmp" "${signing_settings[@]}"
# A hangup to the script alone: its steps, in sessions of their own, get none, and must end with it.
interrupt "SIGHUP while signing" HUP release.sh "$name.zip" "osslsigncode sign .*$tmp" "${signing_settings[@]}"
# While cmake runs ninja runs the compilers of the kit's test programs.
interrupt "Ctrl-C while building" INT windows-kit.sh "launcher-$version-selftest.zip" "cc1plus .*$tmp"
interrupt "SIGTERM while building" TERM windows-kit.sh "launcher-$version-selftest.zip" "cc1plus .*$tmp"

echo "bad settings"
seconds=5
start_authority down_url  # and ended at once: nothing listens there any more
kill "${authority_pids[-1]}"
wait "${authority_pids[-1]}" 2>/dev/null || true
start_authority refusing_url --refuse
printf 'not the password\n' >"$packager/wrong"
printf '%s\nsecond line\n' "$password" >"$packager/two-lines"
dated_certificate future "/CN=Throw-away signer of the future" 20400101000000Z 20400201000000Z
dated_certificate expired "/CN=Throw-away signer of the past" 20200101000000Z 20200201000000Z
certificate_only key-less signer
# The expired certificate's key, with a valid certificate of another key before its own.
cat "$packager/signer.pem" "$packager/expired.pem" >"$work/pki/two-certificates.pem"
openssl pkcs12 -export -inkey "$work/pki/expired.key" -in "$work/pki/two-certificates.pem" -out "$packager/two-certificates.p12" \
    -passout "file:$packager/password" 2>/dev/null || fail "openssl could not make a key file of two certificates"
# bad_settings <case> <what the output must say> <zip name> [VARIABLE=value...] [-- cmake arguments...]:
# the release must fail with that, within the time-stamp limit and a build's time, without the
# password, and leave no zip in a dist folder that held one of the same name from before.
bad_settings() {
    local case=$1 cause=$2 zip=$3 dist="$work/bad-$1" started status=0
    shift 3
    split_settings "$@"
    mkdir -p "$dist"
    echo "an earlier release" >"$dist/$zip.zip"
    started=$SECONDS
    (cd "$packager" && in_time "$case" env LAUNCHER_DIST_DIR="$dist" \
        "${case_settings[@]}" "$checkout/scripts/release.sh" "${case_arguments[@]}" >"$dist.log" 2>&1) || status=$?
    ((SECONDS - started <= seconds + 60)) || fail "$case: the release took $((SECONDS - started)) s to fail"
    ! grep -qF "$password" "$dist.log" || fail "$case: the password shows in the release's output"
    grep -q "removed the earlier .*$zip.zip" "$dist.log" || fail "$case: the release does not say it removed the earlier zip"
    failed_as_promised "$case" "$status" "$dist" removed -E "$cause"
    # A log the release names is kept for the packager; nothing else.
    nothing_left "$case"
    echo "  $case: $(grep -m1 -E "$cause" "$dist.log")"
}
levels='requireAdministrator, asInvoker, highestAvailable'
for level in asinvoker bogus; do
    bad_settings "level $level" "LAUNCHER_EXECUTION_LEVEL is \"$level\", a level Windows does not know" \
        "$name-$level" -- "-DLAUNCHER_EXECUTION_LEVEL=$level"
    grep -q "It must be one of: $levels" "$work/bad-level $level.log" || fail "level $level: the three levels are not named"
done
# A misspelt option is refused before anything runs, naming the options taken.
release "$work/misspelt" -DLAUNCHER_EXECUTON_LEVEL=asInvoker && fail "a misspelt -DLAUNCHER_EXECUTON_LEVEL was released"
grep -q "^release: \"-DLAUNCHER_EXECUTON_LEVEL=asInvoker\" sets LAUNCHER_EXECUTON_LEVEL, which release does not take: it takes -DLAUNCHER_EXECUTION_LEVEL= and -DLAUNCHER_URL=" \
    "$work/misspelt.log" || fail "a misspelt option: $(cat "$work/misspelt.log")"
[ -z "$(ls -A "$work/misspelt" 2>/dev/null)" ] || fail "a misspelt option left: $(ls -A "$work/misspelt")"
forget_log "$work/misspelt.log"
echo "  a misspelt option: $(head -n 1 "$work/misspelt.log" | cut -c1-100)"
bad_settings "a URL outside ASCII" "LAUNCHER_URL holds a character that is not printable ASCII" "$name" -- "-DLAUNCHER_URL=https://example.org/café"
# A level that is a path names no zip: nothing outside the run's own name is removed.
dist="$work/bad-level-path"
mkdir -p "$dist/$name-.."
echo "another file" >"$dist/victim.zip"
release "$dist" "-DLAUNCHER_EXECUTION_LEVEL=../../victim" && fail "the level ../../victim was released"
[ "$(cat "$dist/victim.zip" 2>/dev/null)" = "another file" ] || fail "the level ../../victim removed $dist/victim.zip"
forget_log "$dist.log"
echo "  level ../../victim: refused, $dist/victim.zip untouched"
bad_settings "the level as two arguments" "asked to sign with a key file, but LAUNCHER_SIGN_PKCS12 is not set" "$name-asInvoker" \
    LAUNCHER_SIGN_PASSWORD_FILE=password -- -D LAUNCHER_EXECUTION_LEVEL=asInvoker
bad_settings "key missing" "the key file $packager/missing.p12 \(LAUNCHER_SIGN_PKCS12\) is not there" "$name" \
    LAUNCHER_SIGN_PKCS12=missing.p12 LAUNCHER_SIGN_PASSWORD_FILE=password
bad_settings "password file a folder" "the password file $packager/dist \(LAUNCHER_SIGN_PASSWORD_FILE\) is no file" "$name" \
    LAUNCHER_SIGN_PKCS12=signer.p12 LAUNCHER_SIGN_PASSWORD_FILE=dist
bad_settings "wrong password" "the password in $packager/wrong does not open $packager/signer.p12" "$name" \
    LAUNCHER_SIGN_PKCS12=signer.p12 LAUNCHER_SIGN_PASSWORD_FILE=wrong
bad_settings "password of two lines" "the password file $packager/two-lines \(LAUNCHER_SIGN_PASSWORD_FILE\) holds more than one line" \
    "$name" LAUNCHER_SIGN_PKCS12=signer.p12 LAUNCHER_SIGN_PASSWORD_FILE=two-lines
bad_settings "a PEM file for the PKCS#12 one" "the key file $packager/signer.pem \(LAUNCHER_SIGN_PKCS12\) is a PEM file, not PKCS#12" \
    "$name" LAUNCHER_SIGN_PKCS12=signer.pem LAUNCHER_SIGN_PASSWORD_FILE=password
bad_settings "no key file at all" "the key file $packager/password \(LAUNCHER_SIGN_PKCS12\) is not a PKCS#12 file" "$name" \
    LAUNCHER_SIGN_PKCS12=password LAUNCHER_SIGN_PASSWORD_FILE=password
bad_settings "no code-signing certificate" "the certificate in $packager/web-server.p12 is not for code signing" "$name" \
    LAUNCHER_SIGN_PKCS12=web-server.p12 LAUNCHER_SIGN_PASSWORD_FILE=password
# A key of a kind Authenticode does not sign with: refused before osslsigncode tries it.
bad_settings "an Ed25519 key" "the private key in $packager/ed25519-signer.p12 cannot be read as a signing key: it is neither an RSA nor an EC key" \
    "$name" LAUNCHER_SIGN_PKCS12=ed25519-signer.p12 LAUNCHER_SIGN_PASSWORD_FILE=password
! grep -q "osslsigncode" "$work/bad-an Ed25519 key.log" || fail "an Ed25519 key: osslsigncode tried it: $(cat "$work/bad-an Ed25519 key.log")"
bad_settings "certificate not valid yet" "the certificate in $packager/future.p12 is not valid yet: it is valid from Jan  1 00:00:00 2040 GMT" \
    "$name" LAUNCHER_SIGN_PKCS12=future.p12 LAUNCHER_SIGN_PASSWORD_FILE=password
bad_settings "certificate expired" "the certificate in $packager/expired.p12 has expired" "$name" \
    LAUNCHER_SIGN_PKCS12=expired.p12 LAUNCHER_SIGN_PASSWORD_FILE=password
bad_settings "no private key" "$packager/key-less.p12 holds no private key" "$name" \
    LAUNCHER_SIGN_PKCS12=key-less.p12 LAUNCHER_SIGN_PASSWORD_FILE=password
bad_settings "only the password file" "asked to sign with a key file, but LAUNCHER_SIGN_PKCS12 is not set" "$name" \
    LAUNCHER_SIGN_PASSWORD_FILE=password
bad_settings "only the CA file" "asked to judge a signature against LAUNCHER_SIGN_CA_FILE, but nothing is signed" "$name" \
    LAUNCHER_SIGN_CA_FILE=signer.pem
bad_settings "only the time limit of the authority" "asked to sign \\(LAUNCHER_SIGN_TIMESTAMP_SECONDS\\), but no key is set" "$name" \
    LAUNCHER_SIGN_TIMESTAMP_SECONDS=30
bad_settings "a roots file that is not there" "signing failed: the roots file $packager/missing.pem \\(LAUNCHER_SIGN_CA_FILE\\) is not there" \
    "$name" LAUNCHER_SIGN_PKCS12=signer.p12 LAUNCHER_SIGN_PASSWORD_FILE=password LAUNCHER_SIGN_CA_FILE=missing.pem
bad_settings "a roots file of no certificate" "signing failed: the roots file $packager/password \\(LAUNCHER_SIGN_CA_FILE\\) holds no PEM certificate" \
    "$name" LAUNCHER_SIGN_PKCS12=signer.p12 LAUNCHER_SIGN_PASSWORD_FILE=password LAUNCHER_SIGN_CA_FILE=password
bad_settings "a key file of its key's expired certificate and another, valid" "the certificate in $packager/two-certificates.p12 has expired" \
    "$name" LAUNCHER_SIGN_PKCS12=two-certificates.p12 LAUNCHER_SIGN_PASSWORD_FILE=password
bad_settings "only the time-stamp URL" "asked to sign \\(LAUNCHER_SIGN_TIMESTAMP_URL\\), but no key is set" \
    "$name" LAUNCHER_SIGN_TIMESTAMP_URL="$timestamp_url"
for bad_seconds in 0 abc -5 1.5; do
    bad_settings "time limit \"$bad_seconds\"" "LAUNCHER_SIGN_TIMESTAMP_SECONDS must be a positive whole number of seconds .*, not \"$bad_seconds\"" \
        "$name" LAUNCHER_SIGN_PKCS12=signer.p12 LAUNCHER_SIGN_PASSWORD_FILE=password LAUNCHER_SIGN_TIMESTAMP_SECONDS="$bad_seconds"
done
bad_settings "authority down" "the time-stamp authority $down_url could not be reached or gave no time stamp" "$name" \
    LAUNCHER_SIGN_PKCS12=signer.p12 LAUNCHER_SIGN_PASSWORD_FILE=password LAUNCHER_SIGN_TIMESTAMP_URL="$down_url"
bad_settings "authority refuses" "the time-stamp authority $refusing_url could not be reached or gave no time stamp" "$name" \
    LAUNCHER_SIGN_PKCS12=signer.p12 LAUNCHER_SIGN_PASSWORD_FILE=password LAUNCHER_SIGN_TIMESTAMP_URL="$refusing_url"
[ "$(authority_requests refusing_url)" -eq 1 ] || fail "the refusing authority was asked $(authority_requests refusing_url) times, not once"
# An osslsigncode that says it signed but left the time stamp out: the release must look.
mkdir "$work/stampless"
cat >"$work/stampless/osslsigncode" <<'EOF'
#!/bin/bash
arguments=()
while (($# > 0)); do
    if [ "$1" = -ts ]; then shift 2; continue; fi
    arguments+=("$1")
    shift
done
PATH=${PATH#*:}  # the real one, after this folder
exec osslsigncode "${arguments[@]}"
EOF
chmod +x "$work/stampless/osslsigncode"
bad_settings "no time stamp, though osslsigncode signed" "the time-stamp authority $timestamp_url gave no time stamp" "$name" \
    PATH="$work/stampless:$PATH" LAUNCHER_SIGN_PKCS12=signer.p12 LAUNCHER_SIGN_PASSWORD_FILE=password \
    LAUNCHER_SIGN_TIMESTAMP_URL="$timestamp_url"
# An osslsigncode that ends with 0 and signs nothing: the release must look.
mkdir "$work/idle"
printf '#!/bin/sh\nexit 0\n' >"$work/idle/osslsigncode"
chmod +x "$work/idle/osslsigncode"
bad_settings "osslsigncode ends with 0 and signs nothing" "signing failed: osslsigncode ended as if it had signed, but wrote no launcher.exe" \
    "$name" PATH="$work/idle:$PATH" LAUNCHER_SIGN_PKCS12=signer.p12 LAUNCHER_SIGN_PASSWORD_FILE=password
bad_settings "authority never answers" "the time-stamp authority $stuck_url did not answer within $seconds s" "$name" \
    LAUNCHER_SIGN_PKCS12=signer.p12 LAUNCHER_SIGN_PASSWORD_FILE=password LAUNCHER_SIGN_TIMESTAMP_URL="$stuck_url" \
    LAUNCHER_SIGN_TIMESTAMP_SECONDS=$seconds

echo "the self-test kit is built as the release is"
kit_checkout="$work/kit-checkout/launcher"
copy_checkout "$kit_checkout"
(cd "$kit_checkout" && cmake --preset windows -DLAUNCHER_TESTS=OFF -DLAUNCHER_EXECUTION_LEVEL=asInvoker >/dev/null)
(cd "$kit_checkout" && LAUNCHER_DIST_DIR="$work/kits" in_time "the kit" scripts/windows-kit.sh >"$work/kit.log" 2>&1) ||
    { cat "$work/kit.log"; fail "the kit after an asInvoker cache failed"; }
unzip -p "$work/kits/launcher-$version-selftest.zip" "launcher-$version-selftest/launcher.exe" | cmp -s - "$unsigned/launcher.exe" ||
    fail "after an asInvoker cache of the windows preset, the kit's launcher.exe is not the release's"
(cd "$kit_checkout" && LAUNCHER_DIST_DIR="$work/kits" in_time "the asInvoker kit" scripts/windows-kit.sh \
    -DLAUNCHER_EXECUTION_LEVEL=asInvoker >"$work/kit.log" 2>&1) || { cat "$work/kit.log"; fail "the asInvoker kit failed"; }
unzip -p "$work/kits/launcher-$version-selftest-asInvoker.zip" "launcher-$version-selftest-asInvoker/launcher.exe" |
    cmp -s - "$(unpack_zip "$as_invoker" "$work/as-invoker-unpacked")/launcher.exe" ||
    fail "the asInvoker kit's launcher.exe is not the asInvoker release's"
echo "  after an asInvoker cache: the release's launcher.exe; asked for asInvoker: launcher-$version-selftest-asInvoker.zip"

echo "line ends, whatever the cloning git's settings"
git clone -q --no-local -c core.autocrlf=true "$checkout" "$work/autocrlf-clone"
crlf=$(cd "$work/autocrlf-clone" && git ls-files -z | xargs -0 grep -lI $'\r' -- || true)
[ -z "$crlf" ] || fail "a clone with core.autocrlf=true has CR line ends in: $crlf"
kit_script=$(unzip -p "$work/kits/launcher-$version-selftest.zip" "launcher-$version-selftest/run-tests.cmd")
[ "$(grep -c $'\r$' <<<"$kit_script")" = "$(wc -l <<<"$kit_script")" ] || fail "the kit's run-tests.cmd has lines without CR LF"
echo "  a clone with core.autocrlf=true: LF in every file; the kit's run-tests.cmd, made by the build, CR LF"
