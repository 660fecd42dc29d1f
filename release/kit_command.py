"""scripts/windows-kit.sh: the self-test kit, built as the release is."""

from __future__ import annotations

import hashlib
import shutil
from pathlib import Path

from release import packaging
from release.environment import build_environment, signing_environment
from release.build import build_launcher
from release.failures import SettingsRefused
from release.run import Run
from release.settings import Settings
from release.same_build import which_build

USAGE = """Makes dist/launcher-<version>-selftest.zip: the end-to-end suite for a real Windows, with the
launcher under test, the test programs, their fixtures and run-tests.cmd. Unpacked there and
started from an elevated prompt, it needs nothing else (no CMake, compiler or network).
It is built as the release is: a build folder of its own, the project's flags only, and the
CMake arguments given here (the same as the release's give the same launcher.exe; a level
other than requireAdministrator names the zip launcher-<version>-selftest-<level>.zip).
LAUNCHER_KIT_LAUNCHER=<path> puts another launcher.exe in its place (a signed one, say); the
last line says which it is: this build, unsigned or signed by whom, or another file.
LAUNCHER_DIST_DIR puts the zip elsewhere than dist/. Relative paths in these settings are taken
from the folder the script is started in. Like the release, a zip of its name in the dist
folder is this kit, whole, or there is none.

Exit status: 0 when the zip is made; 1 when it is not (the last line says why); 128 + the
signal's number when a signal ended it: 129 (SIGHUP), 130 (SIGINT, Ctrl-C), 143 (SIGTERM).
"""
# The kit builds the launcher, its end-to-end tests, the demo and the benchmark.
SOURCES = ("CMakeLists.txt", "CMakePresets.json", "LICENSE", "cmake", "launcher", "platform", "tests", "demo", "bench")


def kit(run: Run, checkout: Path, arguments: list[str], inputs: Settings) -> None:
    kit_launcher = inputs.path("LAUNCHER_KIT_LAUNCHER")
    packaging.name_the_zip(run, checkout, arguments, "selftest")
    run.publisher.lock(inputs.path("LAUNCHER_DIST_DIR") or checkout / "dist")
    if kit_launcher and not kit_launcher.is_file():
        raise SettingsRefused(f"LAUNCHER_KIT_LAUNCHER: {kit_launcher} is no file")
    work = packaging.start_work(run, inputs)
    build_env = build_environment(inputs.environment, work.files.tmp)
    # Telling a launcher.exe given in its place: this build, signed or not, or another file.
    tools = ["kit", "signing"] if kit_launcher else ["kit"]
    work.logged("installing the kit's tools", ["bash", str(checkout / "scripts/install-deps.sh"), *tools], build_env)
    sources = packaging.read_sources(work, checkout, inputs, build_env)

    build = work.files.build
    built = build_launcher(work, run.publisher, sources.checkout, SOURCES, "selftest", build, ["selftest_kit"], arguments,
                           build_env)
    folder = work.files.package(built.zip_name)
    shutil.copytree(build / "selftest-kit", folder, symlinks=True)
    launcher_is = "this build"
    if kit_launcher:
        shutil.copyfile(kit_launcher, folder / "launcher.exe")
        signing_env = signing_environment(inputs.environment, work.files.tmp)
        launcher_is = f"from LAUNCHER_KIT_LAUNCHER: {which_build(work, kit_launcher, build / 'launcher.exe', signing_env)}"
    launcher_sum = hashlib.sha256((folder / "launcher.exe").read_bytes()).hexdigest()
    published = packaging.zip_and_publish(run.publisher, work.files.zip(built.zip_name), folder, sources.epoch)
    run.say(f"self-test kit: {published}", f"  launcher.exe {launcher_sum}, {launcher_is}")
