"""What the source checks of the test run share: the non-test sources of the
repository, the command line naming its root, and the closing report."""

import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".cpp")
TEST_FILE = re.compile(r"(_test\.cpp|_fuzz\.cpp|test_util\.h|test_support\.h|test_fixture\.h)$")


def source_files(root):
    """Every non-test .h and .cpp below root, as sorted paths relative to it
    ("engine/storage/bytes.h"); hidden folders and the build tree are left out."""
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root)
        dirnames[:] = sorted(d for d in dirnames if not d.startswith(".") and not (rel_dir == "." and d == "build"))
        for name in sorted(filenames):
            if name.endswith(SOURCE_SUFFIXES) and not TEST_FILE.search(name):
                yield os.path.normpath(os.path.join(rel_dir, name)).replace(os.sep, "/")


def repository_root(argv, description, epilog):
    """The root the command line names (default: the folder above scripts/);
    --help prints the description and the exit statuses."""
    parser = argparse.ArgumentParser(description=description, epilog=epilog)
    parser.add_argument("root", nargs="?", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."),
                        help="the repository's root (default: the folder above this script)")
    return parser.parse_args(argv[1:]).root


def report(problems, failure, success):
    """Prints each problem and failure (to standard error) when there are
    any, else success; the exit status: 1 or 0."""
    for p in problems:
        print(p)
    if problems:
        print(failure, file=sys.stderr)
        return 1
    print(success)
    return 0
