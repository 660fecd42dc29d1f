#!/bin/sh
# Makes the self-test kit zip: docs/testing.md, or scripts/windows-kit.sh --help.
exec /bin/sh "$(dirname -- "$0")/../release/start.sh" windows-kit "$@"
