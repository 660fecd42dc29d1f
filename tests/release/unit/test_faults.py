"""A fault of the program's own (an exception no step expects) is never a success: the release
ends with status 1 saying so, verify-release with status 2 and its verdict as the last line."""

import subprocess
import sys
from pathlib import Path

import pytest

CHECKOUT = Path(__file__).resolve().parents[3]

# Runs the command line with the named function made to raise, as a fault would.
FAULTY = """
import sys
sys.path.insert(0, {checkout!r})
from release import main, {module}
def fault(*arguments, **keywords):
    raise KeyError("planted fault")
{module}.{function} = fault
main.main({arguments!r})
"""


@pytest.mark.parametrize("module, function, arguments, status, last", [
    ("release_command", "checked_credentials", ["release"], 1, "release: failed: no zip was made"),
    ("verify_command", "read_claimed_build", ["verify-release", "{given}"], 2,
     "cannot check {given}: it failed on a fault of its own (the lines above): please report it"),
])
def test_a_fault_of_its_own_ends_with_a_failure_and_says_so(tmp_path: Path, module: str, function: str, arguments: list[str],
                                                             status: int, last: str) -> None:
    given = tmp_path / "dist/launcher-1.0.0-win32.zip"  # the release's earlier zip, or the zip to check
    given.parent.mkdir()
    given.write_bytes(b"PK")
    arguments = [argument.format(given=given) for argument in arguments]
    code = FAULTY.format(checkout=str(CHECKOUT), module=module, function=function, arguments=arguments)
    environment = {"PATH": "/usr/bin:/bin", "HOME": str(tmp_path), "TMPDIR": str(tmp_path),
                   "LAUNCHER_DIST_DIR": str(tmp_path / "dist")}
    ended = subprocess.run([sys.executable, "-I", "-X", "utf8", "-c", code], capture_output=True, text=True,
                           env=environment, timeout=600)
    lines = (ended.stderr + ended.stdout).splitlines()
    assert ended.returncode == status, lines[-8:]
    assert "KeyError: 'planted fault'" in ended.stderr
    assert any("failed on a fault of its own (the lines above): please report it" in line for line in lines)
    assert ended.stdout.splitlines()[-1:] == [last.format(given=given)] or ended.stderr.splitlines()[-1:] == [last.format(given=given)]
    assert given.exists() == (module == "verify_command"), "a failed release left the earlier zip of its name"
