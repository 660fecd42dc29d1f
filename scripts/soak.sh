#!/bin/sh
# How often the end-to-end suite or the kit fails a sound launcher here: docs/testing.md, or --help.
exec /usr/bin/python3 -I -B "$(dirname -- "$0")/../tests/soak/soak.py" "$@"
