#!/usr/bin/python3
"""--export: every picture shown, as a PNG of the picture itself as the machine shows it.

Each of the demo's formats (GIF, PCX, PIC, BSAVE, CLP) on the machine it was made for, and
pictures larger than the screen (a 256-colour one on the S-VGA board, the 640 x 480 sunset on the
CGA): the export has the picture's own size, and where the screen shows the picture it equals the
screen snapshot of the same picture pixel for pixel (no border, the hardware's colours); beyond
the screen each pixel has the colour the screen gives its colour number. --export-aspect gives
the window's 4:3 shape; a second export never overwrites the first; --jobs gives the same files
as one job.

Widths that are not a whole number of display bytes (17, 24, 100, 104 and one wider than the
screen), centred, at a /d corner and scaled with /s, on the machines whose modes hold several
pixels in a byte: the program draws from the byte that holds the window's left pixel, and the
export is the screen from there, and the picture Pillow reads wherever the mode shows the file's
own pixels."""
import filecmp
import glob
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image, ImageChops

from common import BINARY, SOURCE, check, report

DEMO = os.path.join(SOURCE, "demo")


def run(args, cwd):
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return subprocess.run([BINARY, "--display=none"] + args, cwd=cwd, capture_output=True, timeout=300, env=env)


def describe(r):
    return "code %d, stdout %r, stderr %r" % (r.returncode, r.stdout[-200:], r.stderr[-300:])


def placement(picture, screen):
    """Where the viewer puts a picture of this length on a screen of that length, centring it
    (the screen's offset, the picture's offset, the length shown), top-down."""
    if picture <= screen:
        below = (screen - picture) // 2
        return screen - picture - below, 0, picture
    origin = (picture - screen) // 2
    return 0, origin, screen


def first_picture_screen(shots):
    for f in sorted(glob.glob(os.path.join(shots, "*.png"))):
        if not os.path.exists(f[:-4] + ".txt"):
            return Image.open(f).convert("RGB")
    return None


def same(a, b):
    return a.size == b.size and ImageChops.difference(a, b).getbbox() is None


def export_matches_screen(work, machine, name, words=()):
    folder = os.path.join(work, "%s-%s" % (machine, name))
    os.makedirs(folder)
    shutil.copy(os.path.join(DEMO, name) if os.path.exists(os.path.join(DEMO, name)) else os.path.join(work, name), folder)
    shots, out = os.path.join(folder, "shots"), os.path.join(folder, "out")
    r1 = run(["--machine=" + machine, "--snapshot=" + shots, "--keys=esc"] + list(words) + [name], folder)
    r2 = run(["--machine=" + machine, "--export=" + out, "--keys=esc"] + list(words) + [name], folder)
    what = "%s on %s" % (name, machine)
    screen = first_picture_screen(shots)
    path = os.path.join(out, name + ".png")
    if not check(r1.returncode == 0 and r2.returncode == 0 and screen is not None and os.path.exists(path),
                 "%s: %s / %s" % (what, describe(r1), describe(r2))):
        return None
    exported = Image.open(path).convert("RGB")
    sx, px, w = placement(exported.width, screen.width)
    # Rows: the same rule, counted from the bottom by the viewer, turned top-down here.
    sy, py, h = placement(exported.height, screen.height)
    if exported.height > screen.height:
        py = exported.height - screen.height - (exported.height - screen.height) // 2
    check(same(exported.crop((px, py, px + w, py + h)), screen.crop((sx, sy, sx + w, sy + h))),
          "%s: the export (%dx%d) equals the screen where the screen shows it" % (what, exported.width, exported.height))
    return exported, screen, (sx, sy, px, py, w, h)


def every_format(work):
    for machine, name in [("vesa", "sunset.gif"), ("mcga", "wheel.gif"), ("mcga", "plasma.pic"), ("ega", "fractal.gif"),
                          ("ega", "bars.clp"), ("cga", "diamonds.bas"), ("hercules", "hercules.pcx")]:
        result = export_matches_screen(work, machine, name)
        if result:
            exported, screen, _ = result
            known = Image.open(os.path.join(DEMO, name)).size if name.endswith((".gif", ".pcx")) else None
            check(known is None or exported.size == known, "%s: the picture's own size %s, not %s" % (name, known, exported.size))


def larger_than_the_screen(work):
    # 800 x 600 in 256 colours, a colour number that changes along both axes.
    source = Image.new("P", (800, 600))
    source.putpalette([(i * 37) % 256 for i in range(768)])
    source.putdata([((x // 7) + (y // 5)) % 256 for y in range(600) for x in range(800)])
    source.save(os.path.join(work, "large.gif"))
    result = export_matches_screen(work, "vesa", "large.gif", ["/v:s"])
    if result:
        exported, screen, (sx, sy, px, py, w, h) = result
        check(exported.size == (800, 600), "large.gif: its own size, not %s" % (exported.size,))
        # The colour the screen gives each colour number, then every pixel of the export.
        colour = {}
        src = source.load()
        scr = screen.load()
        for y in range(h):
            for x in range(w):
                colour.setdefault(src[px + x, py + y], scr[sx + x, sy + y])
        exp = exported.load()
        wrong = [(x, y) for y in range(0, 600, 3) for x in range(800)
                 if src[x, y] in colour and exp[x, y] != colour[src[x, y]]]
        check(not wrong, "large.gif: beyond the screen too, the screen's colours: first wrong at %s" % (wrong[:1],))
    # The 640 x 480 sunset on the CGA's 320 x 200 screen.
    result = export_matches_screen(work, "cga", "sunset.gif")
    if result:
        check(result[0].size == (640, 480), "sunset.gif on cga: its own size, not %s" % (result[0].size,))


def snapshot_and_export(folder, machine, name, words=()):
    shots, out = os.path.join(folder, "shots-" + machine), os.path.join(folder, "out-" + machine)
    for d in (shots, out):
        shutil.rmtree(d, ignore_errors=True)
    r1 = run(["--machine=" + machine, "--snapshot=" + shots, "--keys=esc"] + list(words) + [name], folder)
    r2 = run(["--machine=" + machine, "--export=" + out, "--keys=esc"] + list(words) + [name], folder)
    path = os.path.join(out, name + ".png")
    if r1.returncode != 0 or r2.returncode != 0 or not os.path.exists(path):
        return None, None, "%s / %s" % (describe(r1), describe(r2))
    return first_picture_screen(shots), Image.open(path).convert("RGB"), ""


def colour_map_holds(source, exported):
    """Whether every colour number of the source picture has one colour in the export: the
    picture's own pixels in the hardware's colours (a shifted or cut picture breaks it)."""
    if source.size != exported.size:
        return False
    seen = {}
    return all(seen.setdefault(a, b) == b for a, b in zip(source.getdata(), exported.getdata()))


# The display bytes the modes these pictures are shown in hold: two-colour pictures at 640 or 720
# pixels across (and the CGA's and the PCjr's 320-pixel modes, which show the file's bytes as
# their own pixels), sixteen colours in the 256-colour mode, the EGA's planes, the CGA's four
# colours and the PCjr's sixteen.
PIXELS_PER_BYTE = {("vesa", "pcx"): 8, ("ega", "pcx"): 8, ("hercules", "pcx"): 8, ("cga", "pcx"): 4, ("pcjr", "pcx"): 2,
                   ("vesa", "gif"): 1, ("ega", "gif"): 8, ("hercules", "gif"): 8, ("cga", "gif"): 4, ("pcjr", "gif"): 2}
# Where the mode shows the file's own pixels, the export is the picture Pillow reads. Where it
# does not (two colours in the CGA's and the PCjr's 320-pixel modes), the lines' bytes do not add
# up to the mode's and a line drawn from a scroll position of its own takes other bytes: only the
# screen as it is shown is compared there.
OWN_PIXELS = {("cga", "pcx"): False, ("pcjr", "pcx"): False}


def cut_at_byte_boundaries(work):
    import random
    rng = random.Random(31)
    folder = os.path.join(work, "widths")
    os.makedirs(folder)
    names = []
    for width in (17, 24, 100, 104, 1003):
        two = Image.new("1", (width, 21))
        two.putdata([rng.choice((0, 255)) for _ in range(width * 21)])
        two.save(os.path.join(folder, "w%d.pcx" % width))
        sixteen = Image.new("P", (width, 21))
        sixteen.putpalette([(i * 53 + 20) % 256 for i in range(48)] + [0] * 720)
        sixteen.putdata([rng.randrange(16) for _ in range(width * 21)])
        sixteen.save(os.path.join(folder, "w%d.gif" % width))
        names += ["w%d.pcx" % width, "w%d.gif" % width]
    corner_x, corner_y = 3, 5
    for machine in ("ega", "cga", "hercules", "pcjr", "vesa"):
        for name in names:
            kind = name[-3:]
            ppb = PIXELS_PER_BYTE[(machine, kind)]
            own = OWN_PIXELS.get((machine, kind), True)
            if not own and name == "w1003.pcx":
                continue
            source = Image.open(os.path.join(folder, name))
            source = source.convert("L") if source.mode == "1" else source
            exports = {}
            for words in ((), ("/d:%d,%d" % (corner_x, corner_y),)) + ((("/s",),) if own else ()):
                what = "%s on %s %s" % (name, machine, " ".join(words))
                screen, exported, failure = snapshot_and_export(folder, machine, name, words)
                if not check(screen is not None and exported is not None, "%s: %s" % (what, failure)):
                    continue
                exports[words] = exported
                check(exported.size == source.size, "%s: the picture's own size, not %s" % (what, exported.size))
                if own:
                    check(colour_map_holds(source, exported), "%s: the export is the picture Pillow reads" % what)
                if words == ("/s",):
                    check(same(exported, exports.get((), exported)), "%s: the same export as without /s" % what)
                    continue
                # The window: centred, or from the corner (the pictures are 21 lines high, less
                # than any screen); drawn in whole bytes from the byte that holds its left pixel
                # and from the byte of the picture that holds its first column shown.
                sw, sh = screen.size
                width, height = exported.size
                if words:
                    left, shown, x_origin = corner_x, min(width, sw - corner_x), 0
                    top = sh - corner_y - height
                else:
                    left, shown = max(0, (sw - width) // 2), min(width, sw)
                    x_origin = max(0, (width - sw) // 2) // ppb * ppb
                    top = (sh - height) - (sh - height) // 2
                first = left // ppb * ppb
                columns = min(shown // ppb * ppb, width - x_origin)
                check(same(exported.crop((x_origin, 0, x_origin + columns, height)),
                           screen.crop((first, top, first + columns, top + height))),
                      "%s: the export is the screen from the first pixel drawn (%d..%d)" % (what, first, first + columns - 1))


def aspect_names_and_jobs(work):
    folder = os.path.join(work, "set")
    os.makedirs(folder)
    for name in ("wheel.gif", "plasma.pic", "fractal.gif", "bars.clp", "diamonds.bas", "hercules.pcx", "sunset.gif"):
        shutil.copy(os.path.join(DEMO, name), folder)
    plain, stretched = os.path.join(work, "plain"), os.path.join(work, "stretched")
    run(["--machine=mcga", "--export=" + plain, "/k", "wheel.gif"], folder)
    r = run(["--machine=mcga", "--export=" + stretched, "--export-aspect", "/k", "wheel.gif"], folder)
    a = Image.open(os.path.join(plain, "wheel.gif.png")).convert("RGB")
    b = Image.open(os.path.join(stretched, "wheel.gif.png")).convert("RGB")
    check(r.returncode == 0 and b.size == (320, 240), "--export-aspect: 320 x 200 shown at 4:3 is 320 x 240, not %s" % (b.size,))
    check(all(same(b.crop((0, y, 320, y + 1)), a.crop((0, y * 200 // 240, 320, y * 200 // 240 + 1))) for y in range(240)),
          "--export-aspect: each line one of the picture's")

    # A second export into the same folder keeps the first.
    before = open(os.path.join(plain, "wheel.gif.png"), "rb").read()
    run(["--machine=mcga", "--export=" + plain, "/k", "wheel.gif"], folder)
    check(open(os.path.join(plain, "wheel.gif.png"), "rb").read() == before
          and os.path.exists(os.path.join(plain, "wheel.gif.2.png")), "never overwriting: %s" % os.listdir(plain))

    # Shown again and again (a looping show with keys left): written once.
    again = os.path.join(work, "again")
    r = run(["--machine=mcga", "--export=" + again, "--keys=after:500 x", "/l", "wheel.gif", "plasma.pic"], folder)
    check(r.returncode == 0 and sorted(os.listdir(again)) == ["plasma.pic.png", "wheel.gif.png"],
          "a picture shown again is exported once: %s %s" % (describe(r), sorted(os.listdir(again))))

    names = sorted(os.listdir(folder))
    one, three = os.path.join(work, "one-job"), os.path.join(work, "three-jobs")
    r1 = run(["--machine=vga", "--export=" + one, "--jobs=1", "/k"] + names, folder)
    r3 = run(["--machine=vga", "--export=" + three, "--jobs=3", "/k"] + names, folder)
    listing = sorted(os.listdir(one))
    check(r1.returncode == 0 and r3.returncode == 0 and listing == [n + ".png" for n in names]
          and sorted(os.listdir(three)) == listing, "--jobs: %s / %s: %s" % (describe(r1), describe(r3), listing))
    check(all(filecmp.cmp(os.path.join(one, n), os.path.join(three, n), shallow=False) for n in listing),
          "--jobs=3 gives the same files as one job")
    check(r3.stdout.count(b"TAVRO 2.1 - July") == 3, "--jobs=3 ran three viewers: %r" % r3.stdout)


def main():
    if not os.access(BINARY, os.X_OK):
        print("SKIP: no tavro binary at " + BINARY)
        return 0
    with tempfile.TemporaryDirectory() as work:
        every_format(work)
        larger_than_the_screen(work)
        cut_at_byte_boundaries(work)
        aspect_names_and_jobs(work)
    return report()


if __name__ == "__main__":
    sys.exit(main())
