#!/usr/bin/python3
"""Whole collections, as a shell glob hands them over.

A picture the viewer cannot show (not a picture, too large for its memory, gone since the glob
was made) ends the run with the viewer's message; the launcher names the host file and says how
many pictures were left, and with --keep-going reports each such picture on standard error and
goes on (exit code 1 at the end). More names than the viewer holds go over in batches: 3,000 of
them are shown in order, the next batch starting when the viewer moved past the last picture of
one, and ESC in the second batch ends the run there. Without a display and with no keys left a
looping slide show ends after one round, in one batch or in several. The picker lists a folder
of more pictures than it used to hold."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

from common import BINARY, check, report, one_colour_gif as picture, shown_names as shown


def run(args, cwd, keys=None, shots=None):
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    command = [BINARY, "--display=none"]
    if keys is not None:
        command.append("--keys=" + keys)
    if shots:
        command.append("--snapshot=" + shots)
    return subprocess.run(command + args, cwd=cwd, capture_output=True, timeout=300, env=env)


def describe(r):
    return "code %d, stdout %r, stderr %r" % (r.returncode, r.stdout[-300:], r.stderr[-500:])


def stderr_lines(r):
    return r.stderr.decode("utf-8", "replace").strip().split("\n") if r.stderr.strip() else []


def pictures_that_fail(work):
    folder = os.path.join(work, "mixed")
    os.makedirs(folder)
    for i, name in enumerate(["a.gif", "b.gif", "d.gif", "f.gif"]):
        picture(os.path.join(folder, name), i)
    with open(os.path.join(folder, "broken picture.gif"), "w") as f:
        f.write("only text\n")
    # 1024 x 768 in 256 colours is more than the viewer's memory holds (it says so itself).
    Image.new("P", (1024, 768), 3).save(os.path.join(folder, "huge.gif"))
    # A picture deleted after the glob was made: its name reaches the launcher, its file is gone.
    os.symlink("deleted.gif", os.path.join(folder, "vanished.gif"))
    names = ["a.gif", "broken picture.gif", "b.gif", "huge.gif", "d.gif", "vanished.gif", "f.gif"]

    shots = os.path.join(work, "mixed-shots")
    r = run(["/k"] + names, folder, shots=shots)
    lines = stderr_lines(r)
    check(r.returncode == 1 and b"Not a valid picture file" in r.stdout and shown(shots) == ["a.gif"],
          "without --keep-going the run ends at the broken file: %s, shown %s" % (describe(r), shown(shots)))
    check(len(lines) == 2 and re.fullmatch(r'tavro: BROKEN~\d\.GIF is broken picture\.gif', lines[0])
          and b'Not a valid picture file "BROKEN~' in r.stdout
          and "5 more pictures were not shown" in lines[1] and "--keep-going" in lines[1],
          "it names the host file and what was left: %s" % lines)

    shots = os.path.join(work, "mixed-shots-2")
    r = run(["--keep-going", "/k"] + names, folder, shots=shots)
    lines = stderr_lines(r)
    skipped = [l for l in lines if l.startswith("tavro: skipped ")]
    check(r.returncode == 1 and shown(shots) == ["a.gif", "b.gif", "d.gif", "f.gif"],
          "--keep-going shows every picture it can: %s, shown %s" % (describe(r), shown(shots)))
    check(skipped == ["tavro: skipped broken picture.gif: not a valid picture file",
                      "tavro: skipped huge.gif: not enough free memory to load it",
                      "tavro: skipped vanished.gif: cannot open it"],
          "one line for each picture skipped, with its host name and the reason: %s" % lines)

    # ESC after a skipped picture still ends the run; every picture shown: exit 0.
    r = run(["--keep-going"] + ["a.gif", "huge.gif", "b.gif", "d.gif"], folder, keys="space esc",
            shots=os.path.join(work, "mixed-shots-3"))
    check(r.returncode == 1 and shown(os.path.join(work, "mixed-shots-3")) == ["a.gif", "b.gif"],
          "ESC after a skip ends the run: %s" % describe(r))
    r = run(["--keep-going", "/k", "a.gif", "b.gif"], folder)
    check(r.returncode == 0 and r.stderr == b"", "nothing skipped: exit 0: %s" % describe(r))

    # A mode the machine lacks: a 256-colour picture on the CGA.
    r = run(["--keep-going", "--machine=cga", "/v:l", "/k", "a.gif", "b.gif"], folder)
    lines = stderr_lines(r)
    check(r.returncode == 1 and len(lines) == 2 and all("required" in l for l in lines),
          "an adapter that lacks the mode: %s" % describe(r))


def batches(work):
    folder = os.path.join(work, "many")
    os.makedirs(folder)
    names = ["p%04d.gif" % i for i in range(3000)]
    for i, name in enumerate(names):
        picture(os.path.join(folder, name), i)
    # Far more than one batch on the default machine (some 400 names of this length).
    shots = os.path.join(work, "many-shots")
    r = run(names, folder, keys="space " * 600 + "esc", shots=shots)
    seen = shown(shots)
    runs = r.stdout.count(b"TAVRO 2.1 - July 25, 1990")
    check(r.returncode == 0 and seen == names[:601] and runs == 2,
          "3,000 names, ESC in the second batch: %s, %d shown, %d program runs" % (describe(r), len(seen), runs))
    # A slide show of all of them with no keys: every one, in order, once.
    shots = os.path.join(work, "many-shots-2")
    r = run(["/l"] + names, folder, shots=shots)
    seen = shown(shots)
    check(r.returncode == 0 and seen == names and r.stdout.count(b"TAVRO 2.1") > 2,
          "3,000 names in a looping slide show without keys: once round: %s, %d shown" % (describe(r), len(seen)))


def headless_loop(work):
    folder = os.path.join(work, "loop")
    os.makedirs(folder)
    names = ["one.gif", "two.gif", "three.gif", "two.gif"]
    for i, name in enumerate(names[:3]):
        picture(os.path.join(folder, name), i)
    for words in (["/l"], ["/w:50", "/l"], ["/L", "/k"]):
        shots = os.path.join(work, "loop-shots-" + "".join(w.strip("/:") for w in words))
        r = run(words + names, folder, shots=shots)
        check(r.returncode == 0 and shown(shots) == names,
              "%s without keys shows the list once and ends: %s, shown %s" % (words, describe(r), shown(shots)))
    # Pictures the viewer finds itself (a numbered range): it ends on coming round to one again.
    for i in range(1, 4):
        picture(os.path.join(folder, "frame%d.gif" % i), 10 + i)
    shots = os.path.join(work, "loop-shots-range")
    r = run(["/l", "frame1+3"], folder, shots=shots)
    seen = shown(shots)
    check(r.returncode == 0 and seen[:3] == ["frame1.gif", "frame2.gif", "frame3.gif"] and len(seen) <= 4,
          "a looping range without keys ends: %s, shown %s" % (describe(r), seen))
    # Keys left over: it goes on looping until they are used up, then ends after a round.
    shots = os.path.join(work, "loop-shots-keys")
    r = run(["/l"] + names[:3], folder, keys="after:100 x after:100 x", shots=shots)
    seen = shown(shots)
    check(r.returncode == 0 and len(seen) >= 3 and seen[-1] == "three.gif" and seen[:3] == names[:3],
          "with keys that come late: %s, shown %s" % (describe(r), seen))


def picker_capacity(work):
    folder = os.path.join(work, "folder")
    os.makedirs(folder)
    # Far more than the 179 the picker used to stop at.
    for i in range(1000):
        picture(os.path.join(folder, "f%04d.gif" % i), i)
    shots = os.path.join(work, "pick-shots")
    # Right as often as it goes, Down to the last name, RETURN views it, SPACE comes back.
    r = run([], folder, keys="right " * 60 + "down " * 30 + "enter space esc", shots=shots)
    check(r.returncode == 0 and b"TO MANY" not in r.stdout and shown(shots) == ["f0999.gif"],
          "the picker lists 1,000 names and views the last: %s, shown %s" % (describe(r), shown(shots)))
    # Past its capacity: the launcher says how many the folder holds and how to view them.
    for i in range(1000, 3000):
        picture(os.path.join(folder, "f%04d.gif" % i), i)
    r = run([], folder, keys="esc")
    lines = stderr_lines(r)
    check(r.returncode == 1 and b"TO MANY PICTURE NAMES!" in r.stdout and len(lines) == 1
          and "holds 3000 pictures" in lines[0] and "*.gif" in lines[0],
          "a folder past the picker's capacity: %s" % describe(r))
    r = run(["/k", "*.gif"], folder)
    lines = stderr_lines(r)
    check(r.returncode == 1 and len(lines) == 1 and "no quotes" in lines[0],
          "a quoted wildcard past the viewer's list: %s" % describe(r))


def write_reasons(work):
    """A write the viewer reports as failed ("Cannot write NAME") gets a line saying why."""
    folder = os.path.join(work, "writes")
    os.makedirs(folder)
    picture(os.path.join(folder, "small.gif"), 3)
    Image.new("P", (800, 600), 2).save(os.path.join(folder, "large.gif"))
    cases = [
        # The menu: BAS PIC PCX GIF IMG, GIF preselected.
        (["small.gif"], "w down enter esc", "SMALL.IMG", "IMG holds only pictures of one bit"),
        (["/v:s", "small.gif"], "w up up up enter esc", "SMALL.BAS", "BAS holds only screens"),
        (["/s", "large.gif"], "w up enter esc", "LARGE.PCX", "not enough memory"),
    ]
    for words, keys, name, reason in cases:
        r = run(words, folder, keys=keys)
        lines = stderr_lines(r)
        check(r.returncode == 3 and len(lines) == 2 and lines[0] == "Cannot write " + name
              and lines[1].startswith("tavro: " + name + " (from ") and reason in lines[1],
              "%s: %s" % (name, describe(r)))

    if os.geteuid() != 0 or shutil.which("mount") is None:
        print("SKIP: a full disk and a folder not allowed (need root: a small tmpfs, setpriv)")
        return
    disk = os.path.join(work, "disk")
    os.makedirs(disk)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", disk], capture_output=True).returncode != 0:
        print("SKIP: a full disk (tmpfs cannot be mounted here)")
    else:
        try:
            picture(os.path.join(disk, "small.gif"), 4)
            fd = os.open(os.path.join(disk, "filler"), os.O_WRONLY | os.O_CREAT)
            for size in (1024, 1):
                try:
                    while True:
                        os.write(fd, b"\xff" * size)
                except OSError:
                    pass
            os.close(fd)
            r = run(["small.gif"], disk, keys="w up enter esc")
            lines = stderr_lines(r)
            check(r.returncode == 3 and len(lines) == 2 and "no space left" in lines[1], "a full disk: %s" % describe(r))
        finally:
            subprocess.run(["umount", disk])
    if shutil.which("setpriv") is None:
        return
    locked = os.path.join(work, "locked")
    os.makedirs(locked)
    picture(os.path.join(locked, "small.gif"), 5)
    os.chmod(locked, 0o555)
    os.chmod(work, 0o755)
    r = subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", BINARY,
                        "--display=none", "--no-trash", "--keys=w up enter esc", "small.gif"],
                       cwd=locked, capture_output=True, timeout=120)
    lines = stderr_lines(r)
    check(r.returncode == 3 and len(lines) == 2 and "not allowed to write" in lines[1], "a folder not allowed: %s" % describe(r))


def main():
    if not os.access(BINARY, os.X_OK):
        print("SKIP: no tavro binary at " + BINARY)
        return 0
    with tempfile.TemporaryDirectory() as work:
        pictures_that_fail(work)
        write_reasons(work)
        headless_loop(work)
        batches(work)
        picker_capacity(work)
    return report()


if __name__ == "__main__":
    sys.exit(main())
