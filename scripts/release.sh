#!/bin/sh
# Makes the release zip: docs/releasing.md, or scripts/release.sh --help.
exec /bin/sh "$(dirname -- "$0")/../release/start.sh" release "$@"
