#!/bin/sh
# Checks a release zip or a launcher.exe against its source: docs/verifying.md, or --help.
exec /bin/sh "$(dirname -- "$0")/../release/start.sh" verify-release "$@"
