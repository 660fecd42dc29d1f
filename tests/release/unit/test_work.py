"""The run's steps: each in a session of its own, whose whole group ends with it, zombies
included, whatever reaps the orphans above the run; and the log of a failed one, kept with the
logs it names."""

import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

from release.work import StepFailed, Work

CHECKOUT = Path(__file__).resolve().parents[3]
# A step whose leader has a child: killed together, the child can outlive its parent for a moment
# and become an orphan, as a compiler does whose driver ends first.
WITH_A_CHILD = ["sh", "-c", 'echo $$ >"$0"; sleep 1000 & exec sleep 1000']
# What stands above the run where PID 1 reaps nothing but its own child (a container's tail -f
# /dev/null, say): a reaper of orphans that never reaps them.
NO_REAPER = textwrap.dedent("""
    import ctypes, subprocess, sys
    ctypes.CDLL(None).prctl(36, 1, 0, 0, 0)
    sys.exit(subprocess.run(sys.argv[1:]).returncode)
""")
SCENARIO = textwrap.dedent("""
    import os, sys
    from pathlib import Path
    sys.path.insert(0, sys.argv[1])
    from release.work import Work
    root = Path(sys.argv[2])
    work = Work(root, root / "log")
    status = work.run_step(sys.argv[4:], {"PATH": "/usr/bin:/bin"}, seconds=0.5)
    group = int(Path(sys.argv[3]).read_text())
    try:
        os.killpg(group, 0)
        print(f"status {status}, and its group is still there")
    except ProcessLookupError:
        print(f"status {status}, and its group is gone")
""")


def test_a_step_ended_takes_its_whole_group_with_it_where_nothing_reaps_its_orphans(tmp_path: Path) -> None:
    ended = subprocess.run([sys.executable, "-c", NO_REAPER, sys.executable, "-I", "-c", SCENARIO, str(CHECKOUT), str(tmp_path),
                            str(tmp_path / "group"), *WITH_A_CHILD, str(tmp_path / "group")],
                           capture_output=True, text=True, timeout=60)
    assert ended.stdout.strip() == "status None, and its group is gone", ended.stdout + ended.stderr


def test_a_failed_steps_log_keeps_the_logs_it_names_from_the_work_folder(tmp_path: Path) -> None:
    work = Work(tmp_path / "work", tmp_path / "launcher-release.x.log")
    named = work.files.root / "build/CMakeFiles/CMakeError.log"
    named.parent.mkdir(parents=True)
    named.write_text("why the compiler failed\n")
    outside = tmp_path / "elsewhere.log"
    outside.write_text("not the run's\n")
    work.log.write_text(f'CMake Error: it failed\nSee also "{named}".\nSee also "{outside}".\n'
                        f'See also "{work.files.root / "gone.log"}".\nat "{work.files.root / "toolchain.cmake"}"\n')
    (work.files.root / "toolchain.cmake").write_text("set(X 1)\n")
    with pytest.raises(StepFailed, match="^configuring failed$") as failed:
        work.failed_with_log("configuring")
    kept = tmp_path / "launcher-release.x.CMakeError.log"
    assert kept.read_text() == "why the compiler failed\n"
    assert outside.exists() and (work.files.root / "toolchain.cmake").exists()
    assert f"  and {named}, which it names, kept as {kept}" in failed.value.above
    assert work.keep_log
