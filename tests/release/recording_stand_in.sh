#!/bin/bash
# A stand-in for a tool, under the tool's name in a folder put first on the PATH: records the
# arguments and the environment it was given (NUL-separated, one pair of files a run, in
# $STAND_IN_RECORDS), runs the real tool found on $STAND_IN_REAL_PATH, and ends with its status,
# or with 1 where the comma-separated $STAND_IN_FAIL names the tool (after it has run).
tool=$(basename "$0")
record="$STAND_IN_RECORDS/$tool.$$.$RANDOM"
printf '%s\0' "$@" >"$record.arguments"
env -0 >"$record.environment"
status=0
PATH=$STAND_IN_REAL_PATH "$tool" "$@" || status=$?
[[ ",${STAND_IN_FAIL-}," != *",$tool,"* ]] || exit 1
exit "$status"
