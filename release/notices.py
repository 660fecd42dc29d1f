"""NOTICES.txt, for the packagers' editors with Windows line ends as README.txt: for each Debian
package whose files went into launcher.exe, its version, those files, and the copyright lines and
licence texts its copyright file gives for them (the file whole, where it is in no
machine-readable format), and the DLLs it needs from Windows."""

from __future__ import annotations

from release.licensing import MadeOf



def indented(text: str) -> list[str]:
    return [f"    {line}".rstrip() for line in text.strip("\n").split("\n")]


def notices(version: str, made_of: MadeOf) -> bytes:
    title = f"What launcher.exe {version} is made of"
    lines = [title, "=" * len(title), "",
             "Beside the project's own code (MIT, see LICENSE), launcher.exe holds the files below of these",
             "Debian packages, linked in statically by its build: each package's notices follow, as its",
             "copyright file gives them. The SPDX licence of each file is given after it.", "",
             f"From Windows it needs, and does not hold: {', '.join(made_of.system_dlls)}."]
    for package in made_of.packages:
        heading = f"{package.package} {package.version} ({package.architecture})"
        lines += ["", "", heading, "-" * len(heading), "", f"Its files in launcher.exe ({package.licence()}):"]
        for each in package.files:
            source = f", from {each.part.source}" if each.part.source else ""
            lines.append(f"    {each.part.input.name()}{source}: {each.licence}")
        if package.whole_file:
            lines += ["", f"Its copyright file (/usr/share/doc/{package.package}/copyright), whole:", ""]
            lines += indented(package.whole_file)
            continue
        lines += ["", "Copyright:", *(f"    {line}" for line in package.copyright)]
        for licence in package.licences:
            lines += ["", f"License: {licence.name} ({licence.spdx})", *indented(licence.text)]
    return "".join(line + "\r\n" for line in lines).encode("utf-8", "surrogateescape")
