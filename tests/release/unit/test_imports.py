"""What each command needs: an unsigned release, the kit and verify-release run without
python3-pykcs11, which only the token's check imports."""

import subprocess
import sys
from pathlib import Path

CHECKOUT = Path(__file__).resolve().parents[3]


def test_only_the_token_check_needs_pykcs11() -> None:
    blocked = f"import sys; sys.path.insert(0, {str(CHECKOUT)!r}); sys.modules['PyKCS11'] = None; import release.main"
    subprocess.run([sys.executable, "-I", "-c", blocked], check=True)
    failed = subprocess.run([sys.executable, "-I", "-c", blocked + "; import release.token_check"], capture_output=True, text=True)
    assert failed.returncode != 0 and "PyKCS11" in failed.stderr
