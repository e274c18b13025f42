#!/usr/bin/env python3
"""Refuses catch blocks that drop an error in silence.

A catch block passes when its body rethrows or raises (`throw`, a `Raise`
call), returns a value, logs (a call whose name holds `Log`), or keeps the
error (it names the caught variable, `std::current_exception` or
`ErrorFromException`). An empty body, or one that only sets flags or clears
state, is refused: drop an error on purpose through `rt::IgnoreErrors` or
`rt::IgnoreAnyError` (automation/ignore_errors.h), which name the reason at
the call.

The catches that stay as they are, each with its reason, are listed in
scripts/catch_allowlist.txt: one line per file, "path count reason", where
count is how many refused catches the file may hold. Entries whose reason
begins with "to-do:" are known faults not yet mended. A file holding more
than its count fails the check; one holding fewer is reported so that the
list can be lowered.

Test sources (*_test.cpp, *_fuzz.cpp and the test helper headers) and the
build folders are left out.

Exit status 0 when every catch passes or is listed, 1 with one line per
refused catch, 2 when the allowed list cannot be read.
"""

import os
import re
import sys

from source_checks import report, repository_root, source_files

CATCH = re.compile(r"\bcatch\s*\(([^)]*)\)\s*\{")
HANDLED = re.compile(
    r"\bthrow\b|\bRaise\w*\s*\(|\breturn\s+[^;\s]|Log\w*\s*\(|current_exception|ErrorFromException")
# Comments and literals are blanked (keeping offsets and lines) before the
# scan, so that a brace or a word inside them counts for nothing.
BLANKED = re.compile(
    r'//[^\n]*|/\*.*?\*/|(?:u8|u|U|L)?R"([^(\s]*)\(.*?\)\1"|(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*"|'
    r"(?:u8|u|U|L)?'(?:\\.|[^'\\\n])*'",
    re.S)


def blank(text):
    # A literal keeps a mark ("x"), so that "return u\"\";" still returns a value.
    return BLANKED.sub(lambda m: re.sub(r"[^\n]", " " if m.group(0)[0] == "/" else "x", m.group(0)), text)


def refused_catches(text):
    """(line, body) of every catch in text that drops its error."""
    code = blank(text)
    found = []
    for m in CATCH.finditer(code):
        i, depth = m.end(), 1
        while depth and i < len(code):
            if code[i] == "{":
                depth += 1
            elif code[i] == "}":
                depth -= 1
            i += 1
        body = code[m.end():i - 1].strip()
        decl = m.group(1).split()
        var = decl[-1].lstrip("&*") if len(decl) > 1 else None
        if body and (HANDLED.search(body) or (var and re.search(r"\b" + re.escape(var) + r"\b", body))):
            continue
        found.append((code.count("\n", 0, m.start()) + 1, " ".join(body.split())))
    return found


def read_allowed(path):
    """{file: (count, reason)} from the allowed list; raises ValueError."""
    allowed = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            parts = line.split(None, 2)
            if len(parts) < 3 or not parts[1].isdigit():
                raise ValueError(f"{path}:{number}: expected 'path count reason'")
            allowed[parts[0]] = (int(parts[1]), parts[2])
    return allowed


def main(argv):
    root = repository_root(argv, "Refuses empty and silent catch blocks outside scripts/catch_allowlist.txt.",
                           "Exit status: 0 all pass, 1 refused catches found, 2 the allowed list cannot be read.")
    list_path = os.path.join(root, "scripts", "catch_allowlist.txt")
    try:
        allowed = read_allowed(list_path)
    except (OSError, ValueError) as e:
        print(f"check_catches: cannot read the allowed list: {e}", file=sys.stderr)
        return 2
    problems, lower, checked, listed = [], [], 0, 0
    for rel in source_files(root):
        checked += 1
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            found = refused_catches(f.read())
        count = allowed.get(rel, (0, ""))[0]
        listed += min(count, len(found))
        if len(found) > count:
            for line, body in found:
                problems.append(f"{rel}:{line}: catch drops its error ({'empty' if not body else body[:60]})")
            if count:
                problems.append(f"{rel}: {len(found)} such catches, {count} allowed by {list_path}")
        elif len(found) < count:
            lower.append(f"{rel}: {len(found)} listed catches left, the list allows {count}: lower it")
    for n in lower:
        print(f"check_catches: {n}", file=sys.stderr)
    return report(problems,
                  "check_catches: rethrow, return or log the error, or drop it through rt::IgnoreErrors with its reason",
                  f"check_catches: {checked} files pass ({listed} catches on the allowed list)")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
