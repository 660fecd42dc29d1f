# shellcheck shell=bash
# Sourced by the shell suites: the verdict of a failed check, and the suite's work folder with
# what ends with it.

# fail <why>: the test's verdict, and its end.
fail() { echo "FAILED: $*" >&2; exit 1; }

# begin_work: $work, a folder of the suite's own; at the suite's end, however it ends, each
# command of `at_end` runs (in its order), the file systems of `mounts` are unmounted, and $work
# and the folders of `leftovers` are removed.
begin_work() {
    work=$(mktemp -d)
    at_end=()
    mounts=()
    leftovers=()
    trap end_work EXIT
}
end_work() {
    local each
    for each in ${at_end[@]+"${at_end[@]}"}; do "$each" || true; done
    for each in ${mounts[@]+"${mounts[@]}"}; do umount "$each" 2>/dev/null || true; done
    rm -rf "$work" ${leftovers[@]+"${leftovers[@]}"}
}
