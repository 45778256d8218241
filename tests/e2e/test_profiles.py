#!/usr/bin/python3
"""Every machine the launcher emulates, seen through the headless binary's snapshots.

Colours: GIF and PCX files made by Pillow, ImageMagick and netpbm are shown on EGA, CGA, PCjr and
Hercules machines, where a 256-colour mode is missing and the viewer reads GIF files straight into
the pixel format of the mode it falls back on. The expected screens are computed here from the
files as Pillow (or ImageMagick) decodes them and from the hardware's colour rules: a 6-bit
level goes to the four EGA intensities through fixed thresholds, a colour number to an EGA
register value, a register value to levels of 0, 21, 42 or 63, and those to 8 bits as v * 4 +
v / 16. A CGA shows four colours: a background colour number and one of six fixed triples.
Small PIC files written here carry the palette kinds that no other tool makes: CGA set and
background, colour numbers, register values.

Modes: every demo picture and a 256- and a 16-colour GIF on every machine either show in the
mode that this hardware leads to, or end with the requirement message of the mode the picture
asks for. The expected modes are written down per machine from what each machine has."""
import concurrent.futures
import glob
import io
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

from common import BINARY, SOURCE, Run, check, frame_of, netpbm, report, same, screen_with

DEMO = os.path.join(SOURCE, "demo")

# ---- colour rules of the display hardware -------------------------------------------------

# Colour number (IRGB) -> EGA register value (rgbRGB); colour 6 is brown.
EGA_OF_COLOUR = [0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F]

# The six CGA four-colour sets as colour numbers; entry 0 is replaced by the background.
CGA_ROWS = [(0, 3, 5, 7), (0, 2, 4, 6), (0, 3, 4, 7), (0, 11, 13, 15), (0, 10, 12, 14), (0, 11, 12, 15)]

# A lit pixel of a monochrome monitor at normal intensity.
MONO_LIT = (170, 170, 170)


def ega_levels(v):
    return (42 * (v >> 2 & 1) + 21 * (v >> 5 & 1),
            42 * (v >> 1 & 1) + 21 * (v >> 4 & 1),
            42 * (v & 1) + 21 * (v >> 3 & 1))


def level8(v):
    return v * 4 + v // 16


def rgb_of_register(v):
    return tuple(level8(c) for c in ega_levels(v))


def rgb_of_colour(c):
    return rgb_of_register(EGA_OF_COLOUR[c])


def register_bits(level):
    """A 6-bit level as the blue pair of an EGA register value: none, secondary, primary, both."""
    return 0x00 if level < 12 else 0x08 if level < 32 else 0x01 if level < 52 else 0x09


def register_of(rgb6):
    r, g, b = rgb6
    return register_bits(r) << 2 | register_bits(g) << 1 | register_bits(b)


def colour_number(v):
    """The colour number nearest to an EGA register value, for the 200-line modes."""
    if v == 0x14:
        return 6
    p, s = v & 7, v >> 3 & 7
    if p and (s == 7 or s == p):
        p += 8
    return p if p else s


def cga_row(numbers):
    """The CGA set whose colours 1-3 agree with the three colour numbers in most places."""
    best, most = 0, 0
    for row, entries in enumerate(CGA_ROWS):
        agree = sum(1 for k in range(3) if entries[k + 1] == numbers[k])
        if agree > most:
            best, most = row, agree
        if agree == 3:
            break
    return best


DEFAULT_16 = [ega_levels(v) for v in EGA_OF_COLOUR]


def six_bit(palette, count):
    """The first `count` triples of an 8-bit palette as 6-bit levels."""
    return [tuple(palette[3 * i + c] >> 2 for c in range(3)) for i in range(count)]


def gif_table_size(path):
    with open(path, "rb") as f:
        flags = f.read(11)[10]
    return 2 << (flags & 7) if flags & 0x80 else 0


def gif_forced_16(path, im):
    """The 16 colours a GIF brings into a mode of 16 colours or fewer: its own table over the
    default colours from entry 0, cut to 16 entries."""
    n = gif_table_size(path)
    own = six_bit(im.getpalette(), min(n, 16))
    return own + DEFAULT_16[len(own):16]


def ega_colours(rgb6):
    return [rgb_of_register(register_of(t)) for t in rgb6]


def cga_colours(rgb6):
    numbers = [colour_number(register_of(t)) for t in rgb6[:4]]
    row = CGA_ROWS[cga_row(numbers[1:4])]
    return [rgb_of_colour(numbers[0])] + [rgb_of_colour(row[k]) for k in (1, 2, 3)]


def painted(indices, size, colours, mask):
    im = Image.new("RGB", size)
    im.putdata([colours[v & mask] for v in indices])
    return im


def expected_screen(screen, picture, background, pixels_per_byte):
    """A picture smaller than the screen, centred as the viewer places it: its left edge is
    taken down to a byte of display memory."""
    (sw, sh), (w, h) = screen, picture.size
    left = (sw - w) // 2 // pixels_per_byte * pixels_per_byte
    bottom = (sh - h) // 2
    return screen_with(screen, background, picture, (left, sh - bottom - h))


# ---- files made by other tools --------------------------------------------------------------

W, H = 192, 120


def rgb_image(colours, pick):
    im = Image.new("RGB", (W, H))
    im.putdata([colours[pick(x, y) % len(colours)] for y in range(H) for x in range(W)])
    return im


def make_files(work):
    """name -> path of the test pictures; the ones a missing tool cannot make are left out."""
    files = {}
    # 256 colours through ImageMagick: it orders the colour table its own way.
    many = [(i, (i * 7) % 256, 255 - i) for i in range(256)]
    rgb_image(many, lambda x, y: x + 37 * (y // 8)).save(os.path.join(work, "many.ppm"))
    if shutil.which("convert"):
        for options, target, name in [([], "RAMP256.GIF", "ramp256"), (["-interlace", "GIF"], "RAMPI.GIF", "interlaced")]:
            r = subprocess.run(["convert", "many.ppm"] + options + [target], cwd=work, capture_output=True)
            if check(r.returncode == 0, "ImageMagick made no " + target):
                files[name] = os.path.join(work, target)
    # 16 colours through netpbm, as a GIF and as a four-plane PCX.
    sixteen = [(i * 16, 255 - i * 16, (i * 40) % 256) for i in range(16)]
    rgb_image(sixteen, lambda x, y: x // 12 + y // 8).save(os.path.join(work, "sixteen.ppm"))
    # Four colours for a two-bit PCX.
    four = [(0, 0, 170), (170, 0, 0), (0, 170, 170), (255, 255, 255)]
    rgb_image(four, lambda x, y: x // 6 + y // 10).save(os.path.join(work, "four.ppm"))
    mono = Image.new("1", (W, H))
    mono.putdata([((x // 10) ^ (y // 6)) & 1 for y in range(H) for x in range(W)])
    mono.save(os.path.join(work, "mono.pbm"))
    if shutil.which("ppmtogif"):
        for command, source, target, name in [
                (["ppmtogif"], "sixteen.ppm", "SIXTEEN.GIF", "sixteen_gif"),
                (["ppmtopcx"], "sixteen.ppm", "SIXTEEN.PCX", "sixteen_pcx"),
                (["ppmtopcx", "-packed"], "four.ppm", "FOUR.PCX", "four_pcx"),
                (["ppmtopcx"], "mono.pbm", "MONO.PCX", "mono_pcx")]:
            if check(netpbm(command, os.path.join(work, source), os.path.join(work, target)),
                     target + " could not be made"):
                files[name] = os.path.join(work, target)
    else:
        print("SKIP: netpbm is missing; its files are not checked")
    # Pillow keeps a palette in the order given. These colours lie on both sides of the
    # thresholds between the EGA intensities (6-bit 11|12, 31|32, 51|52), and colours 0-3 are
    # near blue, bright green, bright red and yellow so that a CGA takes a blue background and
    # its bright green-red-yellow set.
    near = [(0, 8, 170), (90, 250, 60), (250, 90, 90), (250, 250, 80),
            (47, 48, 127), (128, 207, 208), (208, 47, 128), (127, 207, 48),
            (48, 128, 208), (207, 127, 47), (255, 0, 0), (0, 255, 0),
            (0, 0, 255), (44, 44, 44), (211, 211, 211), (100, 160, 220)]
    # Brown, green, red, brown: dark yellow is register value 0x14, the CGA's colour 6, so a
    # CGA takes a brown background and its green-red-brown set.
    browns = [(175, 80, 10), (10, 165, 20), (160, 30, 0), (180, 90, 40)]
    for name, colours, file in [("designed16", near, "DESIGNED.GIF"), ("designed4", browns, "SMALL.GIF")]:
        im = Image.new("P", (W, H))
        im.putdata([(x // 12 + 3 * (y // 10)) % len(colours) for y in range(H) for x in range(W)])
        im.putpalette([v for c in colours for v in c])
        im.save(os.path.join(work, file), optimize=False)
        files[name] = os.path.join(work, file)
    return files


def decoded(path):
    """Pixel indices and the 8-bit palette as Pillow decodes the file. Pillow does not read
    two-bit PCX files; ImageMagick's colours are taken back to indices through the header's
    colour map."""
    try:
        im = Image.open(path)
        if im.mode == "1":
            return [1 if v else 0 for v in im.getdata()], None, im
        return list(im.getdata()), im.getpalette(), im
    except OSError:
        r = subprocess.run(["convert", path, "ppm:-"], capture_output=True)
        im = Image.open(io.BytesIO(r.stdout)).convert("RGB")
        with open(path, "rb") as f:
            header = f.read(64)
        index = {tuple(header[16 + 3 * i:19 + 3 * i]): i for i in reversed(range(16))}
        indices = [index.get(p, -1) for p in im.getdata()]
        check(-1 not in indices, "%s: ImageMagick shows colours outside the colour map" % path)
        return indices, list(header[16:64]), None


def oracle_ega(path):
    """640 x 350 in 16 colours; a GIF is read into four bit planes with its first 16 colours."""
    indices, palette, im = decoded(path)
    if path.upper().endswith(".GIF"):
        rgb6 = gif_forced_16(path, im)
    else:
        rgb6 = six_bit(palette, 16)  # the header colour map of a 16-colour PCX
    colours = ega_colours(rgb6)
    return expected_screen((640, 350), painted(indices, (W, H), colours, 15), colours[0], 8)


def oracle_cga(path):
    """320 x 200 in 4 colours; a GIF brings a CGA set and background, other files show the
    mode's own cyan-red-white set on black."""
    indices, palette, im = decoded(path)
    if path.upper().endswith(".GIF"):
        colours = cga_colours(gif_forced_16(path, im))
    else:
        colours = [rgb_of_colour(0)] + [rgb_of_colour(CGA_ROWS[2][k]) for k in (1, 2, 3)]
    return expected_screen((320, 200), painted(indices, (W, H), colours, 3), colours[0], 4)


def oracle_pcjr(path):
    """320 x 200 in 16 colours, two pixels a byte; the colours are colour numbers."""
    indices, palette, im = decoded(path)
    colours = [rgb_of_colour(colour_number(register_of(t))) for t in gif_forced_16(path, im)]
    return expected_screen((320, 200), painted(indices, (W, H), colours, 15), colours[0], 2)


def oracle_hercules(path):
    """720 x 348 in 2 colours; a GIF keeps bit 0 of each pixel."""
    indices, palette, im = decoded(path)
    colours = [(0, 0, 0), MONO_LIT]
    return expected_screen((720, 348), painted(indices, (W, H), colours, 1), colours[0], 8)


ORACLE_CASES = [
    ("ega", oracle_ega, ["ramp256", "interlaced", "sixteen_gif", "designed16", "designed4", "sixteen_pcx"]),
    ("cga", oracle_cga, ["ramp256", "sixteen_gif", "designed16", "designed4", "four_pcx"]),
    ("hercules", oracle_hercules, ["ramp256", "interlaced", "sixteen_gif", "designed16", "mono_pcx"]),
    # The CGA mode on an EGA with a 200-line display: the same colours through its palette.
    ("ega-cd", oracle_cga, ["sixteen_gif", "designed16", "designed4", "four_pcx"]),
    ("ega64", oracle_cga, ["designed16", "designed4"]),
    ("att", oracle_cga, ["designed16", "designed4"]),
    ("pcjr", oracle_pcjr, ["ramp256", "sixteen_gif", "designed16", "designed4"]),
]


def colours_on_old_adapters(root, files, pool):
    jobs = []
    for machine, oracle, names in ORACLE_CASES:
        for name in names:
            if name not in files:
                continue
            path = files[name]
            snaps = os.path.join(root, "oracle-%s-%s" % (machine, name))
            words = [os.path.basename(path).lower()]
            jobs.append((machine, oracle, path, pool.submit(
                Run, words, "esc", os.path.dirname(path), snaps, machine)))
    for machine, oracle, path, job in jobs:
        r = job.result()
        what = "%s on %s" % (os.path.basename(path), machine)
        check(r.code == 0, "%s: exit code %d, %r" % (what, r.code, r.stdout[-120:]))
        same(frame_of(r, 0), oracle(path), what)


# ---- palette records of the other kinds, through hand-made PIC files ------------------------

def make_pic(path, indices, size, bits, planes, hint, kind, palette):
    """A PIC file in the Picture's own layout: raw planes, bottom line first, pixels from the
    high bits; its palette record is the kind and the bytes as given."""
    (w, h), line_bytes = size, (size[0] * bits + 7) // 8
    data = bytearray()
    for plane in range(planes):
        for line in range(h):
            row = bytearray(line_bytes)
            for x in range(w):
                v = indices[(h - 1 - line) * w + x]
                v = (v >> plane) & 1 if planes > 1 else v & ((1 << bits) - 1)
                row[x * bits // 8] |= v << (8 - bits - x * bits % 8)
            data += row
        data += bytes(-len(data) % 16) if plane < planes - 1 else b""
    header = (b"\x34\x12" + w.to_bytes(2, "little") + h.to_bytes(2, "little") + bytes(4) +
              bytes([bits | (planes - 1) << 4, 0xFF, ord(hint)]) + kind.to_bytes(2, "little") +
              len(palette).to_bytes(2, "little") + bytes(palette) + bytes(2))
    with open(path, "wb") as f:
        f.write(header + data)


PIC_SIZE = (64, 40)
PIC_INDICES = [(x // 4 + y // 5 * 3) % 16 for y in range(40) for x in range(64)]
COLOUR_NUMBERS = [9, 14, 6, 1, 15, 0, 12, 3, 8, 11, 4, 13, 2, 10, 7, 5]
REGISTER_VALUES = [0x00, 0x2A, 0x15, 0x3F, 0x14, 0x07, 0x38, 0x10, 0x20, 0x09, 0x12, 0x24, 0x1B, 0x2D, 0x36, 0x01]

# machine, screen, pixels a byte, bits, planes, kind, record data, the 16 colours shown.
PIC_CASES = [
    # Colour numbers become register values; register values go in as they are; a CGA record
    # only sets the background through the BIOS, which in a graphics mode is colour 0, and the
    # rest of the palette stays the standard one.
    ("ega", (640, 350), 8, 1, 4, 2, COLOUR_NUMBERS, [rgb_of_colour(c) for c in COLOUR_NUMBERS]),
    ("ega", (640, 350), 8, 1, 4, 3, REGISTER_VALUES, [rgb_of_register(v) for v in REGISTER_VALUES]),
    ("ega", (640, 350), 8, 1, 4, 1, [4, 1], [rgb_of_colour(c) for c in [4] + list(range(1, 16))]),
    # A record shorter than its kind: the colours it lacks are colour number 0.
    ("ega", (640, 350), 8, 1, 4, 2, [13], [rgb_of_colour(13)] + [rgb_of_colour(0)] * 15),
    # A CGA record picks the set and the background; others leave the mode's own set.
    ("cga", (320, 200), 4, 2, 1, 1, [4, 9], [rgb_of_colour(c) for c in (9,) + CGA_ROWS[4][1:]] * 4),
    ("cga", (320, 200), 4, 2, 1, 1, [1, 6], [rgb_of_colour(c) for c in (6,) + CGA_ROWS[1][1:]] * 4),
    ("cga", (320, 200), 4, 2, 1, 2, COLOUR_NUMBERS, [rgb_of_colour(c) for c in CGA_ROWS[2]] * 4),
    # The PCjr's palette holds colour numbers; register values are not for it.
    ("pcjr", (320, 200), 2, 4, 1, 2, COLOUR_NUMBERS, [rgb_of_colour(c) for c in COLOUR_NUMBERS]),
    ("pcjr", (320, 200), 2, 4, 1, 3, REGISTER_VALUES, [rgb_of_colour(c) for c in range(16)]),
]


def palette_kinds(root, pool):
    work = os.path.join(root, "pic")
    os.makedirs(work)
    jobs = []
    for n, (machine, screen, per_byte, bits, planes, kind, data, colours) in enumerate(PIC_CASES):
        name = "KIND%d.PIC" % n
        make_pic(os.path.join(work, name), PIC_INDICES, PIC_SIZE, bits, planes, "G", kind, data)
        mask = (1 << bits * planes) - 1
        picture = painted(PIC_INDICES, PIC_SIZE, colours, mask)
        expected = expected_screen(screen, picture, colours[0], per_byte)
        what = "palette kind %d %s on %s" % (kind, data[:4], machine)
        jobs.append((what, expected, pool.submit(
            Run, [name.lower()], "esc", work, os.path.join(root, "pic-%d" % n), machine)))
    for what, expected, job in jobs:
        r = job.result()
        check(r.code == 0, "%s: exit code %d" % (what, r.code))
        same(frame_of(r, 0), expected, what)


# ---- the mode each machine leads to ----------------------------------------------------------

# Graphics mode letters: the size of their screens ('R' takes its 400 lines from the BIOS) and
# the most colours they show at once, which tells apart modes of the same size.
MODE_SIZES = {
    "A": ((320, 200), 4), "B": ((320, 200), 16), "C": ((640, 200), 2), "D": ((640, 200), 16),
    "E": ((640, 350), 2), "F": ((640, 350), 4), "G": ((640, 350), 16), "H": ((720, 348), 2),
    "I": ((640, 350), 16), "J": ((320, 200), 16), "K": ((640, 400), 2), "L": ((320, 200), 256),
    "M": ((640, 480), 16), "N": ((720, 348), 16), "O": ((640, 480), 2), "P": ((800, 600), 2),
    "Q": ((800, 600), 16), "R": ((640, 400), 256), "S": ((640, 480), 256), "T": ((800, 600), 256),
    "U": ((1024, 768), 2), "V": ((1024, 768), 16), "W": ((360, 480), 256), "X": ((1024, 768), 256),
    "Y": ((1280, 1024), 16), "Z": ((1280, 1024), 256),
}

# The requirement messages of the modes that some machine lacks; "0" is no mode at all.
REFUSALS = {
    "0": "Invalid Video mode",
    "A": "(CGA) Color Graphics adapter required",
    "L": "PS/2 or VGA with Analog Display required",
    "M": "VGA or 480 line EGA with Multisync Color Display required",
}

# Kinds of picture: 8 = eight bits per pixel with no mode of its own (GIF), P = the same asking
# for the 320 x 200 256-colour mode (PIC), 4 = sixteen colours in four bit planes (PCX, CLP),
# 1 = two colours in one plane (PCX), A = a CGA screen image (BSAVE), asking for the CGA mode.
KINDS = "8P41A"

# Per machine, the mode each kind of picture is shown in, or "!" and the mode the picture asks
# for that the machine refuses. Where the 256-colour mode is missing, the first usable of the
# EGA, PCjr, CGA and Hercules modes is taken for every picture. The others choose per picture:
# 256 colours in the S-VGA 640 x 480 mode when the board has the memory, in 640 x 400 when it
# has not, in 360 x 480 on a VGA that offers neither (no chipset, or a Cirrus), in 320 x 200 on
# an MCGA; 16 colours in 640 x 480 on every PS/2-class display, which an MCGA then cannot show.
EXPECTED_MODES = {
    "vesa": "S S M O A",            # VESA BIOS, 2 MB
    "vga": "W W M O A",             # no S-VGA chipset
    "mcga": "L L !M O A",           # 256 colours in 320 x 200 only, no 16-colour EGA modes
    "ega": "G G G G G",             # Enhanced Color Display, 256 KB
    "ega64": "A A A A A",           # 64 KB: no 640 x 350 in 16 colours
    "ega-cd": "A A A A A",          # 200-line Color Display
    "ega-mono": "!0 !L !0 !0 !A",   # nothing to fall back on; E is never chosen
    "cga": "A A A A A",
    "mda": "!0 !L !0 !0 !A",        # text only
    "hercules": "H H H H H",
    "incolor": "H H H H H",         # taken for the plain Hercules mode first
    "pcjr": "B B B B B",
    "tandy": "B B B B B",
    "att": "A A A A A",
    "toshiba": "A A A A A",
    "ati": "S S M O A",             # 1 MB each, unless said otherwise
    "everex": "R R M O A",          # 256 KB: 640 x 400 is the largest 256-colour mode
    "everex-trident": "S S M O A",
    "trident": "S S M O A",
    "video7": "S S M O A",
    "cirrus": "W W M O A",          # no 256-colour S-VGA mode is used on it
    "paradise": "S S M O A",
    "ct": "S S M O A",
    "et3000": "S S M O A",
    "et4000": "S S M O A",
    "ahead-a": "S S M O A",
    "ahead-b": "S S M O A",
    "oak": "S S M O A",             # 512 KB
}

DEMO_KINDS = {"wheel.gif": "8", "fractal.gif": "8", "plasma.pic": "P", "sunset.gif": "8", "bars.clp": "4",
              "hercules.pcx": "1", "diamonds.bas": "A"}


IRGB_COLOURS = {rgb_of_colour(c) for c in range(16)}
EGA_COLOURS = {rgb_of_register(v) for v in range(64)}
DAC_LEVELS = {v * 255 // 63 for v in range(64)}


def colour_of_mode(rgb, mode, machine):
    """True when the colour is one the mode's hardware can produce: the 16 IRGB colours in the
    200-line modes, 64 rgbRGB colours in the EGA's 350-line and 480-line modes and on the InColor
    card, black and grey on a monochrome display, 6-bit DAC levels elsewhere."""
    if mode in "ABCDJK":
        return rgb in IRGB_COLOURS
    if mode == "H" and machine != "incolor":
        return rgb in ((0, 0, 0), MONO_LIT)
    if mode in "EFGHN" or (mode in "MO" and machine.startswith("ega")):
        return rgb in EGA_COLOURS
    return all(v in DAC_LEVELS for v in rgb)


def machines_of_launcher():
    r = subprocess.run([BINARY, "--help"], capture_output=True, text=True)
    for line in r.stdout.splitlines():
        if line.startswith("Machines:"):
            return line.split()[1:]
    return []


def every_machine(root, files, pool):
    machines = machines_of_launcher()
    check(len(machines) == 28 and sorted(machines) == sorted(EXPECTED_MODES),
          "the launcher's machines %s are the ones in the table" % machines)
    demos = sorted(os.path.basename(f) for f in glob.glob(os.path.join(DEMO, "*.*")))
    check(demos == sorted(DEMO_KINDS), "demo pictures %s all have a kind in the table" % demos)
    pictures = [(os.path.join(DEMO, name), kind) for name, kind in sorted(DEMO_KINDS.items())]
    pictures += [(files[name], "8") for name in ("ramp256", "sixteen_gif", "designed16") if name in files]
    jobs = []
    for machine, modes in sorted(EXPECTED_MODES.items()):
        modes = dict(zip(KINDS, modes.split()))
        for path, kind in pictures:
            snaps = os.path.join(root, "sweep-%s-%s" % (machine, os.path.basename(path)))
            jobs.append((machine, path, modes[kind], pool.submit(
                Run, [os.path.basename(path)], "esc", os.path.dirname(path), snaps, machine)))
    for machine, path, mode, job in jobs:
        r = job.result()
        what = "%s on %s" % (os.path.basename(path), machine)
        if mode.startswith("!"):
            message = REFUSALS[mode[1:]]
            check(r.code == 1 and not r.frames and message + "\n" in r.stdout,
                  "%s: exit code %d, %d pictures, %r instead of %r" %
                  (what, r.code, len(r.frames), r.stdout[-80:], message))
        else:
            frame = frame_of(r, 0)
            size, colours = MODE_SIZES[mode]
            shown = len(frame.getcolors(1 << 16)) if frame is not None else 0
            check(r.code == 0 and frame is not None and frame.size == size and shown <= colours,
                  "%s: exit code %d, screen %s with %d colours instead of mode %s, %s with %d" %
                  (what, r.code, frame and frame.size, shown, mode, size, colours))
            if frame is not None:
                strange = [c for n, c in frame.getcolors(1 << 16) if not colour_of_mode(c, mode, machine)]
                check(not strange, "%s: colours %s that mode %s cannot show" % (what, strange[:4], mode))


def main():
    if not os.access(BINARY, os.X_OK):
        print("SKIP: no tavro binary at " + BINARY)
        return 0
    with tempfile.TemporaryDirectory() as root:
        work = os.path.join(root, "pictures")
        os.makedirs(work)
        files = make_files(work)
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(2, os.cpu_count() or 2)) as pool:
            colours_on_old_adapters(root, files, pool)
            palette_kinds(root, pool)
            every_machine(root, files, pool)
    return report()


if __name__ == "__main__":
    sys.exit(main())
