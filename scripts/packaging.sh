# Sourced by the scripts that make zips for dist/ (the release, the self-test kit): what they
# share. The sourcing script sets packaging_script to its name, for its messages,
# packaging_kind to the kind of zip it makes (launcher-<version>-<kind>.zip) and
# packaging_sources to the files and folders of the checkout that its build needs.
#
# Its promise: a zip in the dist folder is the script's whole result, or there is none of its
# name, and the exit status and last words say which. Hence: one run at a time per dist folder
# (a lock on the folder); every long step in a process group of its own, ended with the run on
# an interrupt; a failure removes an earlier zip of the run's name; nothing after publishing can
# fail the run or remove the zip.
#
# And what a run makes depends on the commit, the arguments and the settings that --help names,
# never on what else the caller's shell exported: the variables by which the tools it runs take
# options, flags, another program, a repository or a shell's habits from the environment are
# cleared here, first of all, and named in one line when the run starts. What stays: the
# locations of things (PATH, HOME, TMPDIR, where git's and OpenSSL's own configuration is,
# LD_LIBRARY_PATH), proxies for the time-stamp authority, and TZ, which the zip does not read.
packaging_cleared_variables=(
    # gcc, ld and CMake: flags, include and library folders, another compiler or linker mode
    CFLAGS CXXFLAGS CPPFLAGS LDFLAGS RCFLAGS ASMFLAGS CC CXX RC CPATH C_INCLUDE_PATH CPLUS_INCLUDE_PATH
    OBJC_INCLUDE_PATH LIBRARY_PATH COMPILER_PATH GCC_EXEC_PREFIX DEPENDENCIES_OUTPUT SUNPRO_DEPENDENCIES
    GCC_COMPARE_DEBUG LDEMULATION
    # Info-ZIP's default options, GNU tar's, and what changes the text tools' behaviour
    ZIPOPT ZIP TAR_OPTIONS TAPE GREP_OPTIONS POSIXLY_CORRECT _POSIX2_VERSION AWKPATH AWKLIBPATH WHINY_USERS
    # bash's, for these scripts and those they start
    CDPATH BASH_ENV ENV GLOBIGNORE
    # a language for messages that outranks the locale
    LANGUAGE
)
packaging_left_out=()
for packaging_variable in $(compgen -e); do
    case $packaging_variable in
    GIT_CONFIG_GLOBAL | GIT_CONFIG_SYSTEM | GIT_CONFIG_NOSYSTEM) continue ;;  # where the packager's git settings are
    GIT_* | CMAKE_*) ;;  # another repository, index or configuration; CMake's generator, toolchain, launchers
    *) [[ " ${packaging_cleared_variables[*]} " == *" $packaging_variable "* ]] || continue ;;
    esac
    packaging_left_out+=("$packaging_variable")
    unset "$packaging_variable"
done
# Functions exported by the caller's shell would stand in for commands in the scripts this one starts.
for packaging_variable in $(declare -Fx | sed 's/^declare -fx //'); do
    packaging_left_out+=("function:$packaging_variable")
    unset -f "$packaging_variable"
done
unset packaging_variable
export -n SHELLOPTS BASHOPTS  # read-only, but not handed on
# Letters, ranges and the tools' words as the scripts expect them ([A-Za-z] leaves "i" out under
# tr_TR, say); the text stays UTF-8.
export LC_ALL=C.UTF-8

packaging_checkout=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd -P)
# Sourced before the script changes into the checkout: where the packager started it.
packaging_started_in=$PWD

packaging_dist=""      # the dist folder, once it is locked
packaging_name=""      # the zip's name without .zip, once known
packaging_published=false
packaging_work=""      # the work folder, removed at the end
packaging_log=""       # the tools' output, kept only where a failure points to it
packaging_keep_log=false
packaging_child=""     # the process group of the step running now
packaging_signal=""    # the signal that ends the run

# The script's own standard output and error, whatever a step redirects where a trap runs.
# (A closed one stays closed: nothing is written there.)
if [ -e /proc/self/fd/1 ]; then exec {packaging_stdout}>&1; else exec {packaging_stdout}>/dev/null; fi
if [ -e /proc/self/fd/2 ]; then exec {packaging_stderr}>&2; else exec {packaging_stderr}>/dev/null; fi
# say <line>...: to standard output. A reader that has gone (a closed pipe) is no failure: the
# subshell dies of it, the run goes on.
say() { (printf '%s\n' "$@" >&"$packaging_stdout") 2>/dev/null || true; }
# complain <line>: "<script>: <line>" to standard error, likewise.
complain() { (printf '%s: %s\n' "$packaging_script" "$1" >&"$packaging_stderr") 2>/dev/null || true; }
# fail <line>: the headline of a failure, and the end of the run.
fail() {
    complain "$1"
    exit 1
}

# packager_path <path>: a path of the packager's settings, relative ones taken from the folder
# the script was started in; empty stays empty.
packager_path() {
    case $1 in
    "" | /*) printf '%s\n' "$1" ;;
    *) printf '%s\n' "$packaging_started_in/$1" ;;
    esac
}

# run_step <output file> <command>...: runs the command in a process group of its own, its output
# appended to the file, and waits for it. An interrupt or SIGTERM of the run (whose trap a
# waiting "wait" lets in at once, unlike a waiting foreground command) ends the whole group: a
# compiler under ninja under cmake, say.
run_step() {
    local output=$1 status=0
    shift
    setsid "$@" >>"$output" 2>&1 {packaging_stdout}>&- {packaging_stderr}>&- &
    packaging_child=$!
    wait "$packaging_child" || status=$?
    packaging_child=""
    return "$status"
}

# end_step: ends the process group of the step that is running, if any, and waits until it is gone.
end_step() {
    [ -n "$packaging_child" ] || return 0
    kill -TERM -- "-$packaging_child" 2>/dev/null
    for _ in $(seq 50); do
        kill -0 -- "-$packaging_child" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL -- "-$packaging_child" 2>/dev/null
    wait "$packaging_child" 2>/dev/null
    packaging_child=""
}

packaging_interrupted() {
    packaging_signal=$1
    complain "interrupted (SIG$1)"
    exit $((128 + $(kill -l "$1")))
}

packaging_end() {
    local status=$?
    set +e
    trap '' INT TERM HUP
    end_step
    if [ "$status" -ne 0 ] && ! $packaging_published && [ -n "$packaging_dist" ] && [ -n "$packaging_name" ] &&
        [ -e "$packaging_dist/$packaging_name.zip" ]; then
        if rm -f "$packaging_dist/$packaging_name.zip"; then
            complain "removed the earlier $packaging_dist/$packaging_name.zip, which is not this run's"
        else
            complain "could not remove the earlier $packaging_dist/$packaging_name.zip, which is not this run's: remove it by hand"
        fi
    fi
    if [ "$status" -ne 0 ] && ! $packaging_published && [ -n "$packaging_dist" ] && [ -n "$packaging_unnamed" ]; then
        complain "removed no earlier zip: which level this run makes is not known before $packaging_unnamed"
    fi
    [ -z "$packaging_work" ] || rm -rf "$packaging_work"
    if [ -n "$packaging_log" ] && { [ "$status" -eq 0 ] || ! $packaging_keep_log; }; then
        rm -f "$packaging_log"
    fi
    if [ "$status" -ne 0 ] && ! $packaging_published; then
        complain "failed: no zip was made"
    fi
    if [ -n "$packaging_signal" ]; then
        # Ended by the signal, as the caller's shell expects of an interrupted command.
        trap - "$packaging_signal" EXIT
        kill -s "$packaging_signal" "$$"
    fi
    exit "$status"
}

# packaging_begin: the traps that keep the promise; to be called first of all.
packaging_begin() {
    trap packaging_end EXIT
    local signal
    for signal in INT TERM HUP; do
        # shellcheck disable=SC2064 # the signal's name is meant to be fixed now
        trap "packaging_interrupted $signal" "$signal"
    done
}

# lock_dist <dist folder>: creates the folder, checks that it can be written, and waits until no
# other run writes there (the lock is on the folder itself, so nothing is left behind; it ends
# with the run's process). Only then may a failure remove an earlier zip there.
lock_dist() {
    local dist=$1 reason probe
    reason=$(mkdir -p -- "$dist" 2>&1) || fail "cannot make the dist folder $dist: ${reason#mkdir: }"
    exec {packaging_lock}<"$dist"
    if ! flock -n "$packaging_lock"; then
        say "$packaging_script: waiting for the other run that writes into $dist"
        run_step /dev/null flock "$packaging_lock"
    fi
    packaging_dist=$dist
    if ! probe=$(mktemp -p "$dist" .write-test.XXXXXX 2>&1); then
        local earlier=$packaging_name
        packaging_name=""  # nothing of it can be removed here: the message says so
        if [ -n "$earlier" ] && [ -e "$dist/$earlier.zip" ]; then
            fail "cannot write into the dist folder $dist (${probe##*: }): the $earlier.zip there is an earlier one, not this run's"
        fi
        fail "cannot write into the dist folder $dist (${probe##*: })"
    fi
    rm -f "$probe"
}

# start_work: the run's work folder and the log of its tools, in the temporary folder. The
# folder's real path goes to CMake, windres (through sh) and the compilers, which split or read
# some characters: a temporary folder whose path holds one is never used.
start_work() {
    local temporary=${TMPDIR:-/tmp} real odd
    if ((${#packaging_left_out[@]} > 0)); then
        say "$packaging_script: not using ${packaging_left_out[*]} from the environment: what it makes depends only on the commit, the arguments and the settings that --help names"
    fi
    real=$(realpath -e -- "$temporary" 2>&1) && [ -d "$real" ] ||
        fail "cannot use the temporary folder $temporary (TMPDIR): it is no folder"
    # The first character of those that sh or CMake read specially (measured: ' " ( $ ; \ ` < > | * ?
    # and control characters); the x keeps a newline.
    odd=$(printf '%s' "$real" | LC_ALL=C tr -d 'A-Za-z0-9/._+,=@%~ :#&!{}]\200-\377[-' | head -c 1; echo x)
    odd=${odd%x}
    if [ -n "$odd" ]; then
        if [[ $odd == [[:cntrl:]] ]]; then odd="a control character"; else odd="\"$odd\""; fi
        fail "the temporary folder $real (TMPDIR) holds $odd, which the build tools cannot take in a path: set TMPDIR to a folder without ' \" ( ) \$ ; \\ \` < > | * ? or control characters"
    fi
    packaging_work=$(mktemp -d -p "$real" "launcher-$packaging_script.XXXXXX") || fail "cannot make a work folder in $real (TMPDIR)"
    packaging_log=$(mktemp -p "$real" "launcher-$packaging_script.XXXXXX.log") || fail "cannot make a log file in $real (TMPDIR)"
    # The tools' own temporary files (windres leaves some behind where the path holds a "&") go
    # where the run's end removes them.
    mkdir "$packaging_work/tmp"
    export TMPDIR="$packaging_work/tmp"
}

# failed_with_log <what>: the tools' own error lines from the log and the end of it, where the
# whole of it is (kept for that), and the headline "<what> failed".
failed_with_log() {
    local line
    packaging_keep_log=true
    {
        grep -E -m 15 '(error|Error|ERROR|No space left on device)' "$packaging_log" || true
        echo "..."
        tail -n 15 "$packaging_log"
    } | while IFS= read -r line; do complain "  $line"; done
    complain "the whole log: $packaging_log"
    fail "$1 failed"
}

# logged <what> <command>...: runs a step with its output in the log; a failure fails the run
# with the log's error lines and end.
logged() {
    local what=$1
    shift
    printf '\n== %s\n' "$what" >>"$packaging_log"
    run_step "$packaging_log" "$@" || failed_with_log "$what"
}

# wants_help <arguments>...: whether --help or -h is among them, wherever.
wants_help() {
    local argument
    for argument; do
        case $argument in -h | --help) return 0 ;; esac
    done
    return 1
}

# source_version: the project's version, read from CMakeLists.txt before anything is configured.
source_version() {
    sed -n 's/^project(launcher VERSION \([0-9][0-9.]*\)[ )].*/\1/p' "$packaging_checkout/CMakeLists.txt"
}

# zip_name <version> <level>: launcher-<version>-<kind>, with the level where it is not the
# default, so that two builds cannot be mixed up; empty for a level that is no name at all
# (which must never name a file, as "../x" would, outside the dist folder).
zip_name() {
    [[ $2 =~ ^[A-Za-z]+$ ]] || return 0
    if [ "$2" = requireAdministrator ]; then
        printf 'launcher-%s-%s\n' "$1" "$packaging_kind"
    else
        printf 'launcher-%s-%s-%s\n' "$1" "$packaging_kind" "$2"
    fi
}

packaging_unnamed=""  # why the zip's name is not known before CMake has run, where it is not
# name_the_zip <cmake arguments>...: refuses an argument that is no CMake option the scripts pass
# on, and names the zip as the sources and the arguments give it (the last level wins, as in
# CMake), before anything runs, so that a run that fails at any moment removes an earlier zip of
# it. Where a cache file or a removal may set the level, the name waits for CMake: until then
# a failure removes nothing. configure_launcher names it again from what CMake configured.
name_the_zip() {
    local level=requireAdministrator argument pending=""
    for argument; do
        if [ -n "$pending" ]; then
            argument=$pending$argument
            pending=""
        fi
        case $argument in
        -D | -U | -C) pending=$argument ;;
        -DLAUNCHER_EXECUTION_LEVEL=* | -DLAUNCHER_EXECUTION_LEVEL:*=*) level=${argument#*=} ;;
        -D?*=*) ;;
        -U?* | -C?*) packaging_unnamed="CMake has read ${argument:0:2} ${argument:2}" ;;
        -W?* | --log-level=* | --warn-uninitialized | --no-warn-unused-cli) ;;
        *) fail "\"$argument\" is no CMake option that $packaging_script passes on: it takes -D NAME=value, -U NAME, -C <cache file>, -W<warnings>, --log-level=<level> (see --help)" ;;
        esac
    done
    [ -z "$pending" ] || fail "$pending at the end of the arguments wants a value after it"
    [ -n "$packaging_unnamed" ] || packaging_name=$(zip_name "$(source_version)" "$level")
}

# checkout_git <arguments>...: git on the checkout, only reading: no lock taken, and none of
# the packager's git settings that change what the scripts read.
checkout_git() {
    GIT_OPTIONAL_LOCKS=0 git -C "$packaging_checkout" -c log.showSignature=false -c core.quotePath=false "$@"
}

# copy_sources <folder>: the files of packaging_sources, as they are now, copied into the folder.
# Of a git checkout only the tracked ones (those a sparse checkout leaves out are not there):
# nothing untracked gets into a build that README.txt says is the commit's.
copy_sources() {
    local into=$1 file files=() tar_options=(--exclude=node_modules)
    if [ -n "$git_commit" ]; then
        checkout_git ls-files -z -- "${packaging_sources[@]}" >"$packaging_work/tracked" 2>>"$packaging_log" ||
            failed_with_log "listing the tracked files"
        while IFS= read -r -d '' file; do
            if [ -e "$packaging_checkout/$file" ] || [ -L "$packaging_checkout/$file" ]; then files+=("$file"); fi
        done <"$packaging_work/tracked"
        tar_options=(--no-recursion)
    else
        files=("${packaging_sources[@]}")
    fi
    mkdir "$into"
    { printf '%s\0' "${files[@]}" | tar -C "$packaging_checkout" "${tar_options[@]}" --null -T - -cf - | tar -xf - -C "$into"; } \
        >>"$packaging_log" 2>&1 || failed_with_log "copying the sources into $into"
}

# configure_launcher <build folder> <cmake arguments>...: configures the windows preset from a
# copy of the sources of its own (so that no character of the checkout's path reaches CMake or a
# compiler), with the checkout's commit for the exe's version resource (after read_git_checkout),
# reads the values it was configured with into release_values (an associative array) and names
# the zip after them.
configure_launcher() {
    local build=$1 sources="$packaging_work/sources" line
    shift
    copy_sources "$sources"
    local commit=$git_commit
    if [ -n "$commit" ] && $git_changed; then commit+="+changes"; fi
    # Last, so that the commit is this checkout's whatever the arguments say.
    logged "configuring" cmake -S "$sources" --preset windows -B "$build" "$@" "-DLAUNCHER_COMMIT=$commit"
    declare -gA release_values=()
    while IFS= read -r line; do
        release_values[${line%%=*}]=${line#*=}
    done <"$build/release-values.txt"
    packaging_name=$(zip_name "${release_values[LAUNCHER_VERSION]}" "${release_values[LAUNCHER_EXECUTION_LEVEL]}")
    packaging_unnamed=""
    [ -n "$packaging_name" ] ||
        fail "CMake configured the execution level \"${release_values[LAUNCHER_EXECUTION_LEVEL]}\", which names no zip"
}

# build_launcher <build folder> <targets> <cmake arguments>...: configures the build (see
# configure_launcher) and builds the targets.
build_launcher() {
    local build=$1 targets=$2
    shift 2
    configure_launcher "$build" "$@"
    # shellcheck disable=SC2086 # the targets are a list of names
    logged "building" cmake --build "$build" --target $targets
}

# Commit of the checkout, for README.txt and the zip's time: git_commit is the commit, empty for
# sources that are not the top of a git work tree of their own (a tarball, a copy vendored into
# another repository), and git_changed says whether tracked files differ from it.
git_commit=""
git_changed=false
read_git_checkout() {
    local top reason line
    if ! top=$(checkout_git rev-parse --show-toplevel 2>"$packaging_work/git.log"); then
        reason=$(cat "$packaging_work/git.log")
        case $reason in
        *"not a git repository"*) return 0 ;;  # in git's own words: the locale is C.UTF-8 here
        esac
        # Another owner, say: git's own words tell what to do.
        while IFS= read -r line; do complain "  git: $line"; done <<<"$reason"
        fail "git refuses the checkout $packaging_checkout (set SOURCE_DATE_EPOCH and build from a copy that is no git checkout, or do as git says)"
    fi
    [ "$(cd -- "$top" && pwd -P)" = "$packaging_checkout" ] || return 0
    git_commit=$(checkout_git rev-parse --verify HEAD)
    if [ -n "$(checkout_git status --porcelain --untracked-files=no)" ]; then
        git_changed=true
    fi
}

# The Debian packages of the tools that make a release's bytes (the compiler, binutils and runtime,
# CMake, Ninja, zip): what BUILDINFO records, and what verify-release.sh compares.
release_tool_packages=(gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix-runtime
    binutils-mingw-w64-i686 mingw-w64-i686-dev mingw-w64-common cmake ninja-build zip)

# What a zip's file times can hold (UTC, in steps of two seconds): 1980-01-01 00:00:00 to
# 2107-12-31 23:59:58. zip would clamp any other time without a word.
packaging_earliest=315532800
packaging_latest=4354819198
# read_source_date: sets packaging_epoch to the time every file of a zip carries: the commit's,
# so that the same commit gives the same zip (SOURCE_DATE_EPOCH, where set, wins, as for other
# reproducible builds). After read_git_checkout.
read_source_date() {
    local range="from 1980-01-01 to 2107-12-31 ($packaging_earliest to $packaging_latest seconds since 1970)"
    if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
        [[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]] || fail "SOURCE_DATE_EPOCH must be a whole number of seconds, not \"$SOURCE_DATE_EPOCH\""
        { ((${#SOURCE_DATE_EPOCH} <= 12)) && ((10#$SOURCE_DATE_EPOCH >= packaging_earliest && 10#$SOURCE_DATE_EPOCH <= packaging_latest)); } ||
            fail "SOURCE_DATE_EPOCH is $SOURCE_DATE_EPOCH: a zip's files can carry times $range only (in seconds, not milliseconds)"
        packaging_epoch=$((10#$SOURCE_DATE_EPOCH))
    elif [ -n "$git_commit" ]; then
        packaging_epoch=$(checkout_git log -1 --no-show-signature --format=%ct HEAD)
        ((packaging_epoch >= packaging_earliest && packaging_epoch <= packaging_latest)) ||
            fail "the commit's time, $(date -u -d "@$packaging_epoch" '+%Y-%m-%d %H:%M:%S UTC'), is none a zip's files can carry ($range): set SOURCE_DATE_EPOCH"
    else
        fail "not a git checkout: set SOURCE_DATE_EPOCH to the time the zip's files should carry"
    fi
}

# reproducible_zip <zip> <folder>: zips <folder> (a path relative to the current directory,
# kept as the zip's top folder) with its files in name order, one fixed time and mode, and
# no owner, time zone or directory entries, so that the same files always give the same bytes.
reproducible_zip() {
    local zip=$1 folder=$2
    find "$folder" -type f -exec chmod 644 {} + -exec touch -d "@$packaging_epoch" {} +
    find "$folder" -type f | LC_ALL=C sort | TZ=UTC zip -X -D -q "$zip" -@
}

# publish <zip>: puts the zip into the locked dist folder under its own name, whole or not at
# all (a copy of a name of its own beside it is renamed into place). From then on the run has
# succeeded: nothing may end it otherwise.
publish() {
    local zip=$1 part
    part=$(mktemp -p "$packaging_dist" ".$(basename "$zip").XXXXXX") || fail "cannot write into $packaging_dist"
    if ! cp "$zip" "$part" || ! chmod --reference="$zip" "$part" || ! mv -f "$part" "$packaging_dist/$(basename "$zip")"; then
        rm -f "$part"
        fail "cannot put $(basename "$zip") into $packaging_dist"
    fi
    trap '' INT TERM HUP PIPE
    packaging_published=true
}
