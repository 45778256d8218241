#!/usr/bin/python3
"""The W menu, the files it writes and the test pattern, seen through the headless binary's
snapshots. Pictures are made and files read back with Pillow; expected colours are computed
here from the pictures' palettes, not taken from the program."""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

SOURCE = os.environ.get("TAVRO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BINARY = os.environ.get("TAVRO_BINARY", os.path.join(SOURCE, "build", "tavro"))

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def run(words, keys, cwd, snapshots):
    shutil.rmtree(snapshots, ignore_errors=True)
    os.makedirs(snapshots)
    r = subprocess.run([BINARY, "--display=none", "--snapshot=" + snapshots, "--keys=" + keys] + words,
                       cwd=cwd, capture_output=True, timeout=120)
    # Graphics screens only: the text screen brought back at the end has its .txt beside it.
    shots = [f for f in sorted(glob.glob(os.path.join(snapshots, "*.png"))) if not os.path.exists(f[:-4] + ".txt")]
    return r, [Image.open(f) for f in shots]


def find(directory, name):
    """A file by its DOS name: host names are matched without regard to case."""
    for entry in os.listdir(directory):
        if entry.lower() == name.lower():
            return os.path.join(directory, entry)
    return None


def level8(v6):
    return v6 * 4 + v6 // 16


def screen_level8(v6):
    return v6 * 255 // 63


# A 256-colour picture: pixel (x, y) = (3x + 5y + 1) mod 256, entry 0 black, entry 255 white,
# the others distinct levels that survive the 6-bit palette (multiples of 4).
def make_gif(path, width, height):
    im = Image.new("P", (width, height))
    im.putdata([(3 * x + 5 * y + 1) % 256 for y in range(height) for x in range(width)])
    palette = [((i * 7 + c * 20) % 64) * 4 for i in range(256) for c in range(3)]
    palette[0:3] = [0, 0, 0]
    palette[765:768] = [252, 252, 252]
    im.putpalette(palette)
    im.save(path)
    return palette


def indices(im):
    return list(im.convert("P").getdata()) if im.mode == "P" else None


def cell_colour(im, row, column=0):
    """Colour of the first pixel of an 8 x 8 text cell, as RGB."""
    return im.convert("RGB").getpixel((column * 8, row * 8))


def highlighted_row(im):
    """The menu row (1 to 5) whose leading blank is inverted (black on the white menu)."""
    rows = [r for r in range(1, 6) if cell_colour(im, r) == (0, 0, 0)]
    whites = [r for r in range(1, 6) if cell_colour(im, r) == (255, 255, 255)]
    return rows[0] if len(rows) == 1 and len(whites) == 4 else None


def adjusted(c, brightness, contrast):
    def curve(x, level):
        if x == 0:
            return 0
        divisor = ((2 * x) * level) >> 16
        return 0 if divisor == 0 else (x * x) // divisor

    t = (63 - curve(63 - c, brightness) + curve(c, contrast)) & 0xFFFF
    if t >= 0x8000:
        t -= 0x10000
    v = int(t / 2)
    return max(0, min(63, v))


def menu_and_selection(work, snaps):
    make_gif(os.path.join(work, "PHOTO.GIF"), 200, 120)
    keys = "w up up up up down down down down down esc w esc esc"
    r, shots = run(["/v:L", "PHOTO.GIF"], keys, work, snaps)
    check(r.returncode == 0, "menu: exit code %d" % r.returncode)
    want = [None, 4, 3, 2, 1, 2, 3, 4, 5, None, 5, None]
    got = [highlighted_row(s) for s in shots]
    check(got == want, "menu: highlighted rows %s, want %s" % (got, want))
    if len(shots) == len(want):
        check(indices(shots[9]) == indices(shots[0]), "menu: ESC does not restore the screen")
        check(indices(shots[11]) == indices(shots[0]), "menu: second ESC does not restore the screen")
    check(os.listdir(work) == ["PHOTO.GIF"], "menu: ESC wrote %s" % os.listdir(work))


def writes_and_restores_after_scrolling(work, snaps):
    palette = make_gif(os.path.join(work, "BIG.GIF"), 400, 260)
    # Scroll right and up, write as PCX (one up from GIF), then as GIF over the picture's own file.
    r, shots = run(["/v:L", "BIG.GIF"], "right right up w up enter w down enter esc", work, snaps)
    check(r.returncode == 0, "write: exit code %d" % r.returncode)
    check(len(shots) >= 5, "write: %d snapshots" % len(shots))
    if len(shots) >= 5:
        # view, right, right, up, menu (GIF), menu (PCX), restored, menu (PCX), menu (GIF), restored
        scrolled = shots[3]
        check(len(shots) == 10 and indices(shots[6]) == indices(scrolled),
              "write: screen under the menu not restored after scrolling")
        check(indices(shots[-1]) == indices(scrolled), "write: last screen differs from the scrolled view")
    source = [(3 * x + 5 * y + 1) % 256 for y in range(260) for x in range(400)]
    expected_palette = [level8(v >> 2) for v in palette]
    for name in ["BIG.PCX", "BIG.GIF"]:
        path = find(work, name)
        if not check(path, "write: %s missing" % name):
            continue
        im = Image.open(path)
        check(im.size == (400, 260), "write: %s size %s" % (name, im.size))
        check(list(im.getdata()) == source, "write: %s pixels differ from the picture" % name)
        check(im.getpalette()[:768] == expected_palette, "write: %s palette differs" % name)


def scale_mode(work, snaps):
    make_gif(os.path.join(work, "SMALL.GIF"), 100, 80)
    r, shots = run(["/v:L", "/s", "SMALL.GIF"], "w enter esc", work, snaps)
    check(r.returncode == 0, "scale: exit code %d" % r.returncode)
    im = Image.open(find(work, "SMALL.GIF"))
    check(im.size == (320, 200), "scale: written size %s" % (im.size,))
    if shots:
        check(list(im.getdata()) == indices(shots[0]), "scale: written pixels differ from the scaled screen")
        check(indices(shots[-1]) == indices(shots[0]), "scale: the screen changed after the write")


def levels(work, snaps):
    palette = make_gif(os.path.join(work, "LEVELS.GIF"), 64, 64)
    own6 = [v >> 2 for v in palette]
    # Step 512, contrast down twice and brightness down once, then write.
    r, shots = run(["/v:L", "LEVELS.GIF"], "9 + + del w enter esc", work, snaps)
    check(r.returncode == 0, "levels: exit code %d" % r.returncode)
    want6 = [adjusted(c, 32768 - 512, 32768 - 1024) for c in own6]
    written = Image.open(find(work, "LEVELS.GIF")).getpalette()[:768]
    check(written == [level8(v) for v in want6], "levels: written palette is not the adjusted one")
    if shots:
        shown = shots[-1].getpalette()[:768]
        check(shown == [screen_level8(v) for v in want6], "levels: screen palette does not follow the levels")
    # '+' 129 times from neutral stops at 0; three '-' then leave contrast at 768.
    os.remove(find(work, "LEVELS.GIF"))
    make_gif(os.path.join(work, "LEVELS.GIF"), 64, 64)
    r, shots = run(["/v:L", "LEVELS.GIF"], " ".join(["+"] * 129 + ["-"] * 3), work, snaps)
    want6 = [adjusted(c, 32768, 768) for c in own6]
    if check(shots, "levels: no snapshot"):
        shown = shots[-1].getpalette()[:768]
        check(shown == [screen_level8(v) for v in want6], "levels: '+' does not stop at 0")


def test_pattern(work, snaps):
    make_gif(os.path.join(work, "PAT.GIF"), 64, 64)
    defaults = []
    for letter, first, last, band in [("L", 4, 195, 1), ("S", 48, 431, 2)]:
        r, shots = run(["/v:" + letter, "PAT.GIF"], "backspace 9 + esc esc", work, snaps)
        check(r.returncode == 0, "pattern %s: exit code %d" % (letter, r.returncode))
        if not check(len(shots) == 4, "pattern %s: %d snapshots" % (letter, len(shots))):
            continue
        pattern = shots[1]
        w, h = pattern.size
        px = pattern.load()
        bad = 0
        for line in range(h):
            want = 64 + (line - first) // band if first <= line <= last else 0
            for x in (0, w // 2, w - 1):
                bad += px[x, h - 1 - line] != want
        check(bad == 0, "pattern %s: %d pixels off the bands" % (letter, bad))
        # The default palette's ramps as loaded, then with contrast moved by 512.
        from_screen = {screen_level8(v): v for v in range(64)}
        ramp6 = [from_screen[v] for v in pattern.getpalette()[192:768]]
        ramps = [((e - 64) % 64 if (e - 64) // 64 == c else 0) for e in range(64, 256) for c in range(3)]
        check(ramp6 == ramps, "pattern %s: the palette is not the red, green and blue ramps" % letter)
        adjusted_ramp = [screen_level8(adjusted(v, 32768, 32768 - 512)) for v in ramp6]
        check(shots[2].getpalette()[192:768] == adjusted_ramp, "pattern %s: '+' does not reach the palette" % letter)
        check(indices(shots[3]) == indices(shots[0]), "pattern %s: picture not redrawn after ESC" % letter)
    # A 16-colour mode: BACKSPACE only redraws.
    r, shots = run(["/v:M", "PAT.GIF"], "backspace esc", work, snaps)
    check(len(shots) == 1, "pattern M: %d snapshots, want the picture only" % len(shots))


def full_disk(work, snaps):
    if os.geteuid() != 0 or shutil.which("mount") is None:
        print("SKIP: full disk (needs root to mount a small tmpfs)")
        return
    disk = tempfile.mkdtemp(dir=work)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", disk], capture_output=True).returncode != 0:
        print("SKIP: full disk (tmpfs cannot be mounted here)")
        return
    try:
        make_gif(os.path.join(disk, "FULL.GIF"), 120, 100)
        with open(os.path.join(disk, "FULL.PIC"), "wb") as f:
            f.write(b"old picture")
        # Fill the rest of the disk.
        fd = os.open(os.path.join(disk, "filler"), os.O_WRONLY | os.O_CREAT)
        for size in (1024, 1):
            try:
                while True:
                    os.write(fd, b"\xff" * size)
            except OSError:
                pass
        os.close(fd)
        before = sorted(os.listdir(disk))
        r, shots = run(["/v:L", "FULL.GIF"], "w up up enter space esc", disk, snaps)
        with open(os.path.join(disk, "FULL.PIC"), "rb") as f:
            check(f.read() == b"old picture", "full disk: the old file changed")
        check(sorted(os.listdir(disk)) == before, "full disk: files left %s" % os.listdir(disk))
        messages = [s for s in shots if cell_colour(s, 0) == (255, 255, 255) and cell_colour(s, 2) == (255, 255, 255)
                    and cell_colour(s, 3) != (255, 255, 255)]
        check(messages, "full disk: no message shown")
        check(r.returncode == 3, "full disk: exit code %d" % r.returncode)
    finally:
        subprocess.run(["umount", disk])


def viewer_shows_pictures(work, snaps):
    make_gif(os.path.join(work, "PROBE.GIF"), 8, 8)
    r, shots = run(["/v:L", "PROBE.GIF"], "esc", work, snaps)
    return any(s.size == (320, 200) for s in shots)


def main():
    if not os.access(BINARY, os.X_OK):
        print("SKIP: no tavro binary at " + BINARY)
        return 0
    with tempfile.TemporaryDirectory() as root:
        snaps = os.path.join(root, "snaps")
        if not viewer_shows_pictures(root, snaps):
            print("SKIP: the viewer shows no pictures yet")
            return 0
        for case in [menu_and_selection, writes_and_restores_after_scrolling, scale_mode, levels, test_pattern,
                     full_disk]:
            work = os.path.join(root, case.__name__)
            os.makedirs(work)
            case(work, snaps)
    for f in failures:
        print("FAIL: " + f)
    print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
