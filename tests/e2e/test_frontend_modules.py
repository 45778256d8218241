#!/usr/bin/python3
"""The window and terminal frontends are modules beside the binary, opened only when used. A copy
of the binary without them still runs headless; asking for a window or the terminal then gives
the launcher's one-line error naming the missing module (exit code 2), and a window that was only
the default choice falls back to a run without one."""
import os
import pty
import shutil
import subprocess
import sys
import tempfile

SOURCE = os.environ.get("TAVRO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BINARY = os.environ.get("TAVRO_BINARY", os.path.join(SOURCE, "build", "tavro"))


def main():
    if not os.access(BINARY, os.X_OK):
        print("SKIP: no tavro binary at " + BINARY)
        return 0
    try:
        from PIL import Image
    except ImportError:
        print("SKIP: Pillow is not available")
        return 0
    failures = []
    passed = 0

    def check(what, ok, r):
        nonlocal passed
        if ok:
            passed += 1
        else:
            failures.append("%s: code %d, stdout %r, stderr %r" % (what, r.returncode, r.stdout[:200], r.stderr[:300]))

    def one_line_error(r, module):
        lines = r.stderr.decode(errors="replace").strip().split("\n")
        return r.returncode == 2 and len(lines) == 1 and lines[0].startswith("tavro: ") and module in lines[0]

    with tempfile.TemporaryDirectory() as work:
        alone = os.path.join(work, "alone")
        os.makedirs(alone)
        binary = os.path.join(alone, "tavro")
        shutil.copy(BINARY, binary)
        Image.new("P", (4, 4), 3).save(os.path.join(work, "one.gif"))
        base = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        # A display name nothing answers on: the module is looked for before any connection.
        with_display = dict(base, DISPLAY=":4711")

        def run(args, env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE):
            return subprocess.run([binary] + args, cwd=work, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE,
                                  timeout=60, env=env)

        r = run(["--display=none", "/k", "one.gif"], base)
        check("headless without the modules", r.returncode == 0 and r.stderr == b"", r)

        r = run(["--display=window", "/k", "one.gif"], with_display)
        check("window asked for", one_line_error(r, "tavro-window.so") and r.stdout == b"", r)

        r = run(["/k", "one.gif"], with_display)
        check("window by default", r.returncode == 0 and b"tavro-window.so" in r.stderr
              and b"running without one" in r.stderr, r)

        # The terminal frontend needs its standard input and output to be a terminal.
        leader, follower = pty.openpty()
        try:
            r = run(["--display=terminal", "/k", "one.gif"], base, stdin=follower, stdout=follower)
        finally:
            os.close(follower)
            os.close(leader)
        r.stdout = b""
        check("terminal asked for", one_line_error(r, "tavro-terminal.so"), r)

    for f in failures:
        print("FAIL: " + f)
    print("%d passed, %d failed" % (passed, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
