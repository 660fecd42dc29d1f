"""JUnit XML for scripts/test.sh and the workflow, with Debian's Python alone:

  junit.py of-output <suite> <log> <status> <report.xml>
      the cases of a shell suite from its output: each line a check wrote once it held (indented
      by two spaces or more under a heading, the unindented line above it) a passed case; its
      "FAILED: <why>" a failed one; a suite that failed without saying so one failed case too.
  junit.py count <report.xml>
      "<cases> cases, <failed> failed" of a report, or nothing where it holds no case.
  junit.py summary <folder>
      Markdown for a job summary: each report's cases and failures, and the failed cases by name.
"""

from __future__ import annotations

import re
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

# Characters XML 1.0 cannot hold, which a tool's output may: dropped from what is reported.
NOT_XML = re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f\ufffe\uffff]")


def of_output(suite: str, log: Path, status: int, report: Path) -> None:
    lines = [NOT_XML.sub("", line) for line in log.read_bytes().decode("utf-8", "replace").splitlines()]
    cases: list[tuple[str, str | None]] = []
    heading = suite
    for line in lines:
        if line.startswith("FAILED: "):
            cases.append((f"{heading}: {line.removeprefix('FAILED: ')}", "\n".join(lines[-40:])))
        elif line.startswith("  ") and line.strip():
            cases.append((f"{heading}: {line.strip()}", None))
        elif line.strip() and not line.startswith((" ", "\t")):
            heading = line.strip()
    if status != 0 and not any(failure for _, failure in cases):
        cases.append((f"{suite}: ended with status {status}", "\n".join(lines[-40:])))
    failed = sum(1 for _, failure in cases if failure)
    root = ElementTree.Element("testsuites", tests=str(len(cases)), failures=str(failed))
    element = ElementTree.SubElement(root, "testsuite", name=suite, tests=str(len(cases)), failures=str(failed))
    for name, failure in cases:
        case = ElementTree.SubElement(element, "testcase", classname=suite, name=name)
        if failure is not None:
            ElementTree.SubElement(case, "failure", message=name).text = failure
    ElementTree.ElementTree(root).write(report, encoding="utf-8", xml_declaration=True)


def cases_of(report: Path) -> tuple[int, list[str]]:
    """The number of cases a report holds, and the names of those that failed."""
    root = ElementTree.parse(report).getroot()
    cases = list(root.iter("testcase"))
    failed = [f"{case.get('classname', '')}: {case.get('name', '')}".removeprefix(": ") for case in cases
              if case.find("failure") is not None or case.find("error") is not None or case.get("status") == "fail"]
    return len(cases), failed


def count(report: Path) -> None:
    if report.is_file():
        cases, failed = cases_of(report)
        if cases:
            print(f"{cases} cases, {len(failed)} failed")


def summary(folder: Path) -> None:
    print("| suite | cases | failed |\n| --- | --- | --- |")
    failures = []
    for report in sorted(folder.glob("*.xml")):
        cases, failed = cases_of(report)
        print(f"| {report.stem} | {cases} | {len(failed)} |")
        failures += [f"- {report.stem}: {name}" for name in failed]
    if failures:
        print("\n**Failed cases**\n")
        print("\n".join(failures))


def main(arguments: list[str]) -> int:
    if len(arguments) == 5 and arguments[0] == "of-output":
        of_output(arguments[1], Path(arguments[2]), int(arguments[3]), Path(arguments[4]))
    elif len(arguments) == 2 and arguments[0] == "count":
        count(Path(arguments[1]))
    elif len(arguments) == 2 and arguments[0] == "summary":
        summary(Path(arguments[1]))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
