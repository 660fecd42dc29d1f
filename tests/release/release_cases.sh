# Sourced by the release tests (from the checkout's top folder): what their cases share.
source "$(dirname "${BASH_SOURCE[0]}")/../suite_prologue.sh"

# The commands' settings, as release/settings.py declares them, unset here, so that none of the
# caller's reaches a case that does not set it itself.
mapfile -t release_settings < <(/usr/bin/python3 -I "$(dirname "${BASH_SOURCE[0]}")/../../release/settings.py")
((${#release_settings[@]} > 0)) || fail "release/settings.py named no setting"
unset "${release_settings[@]}"

# begin_test: what every release test begins with, from the checkout's top folder: $checkout;
# its work folder (begin_work), the time-stamp authorities it started stopped at its end; and the
# project's version and the release zip's name ($version, $name), as the release tooling reads
# them.
begin_test() {
    checkout=$PWD
    begin_work
    ! declare -F stop_authorities >/dev/null || at_end+=(stop_authorities)
    version=$(/usr/bin/python3 -I -c 'import sys; from pathlib import Path; sys.path.insert(0, sys.argv[1])
from release.arguments import source_version
print(source_version(Path(sys.argv[1])))' "$checkout")
    [ -n "$version" ] || fail "CMakeLists.txt gives no version"
    name="launcher-$version-win32"
}

# split_settings <words>...: a case's words, written as [VARIABLE=value...] [-- arguments for the
# release...]: the settings before the "--" into the array case_settings, the arguments after it
# into case_arguments.
split_settings() {
    case_settings=()
    while (($# > 0)) && [ "$1" != -- ]; do
        case_settings+=("$1")
        shift
    done
    shift $(($# > 0 ? 1 : 0))
    case_arguments=("$@")
}

# copy_checkout <folder>: a copy of this checkout, its git folder and uncommitted changes
# included (so the same commit and the same state), without what builds and tests made.
copy_checkout() {
    mkdir -p "$1"
    tar --exclude=./build --exclude=./dist --exclude=./tests/ci/node_modules -cf - . | tar -xf - -C "$1"
}

# kept_log <output>: the log that a failed release's output names as kept for the packager; empty
# where it names none.
kept_log() { sed -n 's/^release: the whole log: //p' "$1"; }

# forget_log <output>: removes that log, and the logs of the run's work folder that the output
# names as kept beside it (the packager here is the test).
forget_log() {
    local log kept
    log=$(kept_log "$1")
    [ -z "$log" ] || rm "$log"
    while IFS= read -r kept; do
        rm "$kept"
    done < <(sed -n 's/^release:   and .*, which it names, kept as //p' "$1")
}

limit=300  # for any one release, unless a suite sets another: one that hangs fails in its own words

# in_time <what> <command>...: runs the command, failing the test if it takes more than $limit s.
in_time() {
    local what=$1 status=0
    shift
    timeout -k 10 "$limit" "$@" || status=$?
    [ "$status" -ne 124 ] || fail "$what: did not end within $limit s"
    return "$status"
}

# failed_as_promised <case> <status> <dist> <removed|kept> <grep options> <words>: the release
# that ended with <status>, its output in <dist>.log, into a dist folder that held an earlier zip
# of its name, failed as every failure must: not with 0, saying the words (as grep reads them with
# those options), "release: failed: no zip was made" last, the earlier zip removed or kept as
# told; the log it kept for the packager is then removed.
failed_as_promised() {
    local case=$1 status=$2 dist=$3 earlier=$4 options=$5 words=$6
    [ "$status" -ne 0 ] || fail "$case: the release did not fail"
    grep -q "$options" -- "$words" "$dist.log" || fail "$case: the release does not say \"$words\": $(cat "$dist.log")"
    [ "$(tail -n 1 "$dist.log")" = "release: failed: no zip was made" ] || fail "$case: the last words are $(tail -n 1 "$dist.log")"
    if [ "$earlier" = kept ]; then
        [ "$(ls -A "$dist")" = "$name.zip" ] || fail "$case: the earlier zip was not left alone: $(ls -A "$dist")"
    else
        [ -z "$(ls -A "$dist")" ] || fail "$case: the failed release left in dist: $(ls -A "$dist")"
    fi
    forget_log "$dist.log"
}

# unpack_zip <zip> <folder>: unpacks a zip of dist/ (the kit, say, into a folder of the Wine
# drive) and prints the path of the zip's own top folder in it.
unpack_zip() {
    mkdir -p "$2"
    (cd "$2" && unzip -q "$1")
    echo "$2/$(basename "$1" .zip)"
}

# documents_hold <case> <unpacked release>: what it says it is made of holds together (the
# notices, the SBOM against the SPDX 2.3 schema, the provenance against the files and BUILDINFO),
# and no file of it names a folder of this machine: the checkout, the tests' work, a run's work.
documents_hold() {
    local said
    said=$(/usr/bin/python3 -I -B "$checkout/tests/release/release_documents_check.py" "$2" "$checkout" "$work" "launcher-release.") ||
        fail "$1: $said"
}

# readme_of <release zip>: its README.txt, with Unix line ends.
readme_of() { unzip -p "$1" "$(basename "$1" .zip)/README.txt" | tr -d '\r'; }

# ends_how: a perl program that takes <report> <command>...: it runs the command as a child that
# takes INT and TERM as usual, itself ignoring them (so that it outlives a signal to the whole
# group), writes the child's process id to <report>.pid and, once it has ended, "signal <number>"
# or "status <number>" to the report: a calling shell's loop goes on after a command that ended
# with status 130, and stops after one that died of SIGINT.
ends_how='$SIG{INT} = $SIG{TERM} = "IGNORE"; my $report = shift; my $pid = fork() // die "fork: $!";
    if ($pid == 0) { $SIG{INT} = $SIG{TERM} = "DEFAULT"; exec { $ARGV[0] } @ARGV or exit 127; }
    open(my $id, ">", "$report.pid") or die; print $id "$pid\n"; close $id;
    waitpid($pid, 0); open(my $out, ">", $report) or die;
    print $out ($? & 127 ? "signal " . ($? & 127) : "status " . ($? >> 8)), "\n";'

# stopped <case> <signal> <group> <dist>: sends the signal to a run started under ends_how in the
# process group <group>, reporting to <dist>.how, its output in <dist>.log: SIGINT to the group, as
# a terminal sends Ctrl-C, any other to the script alone, as a service manager or a closed
# terminal sends it (to a run that has ended already, none). Then waits for its end, which must
# come within 5 s (generous, so that it holds under any load) with no traceback, leaving nothing
# of it running or in $tmp. Sets `how` to how it ended ("signal N" or "status N") and `ended_in`
# to the milliseconds that took.
stopped() {
    local case=$1 signal=$2 group=$3 dist=$4 started
    if [ "$signal" = INT ]; then
        kill -INT -- "-$group" 2>/dev/null || true
    else
        for _ in $(seq 50); do [ -s "$dist.how.pid" ] && break; sleep 0.1; done
        kill "-$signal" "$(cat "$dist.how.pid")" 2>/dev/null || true
    fi
    started=$(date +%s%N)
    for _ in $(seq 1000); do
        [ ! -s "$dist.how" ] || break
        sleep 0.01
    done
    ended_in=$((($(date +%s%N) - started) / 1000000))
    if [ ! -s "$dist.how" ]; then
        kill -KILL -- "-$group"
        fail "$case: still running 10 s after SIG$signal: $(cat "$dist.log")"
    fi
    wait "$group" || true
    ((ended_in <= 5000)) || fail "$case: took $ended_in ms to end after SIG$signal"
    how=$(cat "$dist.how")
    ! grep -q "Traceback\|KeyboardInterrupt\|Fatal Python error" "$dist.log" || fail "$case: $(cat "$dist.log")"
    ! pgrep -f "$tmp" >/dev/null || fail "$case: still running after its end: $(pgrep -af "$tmp")"
    [ -z "$(ls -A "$tmp")" ] || fail "$case: left in the temporary folder: $(ls -A "$tmp")"
}
