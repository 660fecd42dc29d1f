# Sourced by the scripts that make zips for dist/: what the release and the self-test kit share.

packaging_checkout=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Sourced before the script changes into the checkout: where the packager started it.
packaging_started_in=$PWD

# packager_path <path>: a path of the packager's settings, relative ones taken from the folder
# the script was started in; empty stays empty.
packager_path() {
    case $1 in
    "" | /*) echo "$1" ;;
    *) echo "$packaging_started_in/$1" ;;
    esac
}

# The time every file of a zip carries: the last commit's, so that the same commit gives the
# same zip (SOURCE_DATE_EPOCH, where set, wins, as for other reproducible builds).
source_date_epoch() {
    if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
        echo "$SOURCE_DATE_EPOCH"
    elif ! git -C "$packaging_checkout" log -1 --format=%ct 2>/dev/null; then
        echo "not a git checkout: set SOURCE_DATE_EPOCH to the time the zip's files should carry" >&2
        return 1
    fi
}

# reproducible_zip <zip> <folder>: zips <folder> (a path relative to the current directory,
# kept as the zip's top folder) with its files in name order, one fixed time and mode, and
# no owner, time zone or directory entries, so that the same files always give the same bytes.
reproducible_zip() {
    local zip=$1 folder=$2 epoch
    epoch=$(source_date_epoch)
    find "$folder" -type f -exec chmod 644 {} + -exec touch -d "@$epoch" {} +
    find "$folder" -type f | LC_ALL=C sort | TZ=UTC zip -X -D -q "$zip" -@
}

# publish <zip> <dist folder>: puts the zip into the dist folder under its own name, whole or
# not at all (a copy beside it is renamed into place).
publish() {
    local zip=$1 dist=$2 part
    mkdir -p "$dist"
    part="$dist/.$(basename "$zip").part"
    cp "$zip" "$part" && mv -f "$part" "$dist/$(basename "$zip")" || { rm -f "$part"; return 1; }
}
