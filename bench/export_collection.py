#!/usr/bin/python3
"""A collection to PNG: 200 pictures of period sizes (320 x 200 to 800 x 600, GIF and PCX, 16 and
256 colours) converted by

  tavro --snapshot      the screens, one headless run with /k (what was there before --export)
  tavro --export        the pictures themselves, one job and two jobs
  mogrify -format png   ImageMagick, one process for all
  netpbm                giftopnm | pnmtopng and pcxtoppm | pnmtopng, per file

Prints the median wall time of each over ROUNDS interleaved rounds (default 3), the ratios of
medians (the goals: --export at most 0.3 x netpbm with one job, two jobs at most 0.6 x one job on
two cores), and the total size of the PNG files each made.

usage: bench/export_collection.py [path/to/tavro] [rounds]"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import Image

BINARY = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "build", "tavro")
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
SIZES = [(320, 200), (640, 350), (640, 480), (800, 600)]


def make_pictures(folder):
    names = []
    for i in range(200):
        width, height = SIZES[i % len(SIZES)]
        colours = 16 if i % 3 == 0 else 256
        im = Image.new("P", (width, height))
        # Bands and blocks with some texture, as drawings and scans of the time had.
        im.putdata([((x * 5 // width) * 37 + (y * 7 // height) * 11 + ((x ^ y) >> 3) + i) % colours
                    for y in range(height) for x in range(width)])
        im.putpalette([(c * k + i) % 256 for c in range(256) for k in (3, 5, 7)])
        name = "pic%03d.%s" % (i, "pcx" if i % 2 else "gif")
        im.save(os.path.join(folder, name))
        names.append(name)
    return names


def png_bytes(folder):
    return sum(os.path.getsize(os.path.join(folder, f)) for f in os.listdir(folder) if f.endswith(".png"))


def main():
    if not os.access(BINARY, os.X_OK):
        print("no tavro binary at " + BINARY)
        return 1
    for tool in ("mogrify", "giftopnm", "pcxtoppm", "pnmtopng"):
        if shutil.which(tool) is None:
            print("missing: %s (scripts/deps.sh installs it)" % tool)
            return 1
    work = tempfile.mkdtemp()
    try:
        source = os.path.join(work, "source")
        os.makedirs(source)
        names = make_pictures(source)

        def tavro(extra):
            def go(out):
                subprocess.run([BINARY, "--display=none"] + extra(out) + ["/k"] + names, cwd=source,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            return go

        def mogrify(out):
            for n in names:
                shutil.copy(os.path.join(source, n), out)
            subprocess.run(["mogrify", "-format", "png"] + names, cwd=out, stderr=subprocess.DEVNULL)

        def netpbm(out):
            for n in names:
                decoder = "giftopnm" if n.endswith(".gif") else "pcxtoppm"
                with open(os.path.join(source, n), "rb") as i, open(os.path.join(out, n + ".png"), "wb") as o:
                    d = subprocess.Popen([decoder], stdin=i, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                    subprocess.run(["pnmtopng"], stdin=d.stdout, stdout=o, stderr=subprocess.DEVNULL)
                    d.stdout.close()
                    d.wait()

        tools = [
            ("tavro --snapshot (screens)", tavro(lambda out: ["--snapshot=" + out])),
            ("tavro --export, 1 job", tavro(lambda out: ["--export=" + out, "--jobs=1"])),
            ("tavro --export, 2 jobs", tavro(lambda out: ["--export=" + out, "--jobs=2"])),
            ("mogrify -format png", mogrify),
            ("giftopnm | pnmtopng", netpbm),
        ]
        times = {name: [] for name, _ in tools}
        sizes = {}
        for _ in range(ROUNDS):
            for name, go in tools:
                out = tempfile.mkdtemp(dir=work)
                start = time.perf_counter()
                go(out)
                times[name].append(time.perf_counter() - start)
                sizes[name] = png_bytes(out)
                shutil.rmtree(out)
        median = {name: statistics.median(t) for name, t in times.items()}
        netpbm_time = median["giftopnm | pnmtopng"]
        one_job = median["tavro --export, 1 job"]
        print("200 pictures (320 x 200 to 800 x 600, GIF and PCX) to PNG; medians of %d interleaved rounds" % ROUNDS)
        print("%-28s %9s %11s %12s %12s" % ("", "seconds", "x netpbm", "x one job", "PNG bytes"))
        for name, _ in tools:
            print("%-28s %9.2f %11.2f %12s %12d" % (name, median[name], median[name] / netpbm_time,
                                                    "%.2f" % (median[name] / one_job) if "export" in name else "",
                                                    sizes[name]))
        print("goals: --export, 1 job <= 0.30 x netpbm (%.2f); 2 jobs <= 0.60 x one job (%.2f)" %
              (one_job / netpbm_time, median["tavro --export, 2 jobs"] / one_job))
    finally:
        shutil.rmtree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
