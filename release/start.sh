#!/bin/sh
# Starts the release tooling (main.py) with Debian's own Python, isolated from the caller's
# Python settings, once it and the libraries the tooling uses are there.
here=$(dirname -- "$0")
/usr/bin/python3 -I -c 'import cryptography, asn1crypto' 2>/dev/null ||
    env -u BASH_ENV -u ENV bash "$here/../scripts/install-deps.sh" python >&2 || exit 1
exec /usr/bin/python3 -I -B "$here/main.py" "$@"
