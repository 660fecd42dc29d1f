"""The environment's LAUNCHER_ names: a misspelt setting refused with the nearest one, a
setting of any program of the project left alone; and the values of a setting, read as taken."""

import re
from pathlib import Path

import pytest

from release import settings
from release.failures import SettingsRefused
from release.release_command import signing_of
from release.settings import Settings


@pytest.mark.parametrize("environment, said", [
    ({"LAUNCHER_SIGNED_EXEC": "x"}, "LAUNCHER_SIGNED_EXEC is no setting of release: did you mean LAUNCHER_SIGNED_EXE?"),
    ({"LAUNCHER_KIT_LAUNCHR": "x"}, "LAUNCHER_KIT_LAUNCHR is no setting of release: did you mean LAUNCHER_KIT_LAUNCHER?"),
    ({"LAUNCHER_SIGN_PIN": "x"}, "LAUNCHER_SIGN_PIN is no setting of release: did you mean LAUNCHER_SIGN_PIN_FILE?"),
    ({"LAUNCHER_ANYTHING": ""}, "LAUNCHER_ANYTHING is no setting of release, nor of any program of this project: "
                                "unset it (env -u LAUNCHER_ANYTHING), or name it otherwise"),
    # Each setting of a command, and of the project's other programs, whichever command reads it.
    ({name: "x" for name in settings.NAMES + settings.OTHER_PROGRAMS}, ""),
    ({"CFLAGS": "-O0", "SOURCE_DATE_EPOCH": "1", "launcher_dist_dir": "x"}, ""),
])
def test_a_launcher_name_no_program_takes_is_refused_naming_the_nearest(environment: dict[str, str], said: str) -> None:
    assert settings.unknown(environment, "release") == said


@pytest.mark.parametrize("seconds, taken", [
    ("", 120), ("1", 1), ("999999", 999999),
    ("0", None), ("1000000", None), ("-5", None), ("1.5", None), ("abc", None), ("٣", None), (" 30", None),
])
def test_the_authoritys_time_limit_is_a_whole_number_of_seconds_up_to_six_digits(seconds: str, taken: int | None) -> None:
    caller = {"LAUNCHER_SIGN_PKCS12": "k.p12", "LAUNCHER_SIGN_PASSWORD_FILE": "p", "LAUNCHER_SIGN_TIMESTAMP_SECONDS": seconds,
              "LAUNCHER_SIGN_TIMESTAMP_URL": "http://timestamp.example.org"}
    if taken is None:
        with pytest.raises(SettingsRefused, match=f"must be a positive whole number of seconds \\(at most 999999\\), not \"{re.escape(seconds)}\""):
            signing_of(Settings(caller, Path('/')))
    else:
        assert signing_of(Settings(caller, Path('/'))).seconds == taken


def test_the_authoritys_time_limit_without_an_authority_is_said_to_do_nothing() -> None:
    caller = {"LAUNCHER_SIGN_PKCS12": "k.p12", "LAUNCHER_SIGN_PASSWORD_FILE": "p", "LAUNCHER_SIGN_TIMESTAMP_SECONDS": "30"}
    with pytest.raises(SettingsRefused, match="LAUNCHER_SIGN_TIMESTAMP_SECONDS is set, but LAUNCHER_SIGN_TIMESTAMP_URL is not"):
        signing_of(Settings(caller, Path('/')))
    assert signing_of(Settings({**caller, "LAUNCHER_SIGN_TIMESTAMP_SECONDS": ""}, Path("/"))).seconds == 120
