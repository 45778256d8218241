#!/usr/bin/python3
"""The launcher's own side of the command line: --help and --version, its errors (one line on
standard error, exit code 2, nothing from the viewer), the display hint of a headless run, and a
headless run that ends by itself through the viewer's own exit when no key script is given."""
import os
import subprocess
import sys
import tempfile

SOURCE = os.environ.get("TAVRO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BINARY = os.environ.get("TAVRO_BINARY", os.path.join(SOURCE, "build", "tavro"))


def run(args, cwd, env=None):
    e = dict(os.environ)
    e.pop("DISPLAY", None)
    e.pop("WAYLAND_DISPLAY", None)
    if env:
        e.update(env)
    return subprocess.run([BINARY] + args, cwd=cwd, capture_output=True, timeout=60, env=e)


def main():
    if not os.access(BINARY, os.X_OK):
        print("SKIP: no tavro binary at " + BINARY)
        return 0
    failures = []

    def check(what, ok, r):
        if not ok:
            failures.append("%s: code %d, stdout %r, stderr %r" % (what, r.returncode, r.stdout[:200], r.stderr[:200]))

    with tempfile.TemporaryDirectory() as work:
        r = run(["--help"], work)
        check("--help", r.returncode == 0 and b"--machine=NAME" in r.stdout and b"vesa" in r.stdout, r)
        r = run(["--version"], work)
        check("--version", r.returncode == 0 and r.stdout.startswith(b"TAVRO"), r)

        errors = [
            ["--bogus"],
            ["--machine=amiga"],
            ["--keys=esc nosuchkey"],
            ["--display=window"],  # no display in this environment
            ["a" * 60, "b" * 60, "c" * 10],  # 132 characters of command tail
        ]
        for args in errors:
            r = run(args, work)
            lines = r.stderr.decode(errors="replace").strip().split("\n")
            check(" ".join(a[:12] for a in args), r.returncode == 2 and r.stdout == b"" and len(lines) == 1
                  and lines[0].startswith("tavro: "), r)

        from PIL import Image
        Image.new("P", (8, 8)).save(os.path.join(work, "one.gif"))
        # No display and no snapshot folder: a one-line hint, then the viewer runs; with nothing
        # scripted it is sent ESC when it waits, and the picker's ESC ends the run with 0.
        r = run([], work)
        check("headless picker", r.returncode == 0 and b"no display" in r.stderr and b"TAVRO 2.1" in r.stdout, r)
        shots = os.path.join(work, "shots", "deeper")
        r = run(["--snapshot=" + shots], work)
        check("snapshot folder", r.returncode == 0 and r.stderr == b"" and os.path.isdir(shots), r)

    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
