#!/bin/bash
# scripts/release.sh as packagers' shells, hooks, profiles and build hosts start it: under the
# Turkish, German and Japanese locales; with zip's options, CDPATH, another repository's GIT_DIR
# and an index elsewhere exported; on a signed HEAD that git log shows with its signature; from
# a tree that holds an untracked header or is a sparse checkout; with the level in a -C cache
# file; with a temporary folder of each character the tools cannot take; with SOURCE_DATE_EPOCH
# at and beyond the ends of a zip's range; with --help after another argument and arguments that
# are no CMake option; traced by bash -x while it signs; under an OpenSSL that can only do FIPS;
# and as another user with another umask, time zone and file system. Each must give the baseline
# release's bytes, or fail in its own line and leave the dist folder as promised: an earlier zip
# of the run's name removed once the run has begun, no other zip touched.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/release/throwaway_pki.sh
source tests/release/release_cases.sh
begin_test
unset LC_ALL LANGUAGE  # the cases set the locale
for locale in tr_TR de_DE ja_JP; do
    locale -a | grep -qix "$locale.utf8" || fail "the locale $locale.UTF-8 is not there: scripts/install-deps.sh makes it"
done
tmp="$work/tmp"
mkdir "$tmp"
export TMPDIR=$tmp
runs=0

# release_from <folder> <dist> <output> [VARIABLE=value...] [-- arguments...]: the release of the
# checkout in <folder>, started there with those settings; its output goes to <output>.
release_from() {
    local folder=$1 dist=$2 output=$3 status=0
    shift 3
    split_settings "$@"
    (cd "$folder" && in_time "$output" env LAUNCHER_DIST_DIR="$dist" "${case_settings[@]}" scripts/release.sh \
        "${case_arguments[@]}" >"$output" 2>&1) || status=$?
    return "$status"
}
# same_zip <case> <expected zip> <folder> [VARIABLE=value...] [-- arguments...]: a release that
# must make the expected zip's bytes under its name, and leave nothing in the temporary folder.
same_zip() {
    local case=$1 expected=$2 folder=$3 dist="$work/dist-$((++runs))"
    shift 3
    release_from "$folder" "$dist" "$dist.log" "$@" || { cat "$dist.log"; fail "$case: the release failed"; }
    cmp -s "$dist/$(basename "$expected")" "$expected" || fail "$case: the release made another zip: $(ls -A "$dist")"
    [ -z "$(ls -A "$tmp")" ] || fail "$case: left in the temporary folder: $(ls -A "$tmp")"
    echo "  $case: the same zip"
}
# refused <case> <line> <earlier zip: removed or kept> <folder> [VARIABLE=value...] [-- arguments...]:
# a release that must fail, saying the line (a fixed text) on a line of its own that begins with
# "release: ", end with "no zip was made", and leave an earlier zip of its name as told.
refused() {
    local case=$1 line=$2 earlier=$3 folder=$4 dist="$work/dist-$((++runs))" status=0
    shift 4
    mkdir -p "$dist"
    echo "an earlier release" >"$dist/$name.zip"
    release_from "$folder" "$dist" "$dist.log" "$@" || status=$?
    failed_as_promised "$case" "$status" "$dist" "$earlier" -xF "release: $line"
    [ -z "$(ls -A "$tmp")" ] || fail "$case: left in the temporary folder: $(ls -A "$tmp")"
    echo "  $case: $line"
}
# zip_time <zip>: the time launcher.exe carries in the zip, as yyyymmdd.hhmmss.
zip_time() { unzip -Z -T "$1" | awk '/launcher.exe$/ { print $7 }'; }

echo "the baseline"
base="$work/base/$name.zip"
release_from "$checkout" "$work/base" "$work/base.log" || { cat "$work/base.log"; fail "the baseline release failed"; }
echo "  $(sha256sum "$base" | cut -d' ' -f1)"

echo "locales"
same_zip "LANG=tr_TR.UTF-8" "$base" "$checkout" LANG=tr_TR.UTF-8
same_zip "LC_ALL=tr_TR.UTF-8" "$base" "$checkout" LC_ALL=tr_TR.UTF-8
same_zip "LC_ALL=ja_JP.UTF-8" "$base" "$checkout" LC_ALL=ja_JP.UTF-8
# Sources that are no git checkout, where git's refusal in the packager's language must still
# be told from "not a git repository".
tarball="$work/tarball/launcher"
copy_checkout "$tarball"
rm -rf "$tarball/.git"
release_from "$tarball" "$work/tarball-base" "$work/tarball-base.log" SOURCE_DATE_EPOCH=1700000000 ||
    { cat "$work/tarball-base.log"; fail "the release of sources without git failed"; }
tarball_base="$work/tarball-base/$name.zip"
same_zip "sources without git, LANG=de_DE.UTF-8" "$tarball_base" "$tarball" SOURCE_DATE_EPOCH=1700000000 LANG=de_DE.UTF-8
same_zip "sources without git, LC_ALL=tr_TR.UTF-8 LANGUAGE=tr" "$tarball_base" "$tarball" SOURCE_DATE_EPOCH=1700000000 \
    LC_ALL=tr_TR.UTF-8 LANGUAGE=tr

echo "locales of other character sets than UTF-8"
# A checkout and a dist folder of non-ASCII names (their UTF-8 bytes), under locales whose
# character set is another: the same zip, and the "release: <zip>" line names it byte for byte.
for locale in de_DE.iso88591 ja_JP.eucjp; do
    locale -a | grep -qix "$locale" || fail "the locale $locale is not there: scripts/install-deps.sh makes it"
done
unicode_checkout="$work/Prüfung 検査/launcher"
copy_checkout "$unicode_checkout"
for locale in de_DE.ISO-8859-1 ja_JP.EUC-JP; do
    dist="$work/dist-$((++runs)) Zoë 配布"
    release_from "$unicode_checkout" "$dist" "$dist.log" LC_ALL="$locale" ||
        { cat "$dist.log"; fail "LC_ALL=$locale, from a folder of a non-ASCII name: the release failed"; }
    cmp -s "$dist/$name.zip" "$base" || fail "LC_ALL=$locale: the release made another zip: $(ls -A "$dist")"
    grep -qxF "release: $dist/$name.zip" "$dist.log" ||
        fail "LC_ALL=$locale: the release line does not name $dist/$name.zip: $(grep -a '^release: /' "$dist.log")"
    echo "  LC_ALL=$locale, a checkout and a dist folder of non-ASCII names: the same zip, named byte for byte"
done

echo "the tools' and the shell's own variables"
for setting in ZIPOPT=-9 ZIPOPT=-0 ZIPOPT=-l ZIP=-ll TAR_OPTIONS=--verbose POSIXLY_CORRECT=1 CMAKE_GENERATOR="Unix Makefiles" \
    GNUTARGET=elf32-i386 CMAKE_TOOLCHAIN_FILE=/nonexistent.cmake CC=false LAUNCHER_FUZZ_SECONDS=5; do
    same_zip "$setting" "$base" "$checkout" "$setting"
done
# A LAUNCHER_ name that no program of the project takes is a misspelt setting, which would be
# taken for none: refused before anything runs, with the nearest name taken.
refused "a misspelt setting" "LAUNCHER_SIGNED_EXEC is no setting of release: did you mean LAUNCHER_SIGNED_EXE?" kept \
    "$checkout" LAUNCHER_SIGNED_EXEC=/nonexistent
refused "a setting of no program" "LAUNCHER_UNHEARD_OF_SETTING is no setting of release, nor of any program of this project: unset it (env -u LAUNCHER_UNHEARD_OF_SETTING), or name it otherwise" \
    kept "$checkout" LAUNCHER_UNHEARD_OF_SETTING=1
dist="$work/dist-$((++runs))"
release_from "$checkout" "$dist" "$dist.log" 'BASH_FUNC_cmake%%=() {  exit 1
}' SHELLOPTS=xtrace || { cat "$dist.log"; fail "an exported function cmake and SHELLOPTS: the release failed"; }
cmp -s "$dist/$name.zip" "$base" || fail "an exported function cmake and SHELLOPTS: the release made another zip"
# The starter's sh drops a bash function from the environment before the release sees it.
grep -q "^release: not using .*SHELLOPTS.* from the environment" "$dist.log" ||
    fail "SHELLOPTS: the release does not name it as left out: $(cat "$dist.log")"
echo "  an exported shell function cmake and SHELLOPTS=xtrace: the same zip, SHELLOPTS named as left out"
# A Python path whose sitecustomize would run in any Python that reads it.
mkdir "$work/python-path"
printf 'open(%s, "w").close()\n' "'$work/python-path/ran'" >"$work/python-path/sitecustomize.py"
same_zip "PYTHONPATH holding a sitecustomize.py, PYTHONSTARTUP" "$base" "$checkout" PYTHONPATH="$work/python-path" \
    PYTHONSTARTUP="$work/python-path/sitecustomize.py" PYTHONHOME="$work/python-path"
[ ! -e "$work/python-path/ran" ] || fail "the release ran the caller's sitecustomize.py"
same_zip "all at once: CFLAGS, CMAKE_GENERATOR, ZIPOPT, PYTHONPATH and a variable no allowlist names" "$base" "$checkout" \
    CFLAGS=-O0 CMAKE_GENERATOR="Unix Makefiles" ZIPOPT=-9 PYTHONPATH="$work/python-path" UNHEARD_OF_SETTING=1
cdpath="$work/cdpath/launcher"
copy_checkout "$cdpath"
(cd "$cdpath" && in_time "CDPATH" env CDPATH="$work/cdpath" scripts/release.sh) >"$work/cdpath.log" 2>&1 ||
    { cat "$work/cdpath.log"; fail "CDPATH: the release failed"; }
cmp -s "$cdpath/dist/$name.zip" "$base" || fail "CDPATH: the release made another zip: $(ls -A "$cdpath/dist")"
[ "$(ls -A "$work/cdpath")" = launcher ] || fail "CDPATH: the release left beside the checkout: $(ls -A "$work/cdpath")"
echo "  CDPATH exported: the same zip in the checkout's own dist folder, nothing beside it"
grep -q "^release: not using .*CDPATH.* from the environment" "$work/cdpath.log" ||
    fail "CDPATH: the release does not name what it left out: $(cat "$work/cdpath.log")"

echo "git's variables and settings"
other="$work/other-repository"
git init -q "$other"
git -C "$other" -c user.name=Other -c user.email=other@example.com commit -q --allow-empty -m "Another project" \
    --date=@1500000000
same_zip "GIT_DIR of another repository" "$base" "$checkout" GIT_DIR="$other/.git" GIT_WORK_TREE="$other"
same_zip "GIT_INDEX_FILE elsewhere" "$base" "$checkout" GIT_INDEX_FILE="$work/no-such-index"
same_zip "GIT_CONFIG_PARAMETERS setting core.worktree" "$base" "$checkout" GIT_CONFIG_PARAMETERS="'core.worktree'='$other'"
signed_head="$work/signed-head/launcher"
copy_checkout "$signed_head"
ssh-keygen -q -t ed25519 -N "" -C packager -f "$work/signing-key"
printf 'packager@example.com %s\n' "$(cat "$work/signing-key.pub")" >"$work/allowed-signers"
git -C "$signed_head" config gpg.format ssh
git -C "$signed_head" config user.signingkey "$work/signing-key"
git -C "$signed_head" config gpg.ssh.allowedSignersFile "$work/allowed-signers"
git -C "$signed_head" config log.showSignature true
GIT_COMMITTER_DATE="@1700000002 +0000" git -C "$signed_head" -c user.name=Packager -c user.email=packager@example.com \
    commit -q -S --allow-empty -m "A signed commit"
git -C "$signed_head" log -1 | grep -q 'Good "git" signature' || fail "the signed commit does not show its signature"
dist="$work/signed-head-dist"
release_from "$signed_head" "$dist" "$dist.log" || { cat "$dist.log"; fail "a signed HEAD with log.showSignature: the release failed"; }
[ "$(zip_time "$dist/$name.zip")" = 20231114.221322 ] ||
    fail "a signed HEAD with log.showSignature: the files carry $(zip_time "$dist/$name.zip"), not the commit's time"
echo "  a signed HEAD with log.showSignature=true: released, the files carry the commit's time"

echo "what is built is what is tracked"
untracked="$work/untracked/launcher"
copy_checkout "$untracked"
printf '#error an untracked header that shadows the system one\n' >"$untracked/platform/windows.h"
printf 'this is no C++\n' >"$untracked/launcher/untracked.cpp"
same_zip "an untracked header in platform/" "$base" "$untracked"
git clone -q --no-local "$checkout" "$work/full-clone"
release_from "$work/full-clone" "$work/full-clone-dist" "$work/full-clone.log" ||
    { cat "$work/full-clone.log"; fail "the release of a clone failed"; }
git clone -q --no-local --sparse "$checkout" "$work/sparse-clone"
git -C "$work/sparse-clone" sparse-checkout set cmake launcher platform release scripts
[ ! -e "$work/sparse-clone/tests" ] && [ -e "$work/sparse-clone/CMakeLists.txt" ] || fail "the sparse checkout is not one"
same_zip "a sparse checkout of cmake, launcher, platform, release and scripts" "$work/full-clone-dist/$name.zip" "$work/sparse-clone"

echo "the zip's name is the configured level's"
release_from "$checkout" "$work/as-invoker" "$work/as-invoker.log" -- -DLAUNCHER_EXECUTION_LEVEL=asInvoker ||
    { cat "$work/as-invoker.log"; fail "the asInvoker release failed"; }
as_invoker="$work/as-invoker/$name-asInvoker.zip"
printf 'set(LAUNCHER_EXECUTION_LEVEL asInvoker CACHE STRING "")\n' >"$work/as-invoker.cmake"
same_zip "the level from a -C cache file" "$as_invoker" "$checkout" -- -C "$work/as-invoker.cmake"
same_zip "the level in -D NAME:TYPE=value" "$as_invoker" "$checkout" -- -D LAUNCHER_EXECUTION_LEVEL:STRING=asInvoker
broken="$work/broken/launcher"
copy_checkout "$broken"
echo "this is no C++" >>"$broken/launcher/paths.cpp"
# cache_case <case> <what must be left> [settings...]: a failing release with the level from the
# cache file, into a dist folder with earlier zips of both levels.
cache_case() {
    local case=$1 left=$2 dist="$work/dist-$((++runs))" status=0
    shift 2
    mkdir -p "$dist"
    echo "an earlier release" >"$dist/$name.zip"
    echo "an earlier release" >"$dist/$name-asInvoker.zip"
    release_from "$broken" "$dist" "$dist.log" "$@" -- -C"$work/as-invoker.cmake" || status=$?
    [ "$status" -ne 0 ] || fail "$case: the release did not fail"
    [ "$(LC_ALL=C ls -A "$dist" | tr '\n' ' ')" = "$left" ] || fail "$case: the dist folder holds $(ls -A "$dist" | tr '\n' ' ')"
    forget_log "$dist.log"
    echo "  $case: left $left"
}
cache_case "a -C cache file of asInvoker, a build that fails" "$name.zip "
grep -q "^release: removed the earlier .*/$name-asInvoker.zip" "$work/dist-$runs.log" ||
    fail "a -C cache file and a build that fails: $(cat "$work/dist-$runs.log")"
cache_case "a -C cache file of asInvoker, a failure before CMake runs" "$name-asInvoker.zip $name.zip " \
    LAUNCHER_SIGN_PKCS12=missing.p12
grep -qxF "release: removed no earlier zip: which level this run makes is not known before CMake has read -C $work/as-invoker.cmake" \
    "$work/dist-$runs.log" || fail "a failure before CMake has read the cache file does not say why it removed nothing: $(cat "$work/dist-$runs.log")"

echo "temporary folders"
for character in "'" "(" '$' ';' '"' '\' '`'; do
    folder="$work/temporary a${character}b"
    mkdir "$folder"
    refused "TMPDIR with $character" \
        "the temporary folder $folder (TMPDIR) holds \"$character\", which the build tools cannot take in a path: set TMPDIR to a folder without ' \" ( ) \$ ; \\ \` < > | * ? or control characters" \
        removed "$checkout" TMPDIR="$folder"
    [ -z "$(ls -A "$folder")" ] || fail "TMPDIR with $character: the release made in it $(ls -A "$folder")"
done
folder=$work/$'temporary\nfolder'
mkdir "$folder"
refused "TMPDIR with a line break" \
    "the temporary folder $folder (TMPDIR) holds a control character, which the build tools cannot take in a path: set TMPDIR to a folder without ' \" ( ) \$ ; \\ \` < > | * ? or control characters" \
    removed "$checkout" TMPDIR="$folder"
refused "TMPDIR that is not there" "cannot use the temporary folder $work/no-such-folder (TMPDIR): it is no folder" \
    removed "$checkout" TMPDIR="$work/no-such-folder"
folder="$work/temporary é日本 &!#:{}[]~,=+@%"
mkdir "$folder"
same_zip "TMPDIR with spaces, UTF-8 and & ! # : { } [ ] ~ , = + @ %" "$base" "$checkout" TMPDIR="$folder"
[ -z "$(ls -A "$folder")" ] || fail "the release left in its temporary folder: $(ls -A "$folder")"

echo "values"
range="from 1980-01-01 to 2107-12-31 (315532800 to 4354819198 seconds since 1970) only (in seconds, not milliseconds)"
for epoch in 1700000000000 315532799 4354819199 99999999999999999999; do
    refused "SOURCE_DATE_EPOCH=$epoch" "SOURCE_DATE_EPOCH is $epoch: a zip's files can carry times $range" \
        removed "$checkout" SOURCE_DATE_EPOCH=$epoch
done
for epoch_time in 315532800:19800101.000000 4354819198:21071231.235958 1700000000:20231114.221320; do
    dist="$work/dist-$((++runs))"
    release_from "$checkout" "$dist" "$dist.log" SOURCE_DATE_EPOCH="${epoch_time%%:*}" ||
        { cat "$dist.log"; fail "SOURCE_DATE_EPOCH=${epoch_time%%:*}: the release failed"; }
    [ "$(zip_time "$dist/$name.zip")" = "${epoch_time#*:}" ] ||
        fail "SOURCE_DATE_EPOCH=${epoch_time%%:*} in a git checkout: the files carry $(zip_time "$dist/$name.zip")"
    echo "  SOURCE_DATE_EPOCH=${epoch_time%%:*} in a git checkout: the files carry ${epoch_time#*:}, not the commit's time"
done
ancient="$work/ancient/launcher"
copy_checkout "$ancient"
GIT_COMMITTER_DATE="@100 +0000" git -C "$ancient" -c user.name=Packager -c user.email=packager@example.com \
    commit -q --allow-empty -m "A commit of 1970"
refused "a commit of 1970" "the commit's time, 1970-01-01 00:01:40 UTC, is none a zip's files can carry (from 1980-01-01 to 2107-12-31 (315532800 to 4354819198 seconds since 1970)): set SOURCE_DATE_EPOCH" \
    removed "$ancient"
dist="$work/help"
mkdir "$dist"
echo "an earlier release" >"$dist/$name.zip"
for arguments in "-DLAUNCHER_URL=https://example.org --help" "-D LAUNCHER_EXECUTION_LEVEL=asInvoker -h"; do
    # shellcheck disable=SC2086 # the arguments are words
    release_from "$checkout" "$dist" "$work/help.log" -- $arguments || fail "$arguments: the release failed: $(cat "$work/help.log")"
    grep -q "^usage: scripts/release.sh" "$work/help.log" || fail "$arguments: $(cat "$work/help.log")"
    [ "$(cat "$dist/$name.zip")" = "an earlier release" ] || fail "$arguments: the dist folder was touched"
    echo "  $arguments: the usage, the dist folder untouched"
done
refused "an argument that is no option" \
    "\"build\" is no CMake option that release passes on: it takes -D NAME=value, -U NAME, -C <cache file>, -W<warnings>, --log-level=<level> (see --help)" \
    kept "$checkout" -- -DLAUNCHER_URL=https://example.org build
refused "another source folder" \
    "\"-S/tmp\" is no CMake option that release passes on: it takes -D NAME=value, -U NAME, -C <cache file>, -W<warnings>, --log-level=<level> (see --help)" \
    kept "$checkout" -- -S/tmp
refused "-D without its value" "-D at the end of the arguments wants a value after it" kept "$checkout" -- -D

echo "signing: no secret in a trace, openssl's own words"
packager="$work/packager"
mkdir "$packager"
password="throw-away $RANDOM$RANDOM"
pki_begin "$packager" "$work/pki" "$password"
certificate signer "/CN=Throw-away launcher test signer" codeSigning
dist="$work/traced"
(cd "$packager" && LAUNCHER_SIGN_PKCS12=signer.p12 LAUNCHER_SIGN_PASSWORD_FILE=password LAUNCHER_DIST_DIR="$dist" \
    in_time "a release traced by bash -x" bash -x "$checkout/scripts/release.sh") >"$work/traced.log" 2>&1 ||
    { tail -n 30 "$work/traced.log"; fail "a release traced by bash -x failed"; }
[ -f "$dist/$name.zip" ] && grep -q "^+.*release/start.sh release" "$work/traced.log" ||
    fail "the traced release did not sign, or was not traced"
! grep -qF "$password" "$work/traced.log" || fail "the trace of bash -x holds the password"
echo "  bash -x scripts/release.sh, signing: $(grep -c '^+' "$work/traced.log") lines of trace, none with the password"
# An OpenSSL of the base provider only, without its legacy one: the PKCS#12 key derivation is
# not there, as under a FIPS-only configuration.
cat >"$work/base-only.cnf" <<'EOF'
openssl_conf = openssl_init
[openssl_init]
providers = provider_sect
[provider_sect]
base = base_sect
[base_sect]
activate = 1
EOF
dist="$work/base-only"
(cd "$packager" && LAUNCHER_SIGN_PKCS12=signer.p12 LAUNCHER_SIGN_PASSWORD_FILE=password LAUNCHER_DIST_DIR="$dist" \
    OPENSSL_CONF="$work/base-only.cnf" OPENSSL_MODULES="$work/no-modules" in_time "an OpenSSL that can only do FIPS" "$checkout/scripts/release.sh") \
    >"$work/base-only.log" 2>&1 && fail "a release whose OpenSSL cannot open the key file succeeded"
grep -q "^release: signing failed: the password in $packager/password does not open $packager/signer.p12" "$work/base-only.log" &&
    grep -q "^release:   openssl: .*no PKCS12KDF support" "$work/base-only.log" ||
    fail "an OpenSSL without the PKCS#12 key derivation: $(cat "$work/base-only.log")"
echo "  an OpenSSL without the PKCS#12 key derivation: $(grep -m1 '^release:   openssl: .*PKCS12KDF' "$work/base-only.log")"
! grep -qF "$password" "$work/base-only.log" || fail "the password shows in the release's output"

echo "another user, umask, time zone and file system"
# The files the release zips, made in the order it makes them, come back from find in another
# order on a tmpfs than on the file system of the temporary folder: the zip must not follow it.
order() {
    mkdir -p "$1/order"
    touch "$1/order/launcher.exe" "$1/order/LICENSE" "$1/order/README.txt" "$1/order/BUILDINFO" "$1/order/SHA256SUMS"
    find "$1/order" -type f -printf '%f '
    rm -rf "$1/order"
}
other_user="$work/other-user"
mkdir -p "$other_user/tmp" "$other_user/home"
chmod 755 "$work"
copy_checkout "$other_user/launcher"
chmod -R a+rX "$other_user/launcher"
printf '[safe]\n\tdirectory = *\n' >"$other_user/gitconfig"
if mount -t tmpfs -o size=64m tmpfs "$other_user/tmp" 2>/dev/null; then
    mounts+=("$other_user/tmp")
    [ "$(order "$other_user/tmp")" != "$(order "$tmp")" ] ||
        echo "  (find lists the files in the same order on a tmpfs as in $tmp: the file order is not tried)"
fi
chown -R nobody:nogroup "$other_user/tmp" "$other_user/home"
mkdir "$other_user/dist"
chown nobody:nogroup "$other_user/dist"
(cd "$other_user/launcher" && umask 077 && in_time "the release as nobody" setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env HOME="$other_user/home" GIT_CONFIG_GLOBAL="$other_user/gitconfig" TMPDIR="$other_user/tmp" TZ=Asia/Tokyo \
    LAUNCHER_DIST_DIR="$other_user/dist" scripts/release.sh) >"$work/other-user.log" 2>&1 ||
    { cat "$work/other-user.log"; fail "the release as nobody failed"; }
cmp -s "$other_user/dist/$name.zip" "$base" || fail "as nobody, with umask 077, TZ=Asia/Tokyo and a tmpfs, the release made another zip"
echo "  as nobody, with umask 077, TZ=Asia/Tokyo and its temporary folder on a tmpfs: the same zip"
