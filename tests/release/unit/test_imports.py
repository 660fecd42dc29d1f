"""What each command needs: an unsigned release, the kit and verify-release run without
python3-pykcs11, which only the token's check imports; and Debian's libraries, whatever a site
folder of another installer holds."""

import subprocess
import sys
from pathlib import Path

CHECKOUT = Path(__file__).resolve().parents[3]


def test_only_the_token_check_needs_pykcs11() -> None:
    blocked = f"import sys; sys.path.insert(0, {str(CHECKOUT)!r}); sys.modules['PyKCS11'] = None; import release.main"
    subprocess.run([sys.executable, "-I", "-c", blocked], check=True)
    failed = subprocess.run([sys.executable, "-I", "-c", blocked + "; import release.token_check"], capture_output=True, text=True)
    assert failed.returncode != 0 and "PyKCS11" in failed.stderr


def test_no_module_of_the_tooling_hides_a_standard_one() -> None:
    # A script of release/ started as "python3 release/<script>.py" has release/ first on its
    # path: a module there named as a standard one is what Python's own modules then import.
    names = {path.stem for path in (CHECKOUT / "release").glob("*.py")}
    assert names & sys.stdlib_module_names == set()
    script = subprocess.run([sys.executable, "-I", "-c", "import runpy, sys; sys.path.insert(0, sys.argv[1]); "
                             "sys.argv = sys.argv[2:]; runpy.run_path(sys.argv[0], run_name='__main__')",
                             str(CHECKOUT / "release"), str(CHECKOUT / "release/settings.py")], capture_output=True, text=True)
    assert script.returncode == 0 and "LAUNCHER_DIST_DIR" in script.stdout, script.stderr


def test_debians_libraries_are_taken_not_a_newer_one_of_another_site_folder(tmp_path: Path) -> None:
    # As pip puts a newer cryptography into /usr/local's dist-packages, which -I keeps on the path.
    site = tmp_path / "local/lib/python3.11/dist-packages"
    (site / "cryptography").mkdir(parents=True)
    (site / "cryptography/__init__.py").write_text("import warnings\nwarnings.warn('a newer cryptography', DeprecationWarning)\n"
                                                   "raise ImportError('not the library the tooling was made with')\n")
    started = (f"import runpy, sys; sys.path.insert(0, {str(site)!r}); sys.argv = ['main.py', 'release', '--help']; "
               f"runpy.run_path({str(CHECKOUT / 'release/main.py')!r}, run_name='__main__')")
    done = subprocess.run([sys.executable, "-I", "-W", "default", "-c", started], capture_output=True, text=True)
    assert done.returncode == 0 and "LAUNCHER_DIST_DIR" in done.stdout and done.stderr == "", done.stderr
