"""Helpers shared by the end-to-end scripts: running the headless binary with scripted keys and
snapshots, comparing its frames with expected screens, and counting the checks."""
import glob
import os
import re
import shutil
import subprocess

from PIL import Image, ImageChops

SOURCE = os.environ.get("TAVRO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BINARY = os.environ.get("TAVRO_BINARY", os.path.join(SOURCE, "build", "tavro"))

failures = []
passed = [0]


def check(condition, what):
    if condition:
        passed[0] += 1
    else:
        failures.append(what)
    return condition


def report():
    """Prints the failures and the count; the exit code for the script."""
    for f in failures:
        print("FAIL: " + f)
    print("%d passed, %d failed" % (passed[0], len(failures)))
    return 1 if failures else 0


class Run:
    def __init__(self, words, keys, cwd, snapshots, machine=None):
        shutil.rmtree(snapshots, ignore_errors=True)
        os.makedirs(snapshots)
        command = [BINARY, "--display=none", "--snapshot=" + snapshots]
        if keys is not None:
            command.append("--keys=" + keys)
        if machine:
            command.append("--machine=" + machine)
        r = subprocess.run(command + words, cwd=cwd, capture_output=True, timeout=120)
        self.code = r.returncode
        self.stdout = r.stdout.decode("latin-1")
        names = sorted(glob.glob(os.path.join(snapshots, "*.png")))
        self.ended_in_text = bool(names) and os.path.exists(names[-1][:-4] + ".txt")
        # Graphics screens only: the text screen brought back at the end has its .txt beside it.
        # Each snapshot in order: the text of a text screen, or None for a graphics screen.
        self.screens = []
        for f in names:
            text = f[:-4] + ".txt"
            self.screens.append(open(text, encoding="utf-8").read() if os.path.exists(text) else None)
        graphics = [Image.open(f) for f in names if not os.path.exists(f[:-4] + ".txt")]
        self.palettes = [im.getpalette() if im.mode == "P" else None for im in graphics]
        self.frames = [im.convert("RGB") for im in graphics]


def frame_of(run, n):
    return run.frames[n] if n < len(run.frames) else None


def screen_with(size, fill, picture=None, at=(0, 0)):
    screen = Image.new("RGB", size, fill)
    if picture is not None:
        screen.paste(picture, at)
    return screen


def equal(a, b):
    return a is not None and a.size == b.size and ImageChops.difference(a, b).getbbox() is None


def same(frame, expected, what):
    if frame is None:
        return check(False, what + ": no frame")
    if frame.size != expected.size:
        return check(False, "%s: frame %s, expected %s" % (what, frame.size, expected.size))
    difference = ImageChops.difference(frame, expected)
    box = difference.getbbox()
    if box is not None:
        # The first pixel that differs, row by row: the box's corner may well agree.
        row = difference.crop((box[0], box[1], box[2], box[1] + 1)).getdata()
        x, y = box[0] + next(i for i, v in enumerate(row) if v != 0 and v != (0, 0, 0)), box[1]
        return check(False, "%s: differs in %s, at (%d,%d) %s instead of %s" %
                     (what, box, x, y, frame.getpixel((x, y)), expected.getpixel((x, y))))
    return check(True, what)


def netpbm(command, source, target):
    """Runs a netpbm filter from file to file; True when it succeeded."""
    with open(source, "rb") as i, open(target, "wb") as o:
        return subprocess.run(command, stdin=i, stdout=o, stderr=subprocess.DEVNULL).returncode == 0


def one_colour_gif(path, n, size=(16, 8)):
    """A small GIF of one colour of its own, so that every picture gives a different screen."""
    im = Image.new("P", size, 1)
    im.putpalette([0, 0, 0, n % 256, (n * 7) % 256, 255 - n % 256] + [0] * 762)
    im.save(path)


def shown_names(shots):
    """The picture names the graphics snapshots in `shots` carry, in order."""
    names = []
    for f in sorted(glob.glob(os.path.join(shots, "*.png"))):
        m = re.fullmatch(r"\d{4,}-(.+)\.png", os.path.basename(f))
        if m:
            names.append(m.group(1))
    return names
