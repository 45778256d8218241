#!/usr/bin/python3
"""The command words on the way in: a missing '@' list file ends the run with code 1 and its
message before anything is shown (a 31st word no longer reaches the program's tail: the launcher
hands long command lines over in a list file); the messages reach standard output with
DOS line ends turned into LF. The hidden exit keys Alt-N Alt-M, typed in the picker, end the run
with code 1 and the memory report; Alt-N Alt-N Alt-M is no exit sequence."""
import os
import re
import subprocess
import sys
import tempfile

SOURCE = os.environ.get("TAVRO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BINARY = os.environ.get("TAVRO_BINARY", os.path.join(SOURCE, "build", "tavro"))


def run(words, cwd):
    return subprocess.run([BINARY, "--display=none"] + words, cwd=cwd, capture_output=True, timeout=60)


def main():
    if not os.access(BINARY, os.X_OK):
        print("SKIP: no tavro binary at " + BINARY)
        return 0
    failures = []
    with tempfile.TemporaryDirectory() as work:
        cases = [
            (["@nosuchfile"], 1, b"\nABORT:- CANNOT FIND '@' FILE!\n"),
            (["/k", "@NoSuchFile", "pic.gif"], 1, b"\nABORT:- CANNOT FIND '@' FILE!\n"),
        ]
        for words, code, out in cases:
            r = run(words, work)
            if r.returncode != code or r.stdout != out:
                failures.append("%s: code %d, output %r" % (" ".join(words[:3]), r.returncode, r.stdout))
    banner = rb"TAVRO 2\.1 - July 25, 1990\n"
    report = rb"\n\t\d+ bytes of memory used, \d+ bytes of local memory free\n\n"
    with tempfile.TemporaryDirectory() as work:
        open(os.path.join(work, "A.GIF"), "wb").close()  # something for the picker to list
        for keys, code, pattern in [("alt-n alt-m", 1, banner + report), ("alt-n alt-n alt-m esc", 0, banner)]:
            r = subprocess.run([BINARY, "--display=none", "--keys=" + keys], cwd=work, capture_output=True, timeout=60)
            if r.returncode != code or not re.fullmatch(pattern, r.stdout):
                failures.append("keys %s: code %d, output %r" % (keys, r.returncode, r.stdout))
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
