#!/usr/bin/python3
"""The launcher's own side of the command line, as a Linux shell delivers it.

--help and --version; its errors (one line on standard error, exit code 2, nothing from the
viewer); the display hint of a headless run and a run that ends by itself. Words that do not fit
the DOS command tail (126 characters, 30 words), as `tavro *.gif` gives them in a folder of
hundreds of pictures, reach the viewer through list files in a private folder that is gone
afterwards, also after an error (more names than the viewer holds go over in batches: see
test_collections.py). Relative paths and folders work as absolute
ones; a name with blanks that does not exist is reported whole. Snapshots carry the name of the
picture shown, and a second run in the same folder numbers on after the first."""
import glob
import os
import re
import subprocess
import sys
import tempfile


from common import BINARY, check, report, one_colour_gif as picture, shown_names as shown


def run(args, cwd, env=None):
    e = dict(os.environ)
    e.pop("DISPLAY", None)
    e.pop("WAYLAND_DISPLAY", None)
    if env:
        e.update(env)
    return subprocess.run([BINARY] + args, cwd=cwd, capture_output=True, timeout=120, env=e)


def describe(r):
    return "code %d, stdout %r, stderr %r" % (r.returncode, r.stdout[:200], r.stderr[:300])


def help_and_errors(work):
    r = run(["--help"], work)
    text = r.stdout.decode()
    check(r.returncode == 0 and "--machine=NAME" in text and "vesa" in text, "--help: " + describe(r))
    for needle in ("TAB", "Alt-D", "BACKSPACE", "/v:", "/s ", "/w:", "/h ", "W then", "PgUp", "@list"):
        check(needle in text, "--help mentions %r" % needle)
    check("/?" not in text, "--help never offers /? (a DOS wildcard)")
    check(max(len(line) for line in text.splitlines() if not line.startswith("Machines:")) <= 79,
          "--help fits 80 columns")
    r = run(["--version"], work)
    check(r.returncode == 0 and r.stdout.startswith(b"tavro (TAVRO for Linux) "), "--version: " + describe(r))

    errors = [
        (["--bogus"], "--bogus"),
        (["--machine=amiga"], "amiga"),
        (["--keys=esc nosuchkey"], "nosuchkey"),
        (["--display=window"], "display"),  # no display in this environment
        (["/k", "my holiday photo.gif"], '"my holiday photo.gif"'),  # reported whole
        (["sub dir/*.gif"], '"sub dir/*.gif"'),
    ]
    for args, needle in errors:
        r = run(args, work)
        lines = r.stderr.decode(errors="replace").strip().split("\n")
        check(r.returncode == 2 and r.stdout == b"" and len(lines) == 1 and lines[0].startswith("tavro: ")
              and needle in lines[0], "%s: %s" % (" ".join(args), describe(r)))

    # No display and no snapshot folder: a one-line hint, then the viewer runs; with nothing
    # scripted it is sent ESC when it waits, and the picker's ESC ends the run with 0.
    picture(os.path.join(work, "one.gif"), 1)
    r = run([], work)
    check(r.returncode == 0 and b"no display" in r.stderr and b"TAVRO 2.1" in r.stdout, "headless picker: " + describe(r))
    shots = os.path.join(work, "shots", "deeper")
    r = run(["--snapshot=" + shots], work)
    check(r.returncode == 0 and r.stderr == b"" and os.path.isdir(shots), "snapshot folder: " + describe(r))
    os.remove(os.path.join(work, "one.gif"))


def many_names(work):
    folder = os.path.join(work, "many")
    os.makedirs(folder)
    tmp = os.path.join(work, "tmp")
    os.makedirs(tmp)
    env = {"TMPDIR": tmp}
    names = ["holiday_%03d.gif" % i for i in range(300)]
    for i, name in enumerate(names):
        picture(os.path.join(folder, name), i)
    shots = os.path.join(work, "many-shots")
    # What `tavro /k *.gif` hands over: 300 words, 5,000 characters.
    r = run(["--display=none", "--snapshot=" + shots, "/k"] + names, folder, env)
    check(r.returncode == 0, "300 names: " + describe(r))
    check(shown(shots) == names, "300 names: %d shown, first %s" % (len(shown(shots)), shown(shots)[:3]))
    check(os.listdir(tmp) == [], "the list folder is removed: %s" % os.listdir(tmp))
    # The same with absolute paths, and ending with an error: still nothing left behind.
    r = run(["--display=none", "/k"] + [os.path.join(folder, n) for n in names[:50]] + ["nosuch.gif"], folder, env)
    check(r.returncode == 1 and b'Cannot open inputfile "NOSUCH.GIF"' in r.stdout, "absolute names then an error: " + describe(r))
    check(os.listdir(tmp) == [], "the list folder is removed after an error: %s" % os.listdir(tmp))

    check(os.listdir(tmp) == [], "nothing left in the temporary folder: %s" % os.listdir(tmp))


def relative_paths(work):
    base = os.path.join(work, "rel")
    here = os.path.join(base, "here")
    for d in ("here/sub", "pics", "with blank"):
        os.makedirs(os.path.join(base, d))
    picture(os.path.join(here, "sub", "pic.gif"), 1)
    picture(os.path.join(base, "pics", "other.gif"), 2)
    picture(os.path.join(base, "with blank", "my pic.gif"), 3)
    cases = [
        (["sub/pic.gif"], ["pic.gif"]),
        (["./sub/pic.gif"], ["pic.gif"]),
        (["../pics/other.gif"], ["other.gif"]),
        (["sub/*.gif"], ["pic.gif"]),
        (["../with blank/my pic.gif"], ["my pic.gif"]),
        ([os.path.join(base, "with blank", "my pic.gif")], ["my pic.gif"]),
        (["../with blank/*.gif"], ["my pic.gif"]),
    ]
    for words, expected in cases:
        shots = os.path.join(work, "rel-shots")
        r = run(["--display=none", "--snapshot=" + shots, "--keys=space"] + words, here)
        # (A blank in a snapshot's name is written '_'.)
        check(r.returncode == 0 and [n.replace("_", " ") for n in shown(shots)] == expected,
              "%s: %s, shown %s" % (words, describe(r), shown(shots)))
        subprocess.run(["rm", "-rf", shots])
    # Folders, as tab completion writes them or without the slash: the picker of that folder.
    for words, listed in [(["sub/"], "PIC.GIF"), (["sub"], "PIC.GIF"), (["../pics/"], "OTHER.GIF"),
                          (["../pics"], "OTHER.GIF"), ([os.path.join(base, "pics")], "OTHER.GIF"),
                          (["/k", "../pics"], "OTHER.GIF")]:
        shots = os.path.join(work, "pick-shots")
        r = run(["--display=none", "--snapshot=" + shots, "--keys=esc"] + words, here)
        texts = [open(f).read() for f in sorted(glob.glob(os.path.join(shots, "*.txt")))]
        check(r.returncode == 0 and any(t.startswith(listed) for t in texts),
              "%s: %s, screens %s" % (words, describe(r), [t[:20] for t in texts]))
        subprocess.run(["rm", "-rf", shots])


def snapshot_names(work):
    folder = os.path.join(work, "snap")
    os.makedirs(folder)
    picture(os.path.join(folder, "SUNSET.GIF"), 5)
    picture(os.path.join(folder, "dawn.gif"), 6)
    shots = os.path.join(folder, "shots")
    r = run(["--display=none", "--snapshot=" + shots, "--keys=space space", "SUNSET.GIF", "dawn.gif"], folder)
    first = sorted(os.listdir(shots))
    check(r.returncode == 0 and "0001-SUNSET.GIF.png" in first and "0002-dawn.gif.png" in first, "named snapshots: %s" % first)
    check(all(re.fullmatch(r"\d{4}(-.+\.png|\.png|\.txt)", n) for n in first), "snapshot names: %s" % first)
    text_screens = [n for n in first if n.endswith(".txt")]
    check(text_screens and all(n[:4] + ".png" in first for n in text_screens), "text screens keep the plain number: %s" % first)
    r = run(["--display=none", "--snapshot=" + shots, "--keys=space", "dawn.gif"], folder)
    second = sorted(set(os.listdir(shots)) - set(first))
    highest = max(int(n[:4]) for n in first)
    check(set(first) <= set(os.listdir(shots)) and second and second[0] == "%04d-dawn.gif.png" % (highest + 1),
          "a second run numbers on after %d: %s" % (highest, second))


def main():
    if not os.access(BINARY, os.X_OK):
        print("SKIP: no tavro binary at " + BINARY)
        return 0
    with tempfile.TemporaryDirectory() as work:
        help_and_errors(work)
        many_names(work)
        relative_paths(work)
        snapshot_names(work)
    return report()


if __name__ == "__main__":
    sys.exit(main())
