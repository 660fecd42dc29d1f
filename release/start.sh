#!/bin/sh
# Starts the release tooling (main.py) with Debian's own Python, isolated from the caller's
# Python settings, once it and the libraries the tooling uses are there.
here=$(dirname -- "$0")
/usr/bin/python3 -I -c 'import cryptography, asn1crypto' 2>/dev/null ||
    env -u BASH_ENV -u ENV bash "$here/../scripts/install-deps.sh" python >&2 || exit 1
# SIGINT blocked across the exec (perl-base is essential in Debian), so that a Ctrl-C while the
# interpreter starts stays pending until main.py, which then dies of it, instead of raising in
# Python's own start ("Fatal Python error: init_import_site", status 1).
exec /usr/bin/perl -MPOSIX -e 'sigprocmask(SIG_BLOCK, POSIX::SigSet->new(SIGINT)) or die "sigprocmask: $!"; exec { $ARGV[0] } @ARGV or die "$ARGV[0]: $!"' \
    /usr/bin/python3 -I -B -X utf8 "$here/main.py" "$@"
