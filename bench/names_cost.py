#!/usr/bin/python3
"""What DOS names cost a run: opening one picture in a folder of 3,000 and of 30,000 long names
that share their first characters, against the same picture alone in a folder (goal: at most
1.5 times for 3,000), and the picture named by an absolute path against a relative one in the
30,000-entry folder (goal: no dearer); and start-up with 3,000 names with blanks, as a shell glob
hands them over, against 300 of them (linear: about 10 times; a part that reads the folder for
every name would make it about 100). Prints ratios of median wall times of whole headless runs.

usage: bench/names_cost.py [path/to/tavro] [runs]"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import Image

BINARY = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "build", "tavro")
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 21


def folder(root, name, count):
    path = os.path.join(root, name)
    os.makedirs(path)
    for i in range(count):
        open(os.path.join(path, "holiday_picture_number_%05d.gif" % i), "wb").close()
    im = Image.new("P", (64, 40), 1)
    im.putpalette([0, 0, 0, 255, 0, 0] + [0] * 762)
    im.save(os.path.join(path, "pic.gif"))
    return path


def one_run(cwd, word):
    start = time.perf_counter()
    r = subprocess.run([BINARY, "--display=none", "--keys=esc", "/v:L", word], cwd=cwd, capture_output=True)
    elapsed = time.perf_counter() - start
    if r.returncode != 0:
        sys.exit("run failed in %s: %r" % (cwd, r.stdout + r.stderr))
    return elapsed


def median_times(cases):
    """Median wall time of each (folder, word), the cases taking turns so that a busy machine
    weighs on all of them alike."""
    times = [[] for _ in cases]
    for _ in range(RUNS):
        for i, (cwd, word) in enumerate(cases):
            times[i].append(one_run(cwd, word))
    return [statistics.median(t) for t in times]


def median_glob(cwd, word_lists):
    """Median wall time of a slide show of each list of names, taking turns."""
    times = [[] for _ in word_lists]
    for _ in range(RUNS):
        for i, words in enumerate(word_lists):
            start = time.perf_counter()
            subprocess.run([BINARY, "--display=none", "/k"] + words, cwd=cwd, capture_output=True)
            times[i].append(time.perf_counter() - start)
    return [statistics.median(t) for t in times]


def main():
    if not os.access(BINARY, os.X_OK):
        sys.exit("no tavro binary at " + BINARY)
    with tempfile.TemporaryDirectory() as root:
        empty = folder(root, "empty", 0)
        small = folder(root, "names3000", 3000)
        large = folder(root, "names30000", 30000)
        base, t3, t30, absolute = median_times([(empty, "pic.gif"), (small, "pic.gif"), (large, "pic.gif"),
                                                (root, os.path.join(large, "pic.gif"))])
        print("empty folder:            %7.1f ms" % (base * 1000))
        print("3,000 long names:        %7.1f ms  ratio %.2f (goal <= 1.5)" % (t3 * 1000, t3 / base))
        print("30,000 long names:       %7.1f ms  ratio %.2f" % (t30 * 1000, t30 / base))
        print("absolute path in 30,000: %7.1f ms  ratio to relative %.2f (goal <= 1.0, within noise)" %
              (absolute * 1000, absolute / t30))
        blanks = os.path.join(root, "blanks")
        os.makedirs(blanks)
        im = Image.new("P", (8, 8), 1)
        names = ["my holiday photo %04d.gif" % i for i in range(3000)]
        for n in names:
            im.save(os.path.join(blanks, n))
        few, many = median_glob(blanks, [names[:300], names])
        print("300 names with blanks:   %7.1f ms" % (few * 1000))
        print("3,000 names with blanks: %7.1f ms  ratio %.1f (linear: about 10)" % (many * 1000, many / few))


if __name__ == "__main__":
    main()
