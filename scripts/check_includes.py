#!/usr/bin/env python3
"""Checks every quoted #include against the layer table of docs/architecture.md.

The table under "## Layers and folders" lists the folders lowest layer first;
the folders named in one row (in backticks, ending in "/") are layers in the
order the row names them. A source file of a layer may include headers of its
own layer and of the layers before it, never of a later one, nor a header of a
folder the table does not list. A file belongs to the longest folder of the
table its path begins with. Test sources (*_test.cpp, *_fuzz.cpp and the test
helper headers) are left out: a test program links what its test needs.
Files of folders outside the table (tools/, bench/) are not checked.

It also refuses, in every non-test source below the assembly point (main/),
a call of a process-wide accessor of the running state (the current
database, the core's or the shell's state, the interpreter's scopes and form
session, a table of file engines by number, a shared data engine, the
designer's layout and the layout readers' defaulted lists) and of an
installer filling a process-wide hook (the dialog service included: a
session's boxes go through the service it holds): such state belongs to the session the assembly point makes
and hands down (a file's engine to the Database that opened it). The folders and files
that still use them are listed, each with its reason, in
scripts/accessor_allowlist.txt ("prefix reason" per line). Interpreted code
reaches its session only through what it is handed (the scopes of its run,
the session they hold): the names of the thread binding it once had
(RunningSession, RunScopes and their bindings, and what reached the running
session's Screen and declared procedures through it) are refused
everywhere, vba/ included; code hands the session or the run's scopes to
the interpreter instead.

Exit status 0 when every include keeps to the order and no accessor is used
outside the list, 1 with one line per include or use that does not, 2 when
the table cannot be read.

Usage: scripts/check_includes.py [--help] [REPO_ROOT]
"""

import os
import re
import sys

from source_checks import report, repository_root, source_files

TABLE_HEADING = "## Layers and folders"
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
FOLDER = re.compile(r"`([A-Za-z0-9_./-]+/)`")
ACCESSOR = re.compile(r"\b(GetCurrentDatabase|SetCurrentDatabase|CoreState|Shell|ShellSession|FormSession|Scopes|"
                      r"ClearGuardedFiles|GuardFileFamily|Install[A-Z]\w*|EngineOf|ExistingEngine|Engines|"
                      r"SetDialogService|WinPalDialogs|GetDialogs|SharedDataEngine|DesignerLayout|SetDesignerLayout|"
                      r"GetDesignerLayout|LayoutDefaultedProps)\s*\(")
RUN_BINDING = re.compile(r"\b(RunningSession|RunningSessionOrNull|RunScopes|SessionBinding|ScopesGuard|"
                         r"GetScreenObject|RegisterDeclaredProcedure)\b")
ASSEMBLY_POINT = "main/"
ALLOWLIST = os.path.join("scripts", "accessor_allowlist.txt")


def read_allowlist(path):
    """The path prefixes allowed to use the accessors (empty when the list
    cannot be read)."""
    prefixes = []
    try:
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.strip()
                if line and not line.startswith("#"):
                    prefixes.append(line.split()[0])
    except OSError:
        pass
    return prefixes


def read_layers(doc_path):
    """The table's folders in layer order: a list of folder prefixes (empty
    when the page cannot be read)."""
    try:
        with open(doc_path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError:
        return []
    try:
        start = lines.index(TABLE_HEADING)
    except ValueError:
        return []
    folders, in_table = [], False
    for line in lines[start + 1:]:
        if line.startswith("## "):
            break
        if not line.startswith("|"):
            if in_table:
                break
            continue
        in_table = True
        cells = line.split("|")
        if len(cells) < 3 or set(cells[1].strip()) <= set("-: "):
            continue  # the separator row
        for folder in FOLDER.findall(cells[1]):
            if folder not in folders:
                folders.append(folder)
    return folders


def layer_of(path, folders):
    """The index of the longest table folder that path lies in, or None."""
    best = None
    for i, folder in enumerate(folders):
        if path.startswith(folder) and (best is None or len(folder) > len(folders[best])):
            best = i
    return best


def main(argv):
    root = repository_root(argv, "Checks every quoted #include against the layer table of docs/architecture.md.",
                           "Exit status: 0 every include keeps to the order, 1 includes against it, 2 no layer table.")
    doc = os.path.join(root, "docs", "architecture.md")
    folders = read_layers(doc)
    if len(folders) < 2:
        print(f"check_includes: no layer table under '{TABLE_HEADING}' in {doc}", file=sys.stderr)
        return 2
    top_folders = {f.split("/", 1)[0] + "/" for f in folders}
    allowed = read_allowlist(os.path.join(root, ALLOWLIST))
    problems = []
    checked = 0
    for rel in source_files(root):
        own = layer_of(rel, folders)
        if own is None:
            continue
        checked += 1
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            accessors_checked = not rel.startswith(ASSEMBLY_POINT) and not any(rel.startswith(p) for p in allowed)
            for number, line in enumerate(f, 1):
                code = line.split("//", 1)[0]
                for use in RUN_BINDING.finditer(code):
                    problems.append(f"{rel}:{number}: uses {use.group(1)}, a thread binding of the interpreter's run; "
                                    f"hand the session or the run's scopes down (RunProcedure, EvalExpr, Evaluate) "
                                    f"instead")
                if accessors_checked:
                    code = line.split("//", 1)[0]
                    for use in ACCESSOR.finditer(code):
                        problems.append(f"{rel}:{number}: calls {use.group(1)}, process-wide state below the assembly "
                                        f"point; take it from the session handed in (or list the file in {ALLOWLIST})")
                m = INCLUDE.match(line)
                if not m:
                    continue
                header = m.group(1)
                target = layer_of(header, folders)
                if target is None:
                    # A header of the repository outside the table's folders
                    # (tools/, bench/) sits above every layer.
                    if os.path.exists(os.path.join(root, header)) and header.split("/", 1)[0] + "/" not in top_folders:
                        problems.append(f"{rel}:{number}: includes {header}, of a folder the layer table does not list")
                    continue
                if target > own:
                    problems.append(
                        f"{rel}:{number}: includes {header} ({folders[target]}), a layer above its own ({folders[own]})")
    return report(problems, f"check_includes: {len(problems)} include(s) against the layer order of docs/architecture.md "
                  f"or process-wide accessor(s) outside {ALLOWLIST}",
                  f"check_includes: {checked} files keep to the layer order ({len(folders)} layers)")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
