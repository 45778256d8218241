#!/usr/bin/python3
"""The demo pictures in demo/ all load and show: stepping through them with SPACE gives one
graphics screen per picture, each different, and the run ends normally. The GIF and PCX ones
also decode with Pillow to their stated sizes."""
import glob
import os
import subprocess
import sys
import tempfile

from PIL import Image

SOURCE = os.environ.get("TAVRO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BINARY = os.environ.get("TAVRO_BINARY", os.path.join(SOURCE, "build", "tavro"))
DEMO = os.path.join(SOURCE, "demo")

SIZES = {"wheel.gif": (320, 200), "fractal.gif": (640, 350), "moire.pcx": (320, 200), "sierpin.pcx": (640, 480)}


def main():
    if not os.access(BINARY, os.X_OK):
        print("SKIP: no tavro binary at " + BINARY)
        return 0
    failures = []
    pictures = sorted(os.path.basename(f) for f in glob.glob(os.path.join(DEMO, "*.*")))
    if len(pictures) < 7:
        failures.append("demo pictures: %s" % pictures)
    for name, size in SIZES.items():
        with Image.open(os.path.join(DEMO, name)) as im:
            if im.size != size:
                failures.append("%s: Pillow sees %s" % (name, im.size))
    with tempfile.TemporaryDirectory() as shots:
        r = subprocess.run([BINARY, "--display=none", "--snapshot=" + shots, "--keys=" + " ".join(["space"] * len(pictures))]
                           + pictures, cwd=DEMO, capture_output=True, timeout=120)
        if r.returncode != 0:
            failures.append("exit code %d, output %r" % (r.returncode, r.stdout))
        graphics = [f for f in sorted(glob.glob(os.path.join(shots, "*.png"))) if not os.path.exists(f[:-4] + ".txt")]
        frames = [Image.open(f).convert("RGB").tobytes() for f in graphics]
        if len(frames) != len(pictures) or len(set(frames)) != len(frames):
            failures.append("%d pictures gave %d graphics screens, %d different" % (len(pictures), len(frames), len(set(frames))))
        for f in frames:
            if len(set(f[i:i + 3] for i in range(0, len(f), 3 * 97))) < 2:
                failures.append("a screen of one colour")
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
