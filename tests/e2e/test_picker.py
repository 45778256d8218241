#!/usr/bin/python3
"""The picture picker through the headless binary: started with no picture name in a scratch
directory, driven with scripted keys, read back from the snapshots.

A picker screen is 80 x 25 text in cells of 16 characters. The .txt dumps give the names; the
PNG gives the colours of each cell: its background from the blank padding at the cell's end
(names are 8.3, so the 16th character is always a blank) and its foreground from the pixels of
the name's first character that are not background. Expected pages are computed here from the
directory's contents, sorted (or not) by Python."""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

from common import BINARY, check, one_colour_gif, report, shown_names

ROWS, COLUMNS, CELL = 25, 5, 16
BLACK, GREY, GREEN = (0, 0, 0), (170, 170, 170), (0, 170, 0)
HELP_TITLE = "TAVRO  - Picture view utility"

class Screen:
    """One snapshot: the text rows of a text screen (None for graphics) and the RGB frame."""

    def __init__(self, png):
        text = png[:-4] + ".txt"
        self.text = None
        if os.path.exists(text):
            lines = open(text, encoding="utf-8").read().split("\n")
            self.text = (lines + [""] * ROWS)[:ROWS]
        self.image = Image.open(png).convert("RGB")

    def name_at(self, row, column):
        return self.text[row][CELL * column:CELL * column + CELL].strip()

    def colours(self, row, column):
        """(foreground, background) of a picker cell."""
        w, h = self.image.size
        cw, ch = w // 80, h // ROWS
        x0, y0 = CELL * column * cw, row * ch
        background = self.image.getpixel((x0 + (CELL - 1) * cw + cw // 2, y0 + ch // 2))
        others = set(self.image.crop((x0, y0, x0 + cw, y0 + ch)).getdata()) - {background}
        return (others.pop() if len(others) == 1 else None), background

    def highlighted(self):
        return [(r, c) for r in range(ROWS) for c in range(COLUMNS) if self.colours(r, c)[1] == GREY]

    def centre(self):
        w, h = self.image.size
        return self.image.getpixel((w // 2, h // 2))


class Run:
    def __init__(self, work, keys, words=()):
        snaps = os.path.join(work, "..", "snaps")
        shutil.rmtree(snaps, ignore_errors=True)
        os.makedirs(snaps)
        command = [BINARY, "--display=none", "--snapshot=" + snaps, "--keys=" + keys] + list(words)
        r = subprocess.run(command, cwd=work, capture_output=True, timeout=60)
        self.code = r.returncode
        self.stdout = r.stdout.decode("latin-1")
        self.screens = [Screen(f) for f in sorted(glob.glob(os.path.join(snaps, "*.png")))]
        # The start screen comes back at the end; picker screens are the other text screens.
        self.pickers = [s for s in self.screens if s.text is not None and not s.text[0].startswith("TAVRO 2.1")]
        self.pictures = [s for s in self.screens if s.text is None]


def shown(rgb):
    """A colour as the screen shows it after the 6-bit DAC."""
    return tuple((v >> 2) * 255 // 63 for v in rgb)


def solid_gif(path, rgb):
    im = Image.new("P", (16, 16), 0)
    im.putpalette(list(rgb) + [0, 0, 0] * 255)
    im.save(path)


def touch(work, *names):
    for name in names:
        open(os.path.join(work, name), "wb").close()


def page_text(names, top):
    """The rows of the picker page whose first cell shows entry `top` (entries count from 1)."""
    rows = []
    for r in range(ROWS):
        cells = []
        for c in range(COLUMNS):
            i = top + c * ROWS + r
            cells.append(names[i - 1] if i <= len(names) else "")
        rows.append("".join(n.ljust(CELL) for n in cells).rstrip())
    return rows


def cursor_name(run):
    """The name under the highlight in the last picker screen."""
    if not run.pickers:
        return None
    last = run.pickers[-1]
    cells = last.highlighted()
    return last.name_at(*cells[0]) if len(cells) == 1 else cells


# Five columns of 25 names; Right and Left move by 25; the 126th name moves the page on by one
# column, and going back past its first column moves it back.
def columns(work):
    names = ["N%03d.GIF" % i for i in range(130)]
    touch(work, *names)
    r = Run(work, " ".join(["right"] * 5 + ["left"] * 5 + ["esc"]))
    check(r.code == 0, "columns: exit code %d" % r.code)
    # (top, highlighted cell) for each picker screen in turn.
    expected = [(1, (0, 0)), (1, (0, 1)), (1, (0, 2)), (1, (0, 3)), (1, (0, 4)), (26, (0, 4)),
                (26, (0, 3)), (26, (0, 2)), (26, (0, 1)), (26, (0, 0)), (1, (0, 0))]
    if not check(len(r.pickers) == len(expected), "columns: %d picker screens" % len(r.pickers)):
        return
    for n, ((top, cell), screen) in enumerate(zip(expected, r.pickers)):
        check(screen.text == page_text(names, top), "columns: screen %d shows the page from entry %d" % (n, top))
        check(screen.highlighted() == [cell], "columns: screen %d highlights %s, not %s" % (n, cell, screen.highlighted()))
    check(r.pickers[0].colours(0, 0) == (BLACK, GREY), "columns: highlight is black on light grey")
    check(r.pickers[0].colours(1, 0) == (GREY, BLACK), "columns: names are light grey on black")


# RETURN alone views the highlighted name; names marked with SPACE are viewed in list order,
# with the one RETURN is pressed on; the marks are gone when the picker comes back.
def choosing(work):
    colours = {"A": (200, 40, 40), "B": (40, 200, 40), "C": (40, 40, 200), "D": (200, 200, 40),
               "E": (40, 200, 200), "F": (200, 40, 200)}
    for letter, rgb in colours.items():
        solid_gif(os.path.join(work, letter + ".GIF"), rgb)

    r = Run(work, "down down enter esc esc")
    check(r.code == 0, "return alone: exit code %d" % r.code)
    check([s.centre() for s in r.pictures] == [shown(colours["C"])], "return alone views the highlighted C.GIF")

    # Mark E, then A, then C, and press RETURN on D.
    r = Run(work, "down down down down space up up up up up space down space enter space space space space esc")
    check(r.code == 0, "marks: exit code %d" % r.code)
    check([s.centre() for s in r.pictures] == [shown(colours[k]) for k in "ACDE"],
          "marks: A, C, D and E viewed in list order")
    if check(len(r.pickers) >= 2, "marks: the picker comes back"):
        last_before = r.pickers[-2]  # the highlight on D, A, C and E marked
        check([last_before.colours(row, 0) for row in range(6)] ==
              [(GREEN, BLACK), (GREY, BLACK), (GREEN, BLACK), (BLACK, GREY), (GREEN, BLACK), (GREY, BLACK)],
              "marks: marked names are green on black")
        back = r.pickers[-1]
        check(back.text == r.pickers[0].text, "marks: the same directory again")
        check(all(back.colours(row, 0)[0] != GREEN for row in range(6)), "marks: no mark survives the viewing")

    r = Run(work, "space space up up esc")
    check(r.code == 0, "marks then esc: exit code %d" % r.code)
    check(r.pictures == [], "marks then esc: nothing viewed")
    check(r.pickers and r.pickers[-1].colours(0, 0) == (GREEN, GREY), "marked and highlighted: green on light grey")


# Letters in a sorted list: the first name at or after the letter; within a group of names with
# the same initial the letter alternates between the first two.
def sorted_letters(work):
    touch(work, "APPLE.GIF", "AXE.GIF", "AZURE.GIF", "BEE.GIF", "DOG.GIF", "DUCK.GIF")
    cases = [("b", "BEE.GIF"), ("B", "BEE.GIF"), ("c", "DOG.GIF"), ("a", "AXE.GIF"), ("a a", "APPLE.GIF"),
             ("a a a", "AXE.GIF"), ("z", "DUCK.GIF"), ("d d", "DOG.GIF"), ("down down a", "APPLE.GIF"),
             ("down down down b", "BEE.GIF"), ("down down down down down d", "DOG.GIF"), ("down down 1", "AZURE.GIF")]
    for keys, name in cases:
        r = Run(work, keys + " esc")
        check(cursor_name(r) == name, "sorted %r: cursor on %s, expected %s" % (keys, cursor_name(r), name))


# /n keeps the directory's order. The emulated DOS lists a directory in the byte order of the
# host names, so upper-case host names come before lower-case ones.
def directory_order_letters(work):
    touch(work, "a1.gif", "b2.gif", "c2.gif", "B1.GIF", "C1.GIF")
    order = ["B1.GIF", "C1.GIF", "A1.GIF", "B2.GIF", "C2.GIF"]
    r = Run(work, "esc", ["/n"])
    check(r.pickers and r.pickers[0].text == page_text(order, 1), "/n: the directory's order")
    r = Run(work, "esc")
    check(r.pickers and r.pickers[0].text == page_text(sorted(order), 1), "sorted without /n")
    cases = [("a", "A1.GIF"), ("b", "B2.GIF"), ("b b", "B1.GIF"), ("c c", "C2.GIF"), ("c c c", "C1.GIF"),
             ("z", "C2.GIF"), ("b c", "C1.GIF"), ("down down down down c", "C1.GIF")]
    for keys, name in cases:
        r = Run(work, keys + " esc", ["/n"])
        check(cursor_name(r) == name, "/n %r: cursor on %s, expected %s" % (keys, cursor_name(r), name))


# Which files are offered: the five extensions exactly, files only, long names as their aliases,
# which open.
def offered(work):
    touch(work, "README", "SCAN.TXT", "OLD.CLP", "X.PIC", "Y.PCX", "Z.FRA", "NOEXT", "NOTE.DOC", "B.GI", "GIF")
    solid_gif(os.path.join(work, "SCAN.GIF"), (200, 40, 40))
    solid_gif(os.path.join(work, "vacation_photo.gif"), (40, 200, 200))
    os.makedirs(os.path.join(work, "FOLDER.GIF"))
    listed = ["OLD.CLP", "SCAN.GIF", "VACATI~1.GIF", "X.PIC", "Y.PCX", "Z.FRA"]
    r = Run(work, "down down enter esc esc")
    check(r.code == 0, "offered: exit code %d" % r.code)
    check(r.pickers and r.pickers[0].text == page_text(listed, 1), "offered: %s" % (r.pickers and r.pickers[0].text[:8]))
    check([s.centre() for s in r.pictures] == [shown((40, 200, 200))], "offered: VACATI~1.GIF opens")


# A directory word: the picker lists that directory, and the name chosen opens from there.
def directory_word(work):
    os.makedirs(os.path.join(work, "sub"))
    solid_gif(os.path.join(work, "sub", "INSIDE.GIF"), (40, 200, 40))
    solid_gif(os.path.join(work, "OUTSIDE.GIF"), (200, 40, 40))
    r = Run(work, "enter esc esc", ["sub\\"])
    check(r.code == 0, "directory word: exit code %d" % r.code)
    check(r.pickers and r.pickers[0].text == page_text(["INSIDE.GIF"], 1), "directory word: its pictures listed")
    check([s.centre() for s in r.pictures] == [shown((40, 200, 40))], "directory word: the picture opens from there")


# More names than the near memory holds end the run with the picker's own message.
def too_many(work):
    touch(work, *["P%07d.GIF" % i for i in range(3000)])
    r = Run(work, "esc")
    check(r.code == 1, "too many names: exit code %d" % r.code)
    check("\nABORT:- TO MANY PICTURE NAMES!\n" in r.stdout, "too many names: %r" % r.stdout)


# A directory without a picture file shows the help screen and ends with code 1.
def nothing_to_offer(work):
    for content in [(), ("README", "SCAN.TXT", "PICTURE")]:
        for f in os.listdir(work):
            os.remove(os.path.join(work, f))
        touch(work, *content)
        r = Run(work, "esc esc esc esc")
        check(r.code == 1, "no picture %s: exit code %d" % (content, r.code))
        check(any(s.text and HELP_TITLE in s.text for s in r.screens), "no picture %s: the help screen" % (content,))


# Back from viewing, the picker searches the directory again: a file deleted with Alt-D is gone
# (and the cursor, which was on it as the last name, is on the new last name) and a file written
# with W is there.
def fresh_search(work):
    for letter, rgb in [("A", (200, 40, 40)), ("B", (40, 200, 40)), ("C", (40, 40, 200))]:
        solid_gif(os.path.join(work, letter + ".GIF"), rgb)
    r = Run(work, "down down enter alt-d up enter w up enter esc esc")
    check(r.code == 0, "fresh search: exit code %d" % r.code)
    # DOS creates new files under lower-case host names.
    files = sorted(f.upper() for f in os.listdir(work))
    check(files == ["A.GIF", "A.PCX", "B.GIF"], "fresh search: C.GIF deleted, A.PCX written (%s)" % files)
    texts = [s.text for s in r.pickers]
    after_delete = page_text(["A.GIF", "B.GIF"], 1)
    after_write = page_text(["A.GIF", "A.PCX", "B.GIF"], 1)
    if check(after_delete in texts and after_write in texts, "fresh search: the lists after deleting and writing"):
        check(r.pickers[texts.index(after_delete)].highlighted() == [(1, 0)], "fresh search: cursor on the new last name")
        check(r.pickers[texts.index(after_write)].highlighted() == [(0, 0)], "fresh search: cursor stays on A.GIF")


def run_quietly(work, machine, keys, words=(), snaps=None):
    command = [BINARY, "--display=none", "--machine=" + machine, "--keys=" + keys] + list(words)
    if snaps:
        shutil.rmtree(snaps, ignore_errors=True)
        command.insert(2, "--snapshot=" + snaps)
    return subprocess.run(command, cwd=work, capture_output=True, timeout=300)


def largest_folder(work, machine, words):
    """Fills `work` with as many pictures (8.3 names of 12 characters) as the picker lists on the
    machine with those options; their names, sorted."""
    names = []

    def fill(n):
        while len(names) < n:
            names.append("P%07d.GIF" % len(names))
            # Each its own colour and width, so that each screen differs from the one before.
            one_colour_gif(os.path.join(work, names[-1]), len(names), (8 + 4 * (len(names) % 50), 8))
        while len(names) > n:
            os.remove(os.path.join(work, names.pop()))

    low, high = 100, 4000  # listed, too many
    while high - low > 1:
        middle = (low + high) // 2
        fill(middle)
        listed = b"TO MANY PICTURE NAMES!" not in run_quietly(work, machine, "esc", words).stdout
        low, high = (middle, high) if listed else (low, middle)
    fill(low)
    return names


# Every name of the largest folder the picker lists, marked and viewed, in the machine's tallest
# mode: the chosen names go over in batches, so that viewing keeps the near memory it needs (the
# line table first). The first picture is scrolled, scaled and unscaled with TAB, and written;
# in a slide show every name is shown, in list order, and the picker comes back after the last.
def every_name_marked(work):
    for machine, words in (("vesa", ["/v:y"]), ("ega", [])):
        folder = os.path.join(work, machine)
        os.makedirs(folder)
        names = largest_folder(folder, machine, words + ["/k"])
        check(len(names) > 600, "%s: the picker lists %d names" % (machine, len(names)))
        marking = " ".join(["space"] * (len(names) - 1)) + " enter"
        snaps, out = os.path.join(work, "snaps-" + machine), os.path.join(work, "out-" + machine)
        r = run_quietly(folder, machine, marking + " esc", ["--export=" + out] + words + ["/k"], snaps)
        # Every picture is exported once it is on the screen; the screens saved (each that differs
        # from the one before) come in list order.
        exported = sorted(n[:-4] for n in os.listdir(out)) if os.path.isdir(out) else []
        shown = shown_names(snaps)
        check(r.returncode == 0 and exported == names and shown == sorted(shown) and len(shown) > 1,
              "%s: a slide show of all %d names: code %d, %d exported, %d screens in order %s %r" %
              (machine, len(names), r.returncode, len(exported), len(shown), shown == sorted(shown), r.stdout[-160:]))
        if machine == "vesa":
            check(shown == names, "%s: every name's screen in list order" % machine)
        # The written picture makes one name more when the picker comes back: one less to mark.
        os.remove(os.path.join(folder, names.pop()))
        marking = " ".join(["space"] * (len(names) - 1)) + " enter"
        r = run_quietly(folder, machine, marking + " right down tab tab w up enter esc esc", words)
        check(r.returncode == 0 and b"overflow" not in r.stdout,
              "%s: all %d names marked, viewed, scrolled, scaled and written: code %d %r %r" %
              (machine, len(names), r.returncode, r.stdout[-160:], r.stderr[-160:]))
        check(names[0][:-4] + ".PCX" in [n.upper() for n in os.listdir(folder)],
              "%s: the first picture written as PCX" % machine)


def main():
    if not os.access(BINARY, os.X_OK):
        print("SKIP: no tavro binary at " + BINARY)
        return 0
    with tempfile.TemporaryDirectory() as root:
        for case in [columns, choosing, sorted_letters, directory_order_letters, offered, directory_word, too_many, nothing_to_offer, fresh_search,
                     every_name_marked]:
            work = os.path.join(root, case.__name__)
            os.makedirs(work)
            case(work)
    return report()


if __name__ == "__main__":
    sys.exit(main())
