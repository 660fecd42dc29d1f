"""Signs a program as a signing service elsewhere might have, in a situation the release's tests
need (tests/release/unit/signing_fixture.py's SITUATIONS), with a throw-away PKI of its own.
Usage: signed_elsewhere.py <folder> <unsigned exe> <situation>...: writes <folder>/<situation>.exe
for each, and <folder>/roots.pem, the root of the signer and of the time-stamp authority."""

import sys
from pathlib import Path

sys.path[:0] = [str(Path(__file__).resolve().parents[2]), str(Path(__file__).resolve().parent / "unit")]

from signing_fixture import SITUATIONS, Pki  # noqa: E402

folder, unsigned = Path(sys.argv[1]), Path(sys.argv[2]).read_bytes()
pki = Pki(folder)
for situation in sys.argv[3:]:
    (folder / f"{situation}.exe").write_bytes(SITUATIONS[situation](pki, folder, unsigned))
