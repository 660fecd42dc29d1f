"""The release tooling's one entry point, which scripts/release.sh, scripts/windows-kit.sh and
scripts/verify-release.sh start with Debian's own Python, isolated (-I: nothing of the caller's
PYTHONPATH, PYTHONHOME, PYTHONSTARTUP or user site)."""

from __future__ import annotations

import signal

# Until the run's own handlers are set, Ctrl-C ends this as it ends any program, by the signal,
# without Python's KeyboardInterrupt traceback (SIGTERM and SIGHUP already do). start.sh blocks
# SIGINT while Python starts: one that came meanwhile is delivered here.
signal.signal(signal.SIGINT, signal.SIG_DFL)
signal.pthread_sigmask(signal.SIG_UNBLOCK, [signal.SIGINT])

import os  # noqa: E402
import sys  # noqa: E402
from pathlib import Path  # noqa: E402

CHECKOUT = Path(__file__).resolve().parent.parent
# Debian's libraries (those install-deps installs and BUILDINFO names), never a newer one that pip
# put into a site folder of its own, as /usr/local's: its warnings and its ways are not what this
# was made and checked with, and they would reach the packager.
DEBIAN_LIBRARIES = "/usr/lib/python3/dist-packages"
sys.path[:] = [str(CHECKOUT), *(entry for entry in sys.path if entry == DEBIAN_LIBRARIES
                                or not entry.rstrip("/").endswith(("site-packages", "dist-packages")))]

from release import kit_command, release_command, settings, verify_command  # noqa: E402
from release.arguments import wants_help  # noqa: E402
from release.failures import Failure, SettingsRefused, UsageError  # noqa: E402
from release.interrupts import Interrupted, die_of  # noqa: E402
from release.run import Run, complain_fault, write  # noqa: E402

OWN_FAULT = "failed on a fault of its own (the lines above): please report it"
COMMANDS = {"release": ("release", release_command.USAGE, release_command.release),
            "windows-kit": ("self-test-kit", kit_command.USAGE, kit_command.kit),
            "verify-release": ("verify-release", verify_command.USAGE, verify_command.verify)}


def started_in() -> Path:
    """The folder the command was started in, as the caller's shell names it."""
    here = os.environ.get("PWD", "")
    try:
        if here.startswith("/") and os.path.samefile(here, "."):
            return Path(here)
    except OSError:
        pass
    return Path(os.getcwd())


def main(arguments: list[str]) -> None:
    command, arguments = arguments[0], arguments[1:]
    if command == "token-check":
        # Only a release signed on a token needs PyKCS11 (python3-pykcs11), in this step alone.
        from release import token_check
        sys.exit(token_check.main(arguments))
    script, usage, act = COMMANDS[command]
    if wants_help(arguments):
        write(1, usage)  # a reader that has gone is no failure
        sys.exit(0)
    run = Run(script)
    inputs = settings.Settings(dict(os.environ), started_in())
    run.publisher.promises_zip = command != "verify-release"
    try:  # a signal at any moment up to the end's start, a failure's words included, is an interrupt
        run.catch_signals()
        try:
            refused = settings.unknown(inputs.environment, script)  # a misspelt setting, before anything runs
            if refused:
                raise SettingsRefused(refused)
            status = act(run, CHECKOUT, arguments, inputs) or 0
        except UsageError:
            write(2, usage)
            status = 2
        except Failure as failure:
            status = failed(run, command, inputs, arguments, run.as_said(failure))
        except Exception as error:  # a fault of this program: said as one, and the promise kept all the same
            said = run.temporary_fault(error)
            if said is None:
                complain_fault(run)
                said = Failure(OWN_FAULT)
            status = failed(run, command, inputs, arguments, said)
        run.end(status)
        interrupted = None
    except Interrupted as interrupt:
        if not interrupt.begun:
            die_of(interrupt.signum)  # nothing of the run is anywhere yet
        run.complain(f"interrupted (SIG{signal_name(interrupt.signum)})")
        status, interrupted = 128 + interrupt.signum, interrupt.signum
        run.end(status)
    # The process ends here alone: by the signal that interrupted the run, or with its status.
    if interrupted is not None:
        die_of(interrupted)
    os._exit(status)


def failed(run: Run, command: str, inputs: settings.Settings, arguments: list[str], said: Failure) -> int:
    """The one translation of a failure, as the packager must read it, into lines and a status:
    a release or a kit fails (1); verify-release cannot check (2), and says why in its last line
    as its verdicts do."""
    if command != "verify-release":
        run.complain_said(said)
        return 1
    why = f"it {said.headline}" if said.headline == OWN_FAULT else said.headline
    for line in said.above:
        run.complain(line)
    run.complain(f"cannot check: {why}")
    run.say(f"cannot check {verify_command.path_to_check(inputs, arguments[0])}: {why}")
    return 2


def signal_name(signum: int) -> str:
    return signal.Signals(signum).name.removeprefix("SIG")


if __name__ == "__main__":
    main(sys.argv[1:])
