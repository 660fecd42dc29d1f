# Sourced by the release tests, whose cases are written as
#   <case> ... [VARIABLE=value...] [-- arguments for the release...]
# split_settings <those words>...: the settings before the "--" into the array case_settings,
# the arguments after it into case_arguments.
split_settings() {
    case_settings=()
    while (($# > 0)) && [ "$1" != -- ]; do
        case_settings+=("$1")
        shift
    done
    shift $(($# > 0 ? 1 : 0))
    case_arguments=("$@")
}
