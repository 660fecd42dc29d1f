"""Every message the release tooling can end with or say on its error output is in a table of
the pages: each headline it raises, each reason a failure names, each line of its own end, and
each reason it returns or keeps rather than raises (what a function that gives a text returns, a
fault or refusal it keeps, a warning it adds), since those reach the packager inside another
message. A message is read from the code as its literal parts (the placeholders between them
left out) and found in a table's first column by its first words of its own."""

import ast
import re
from pathlib import Path

import pytest

CHECKOUT = Path(__file__).resolve().parents[2]
# Calls whose words are a failure's: the helpers that raise it.
FAILING_CALLS = {"failed", "openssl_failed", "refused"}
# Calls that say a line on the error output, or a line of the run's own to the caller.
SAYING_CALLS = {"complain", "say"}
# Names a reason is kept under before it is said, and the list the warnings are added to.
KEPT_REASONS = {"fault", "refusal", "appended", "limit"}
WARNINGS = "said"


def literal_parts(node: ast.expr) -> list[str] | None:
    """The literal text of a string, an f-string or a sum of them, split where a value goes in;
    None for anything else."""
    if isinstance(node, ast.Constant) and isinstance(node.value, str):
        return [node.value]
    if isinstance(node, ast.JoinedStr):
        parts = [""]
        for value in node.values:
            if isinstance(value, ast.Constant):
                parts[-1] += str(value.value)
            else:
                parts.append("")
        return parts
    if isinstance(node, ast.BinOp) and isinstance(node.op, ast.Add):
        left, right = literal_parts(node.left), literal_parts(node.right)
        if left is None or right is None:
            return None
        return [*left[:-1], left[-1] + right[0], *right[1:]]
    return None


def called_name(call: ast.Call) -> str:
    return call.func.id if isinstance(call.func, ast.Name) else call.func.attr if isinstance(call.func, ast.Attribute) else ""


def returns_text(function: ast.FunctionDef) -> bool:
    return isinstance(function.returns, (ast.Name, ast.Constant)) and "str" in (getattr(function.returns, "id", None),
                                                                               getattr(function.returns, "value", None))


def reasons(tree: ast.AST) -> list[tuple[int, ast.expr]]:
    """The texts a module returns or keeps as reasons: each branch of a conditional one apart."""
    found: list[tuple[int, ast.expr]] = []
    for node in ast.walk(tree):
        if isinstance(node, ast.FunctionDef) and returns_text(node):
            found += [(each.lineno, each.value) for each in ast.walk(node) if isinstance(each, ast.Return) and each.value]
        elif (isinstance(node, ast.Assign) and len(node.targets) == 1 and isinstance(node.targets[0], ast.Name)
              and node.targets[0].id in KEPT_REASONS):
            found.append((node.lineno, node.value))
        elif (isinstance(node, ast.Call) and isinstance(node.func, ast.Attribute) and node.func.attr == "append"
              and isinstance(node.func.value, ast.Name) and node.func.value.id == WARNINGS and node.args):
            found.append((node.lineno, node.args[0]))
    branches: list[tuple[int, ast.expr]] = []
    while found:
        line, value = found.pop(0)
        if isinstance(value, ast.IfExp):
            found[:0] = [(line, value.body), (line, value.orelse)]
        else:
            branches.append((line, value))
    return branches


def messages(source: str) -> list[tuple[int, list[str]]]:
    """The messages of a module: what it raises, the words of its failing and saying calls,
    "<step> failed" of each logged step, and the reasons it returns or keeps."""
    found = []
    tree = ast.parse(source)
    for line, value in reasons(tree):
        parts = literal_parts(value)
        if parts is not None:
            found.append((line, parts))
    for node in ast.walk(tree):
        if isinstance(node, ast.Raise) and isinstance(node.exc, ast.Call) and node.exc.args:
            words = node.exc.args[0]
        elif isinstance(node, ast.Call) and node.args and called_name(node) in FAILING_CALLS | SAYING_CALLS:
            words = node.args[-1] if called_name(node) == "openssl_failed" else node.args[0]
        elif isinstance(node, ast.Call) and node.args and called_name(node) == "logged":
            step = literal_parts(node.args[0])
            words = ast.Constant(f"{step[0]} failed") if step and len(step) == 1 else node.args[0]
        else:
            continue
        parts = literal_parts(words)
        if parts is not None:
            found.append((node.lineno, parts))
    return found


def own_words(parts: list[str]) -> list[str]:
    """What a table must hold of a message, in its order: its literal parts from the start until
    they make 48 characters (the last one cut there), so that a table may leave out the rest
    with "…". A message of no words of its own (a line passed on) needs none."""
    words: list[str] = []
    left = 48
    for part in parts:
        part = part.strip()
        if part and left > 0:
            words.append(part[:left])
            left -= len(words[-1])
    return words


def in_a_table(words: list[str], cells: list[str]) -> bool:
    """Whether one cell holds the words, in their order."""
    def holds(cell: str) -> bool:
        at = 0
        for each in words:
            at = cell.find(each, at)
            if at < 0:
                return False
            at += len(each)
        return True
    return any(holds(cell) for cell in cells)


def first_cells(page: str) -> list[str]:
    """The first column of every table row of a page, its code marks taken away."""
    return [line.split(" | ")[0][2:].replace("`", "") for line in page.splitlines()
            if line.startswith("| ") and not re.match(r"\|-", line)]


def test_messages_are_read_with_their_placeholders_left_out() -> None:
    source = '''
def f(run, x, errors):
    raise Failure(f"the file {x} is no file")
    openssl_failed(errors, f"{x} holds no private key")
    run.work.logged("configuring", [])
    run.complain("  " + x)

def why(x) -> str:
    fault = f"it is {x}" if x else "it is none"
    said.append("a warning")
    return "" if fault else f"no {x} here"
'''
    assert sorted(parts for _, parts in messages(source)) == sorted([
        ["the file ", " is no file"], ["", " holds no private key"], ["configuring failed"],
        ["it is ", ""], ["it is none"], ["a warning"], [""], ["no ", " here"]])
    assert own_words(["the file ", " is no file"]) == ["the file", "is no file"]
    assert own_words(["the key file ", " (LAUNCHER_SIGN_PKCS12) is a PEM file, not PKCS#12: make one"]) == [
        "the key file", "(LAUNCHER_SIGN_PKCS12) is a PEM file"]
    assert own_words(["  ", "", ""]) == []


@pytest.mark.parametrize("parts, cell, found", [
    (["the key file ", " (LAUNCHER_SIGN_PKCS12) is not there"], "the key file <file> (LAUNCHER_SIGN_PKCS12) is not there", True),
    (["the key file ", " (LAUNCHER_SIGN_PKCS12) is no readable file"], "the key file <file> (LAUNCHER_SIGN_PKCS12) is not there", False),
    (["cannot put ", " into ", ""], "cannot put <zip> into <path>", True),
    (["cannot put ", " into ", ""], "cannot write into <path>", False),
])
def test_a_message_is_found_by_its_own_words(parts: list[str], cell: str, found: bool) -> None:
    assert in_a_table(own_words(parts), first_cells(f"| {cell} | cause | what to do |\n")) is found


def test_every_message_of_the_release_tooling_is_in_a_table_of_the_pages() -> None:
    cells = [cell for page in sorted((CHECKOUT / "docs").glob("*.md")) for cell in first_cells(page.read_text(encoding="utf-8"))]
    found, missing = [], []
    for module in sorted((CHECKOUT / "release").glob("*.py")):
        for line, parts in messages(module.read_text(encoding="utf-8")):
            words = own_words(parts)
            found.append(words)
            if words and not in_a_table(words, cells):
                missing.append(f"release/{module.name}:{line}: {''.join(part or '…' for part in parts)}")
    assert ["configuring failed"] in found and ["it is no readable file"] in found, "release/ was not read"
    assert not missing, "messages in no table of docs/:\n" + "\n".join(missing)
