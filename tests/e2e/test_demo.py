#!/usr/bin/python3
"""The demo pictures in demo/, each on the PC scripts/demo.sh shows it on, fill that screen: the
snapshot has the size of the mode the machine's hardware leads to, and where Pillow can decode
the file, the screen is the picture itself: on the VGA-class machines the DAC's 6-bit levels
(the file's 8-bit ones shifted down) scaled to 8 bits as v * 255 / 63, on the Hercules card its
two colours.
The same picture, scaled with /s, shows on each machine of `demo.sh --machines`."""
import glob
import os
import subprocess
import sys
import tempfile

from PIL import Image

from common import BINARY, SOURCE, check, report

DEMO = os.path.join(SOURCE, "demo")

# The acts of scripts/demo.sh: machine, pictures, and the screen size of the mode each machine
# shows them in (S-VGA 640 x 480, MCGA 320 x 200, EGA 640 x 350, CGA 320 x 200, Hercules 720 x 348).
ACTS = [
    ("vesa", ["sunset.gif"], (640, 480)),
    ("mcga", ["wheel.gif", "plasma.pic"], (320, 200)),
    ("ega", ["fractal.gif", "bars.clp"], (640, 350)),
    ("cga", ["diamonds.bas"], (320, 200)),
    ("hercules", ["hercules.pcx"], (720, 348)),
]
# What Pillow says of the files it reads.
SIZES = {"sunset.gif": (640, 480), "wheel.gif": (320, 200), "fractal.gif": (640, 350), "hercules.pcx": (720, 348)}


def dac(v8):
    return (v8 >> 2) * 255 // 63


def expected_vga(path):
    im = Image.open(path)
    palette = im.getpalette()
    levels = [dac(v) for v in palette]
    out = Image.new("RGB", im.size)
    out.putdata([tuple(levels[3 * i:3 * i + 3]) for i in im.getdata()])
    return out


def run(machine, words, shots):
    keys = " ".join(["space"] * len(words))
    r = subprocess.run([BINARY, "--display=none", "--machine=" + machine, "--snapshot=" + shots, "--keys=" + keys] + words,
                       cwd=DEMO, capture_output=True, timeout=120)
    named = {}
    for f in sorted(glob.glob(os.path.join(shots, "*.png"))):
        base = os.path.basename(f)
        if "-" in base:
            named[base.split("-", 1)[1][:-4]] = Image.open(f).convert("RGB")
    return r, named


def main():
    if not os.access(BINARY, os.X_OK):
        print("SKIP: no tavro binary at " + BINARY)
        return 0
    pictures = sorted(os.path.basename(f) for f in glob.glob(os.path.join(DEMO, "*.*")))
    check(pictures == sorted(p for _, words, _ in ACTS for p in words), "demo pictures: %s" % pictures)
    for name, size in SIZES.items():
        with Image.open(os.path.join(DEMO, name)) as im:
            check(im.size == size, "%s: Pillow sees %s" % (name, im.size))
    with tempfile.TemporaryDirectory() as work:
        for machine, words, screen in ACTS:
            r, named = run(machine, words, os.path.join(work, machine))
            check(r.returncode == 0, "%s: exit code %d, output %r" % (machine, r.returncode, r.stdout))
            for name in words:
                frame = named.get(name)
                if not check(frame is not None, "%s on %s: no snapshot named after it (%s)" % (name, machine, sorted(named))):
                    continue
                check(frame.size == screen, "%s on %s: screen %s, expected %s" % (name, machine, frame.size, screen))
                colours = frame.getcolors(1 << 16) or []
                check(len(colours) >= 2, "%s on %s: a screen of one colour" % (name, machine))
                if machine in ("vesa", "mcga") and name.endswith(".gif"):
                    check(frame.tobytes() == expected_vga(os.path.join(DEMO, name)).tobytes(),
                          "%s on %s: the screen is not the picture" % (name, machine))
                if machine == "hercules":
                    pixels = Image.open(os.path.join(DEMO, name)).convert("1").tobytes()
                    lit = frame.convert("L").point(lambda v: 255 if v > 128 else 0).convert("1").tobytes()
                    check(len(colours) == 2 and lit == pixels, "%s on hercules: the screen is not the picture" % name)
        # demo.sh --machines: one picture, scaled to each screen.
        for machine, screen in [("vesa", (640, 480)), ("ega", (640, 350)), ("cga", (320, 200)),
                                ("hercules", (720, 348)), ("pcjr", (320, 200))]:
            r, named = run(machine, ["/s", "sunset.gif"], os.path.join(work, "m-" + machine))
            frame = named.get("sunset.gif")
            check(r.returncode == 0 and frame is not None and frame.size == screen,
                  "sunset.gif scaled on %s: code %d, screen %s" % (machine, r.returncode, frame and frame.size))
    return report()


if __name__ == "__main__":
    sys.exit(main())
