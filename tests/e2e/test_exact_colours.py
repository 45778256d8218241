#!/usr/bin/python3
"""Exact colours on every machine, in every graphics mode the machine can show.

For each machine and each mode letter its hardware has, small PIC files whose palettes the mode
can represent are shown with /v:<letter>, and every pixel of the screen must have exactly the
colour the hardware's documentation gives for it. The expected colours are computed here from
tables written from that documentation, never from the emulator's tables:

- CGA, PCjr/Tandy gate array and 200-line EGA/VGA modes: the sixteen IRGB colours, each primary
  bit two thirds (0xAA), intensity one third (0x55), and colour 6 brown (0xAA5500), as the IBM
  Color Display shows dark yellow.
- CGA four-colour sets: green/red/brown, cyan/magenta/white, and cyan/red/white (the mode-5
  set), each with or without intensity, over a background colour.
- EGA 350-line modes and the Hercules InColor card: register values rgbRGB, primary bits 0xAA,
  secondary bits 0x55 (four levels 0x00, 0x55, 0xAA, 0xFF).
- VGA DAC modes: 6-bit levels as the emulator's screen shows them, scaled to 8 bits as
  v * 255 // 63 with the fraction dropped (0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52,
  56, 60, 64, ..., 251, 255).
- Monochrome: a lit pixel at normal intensity is grey 0xAAAAAA.

The palette records come in the kinds the program reads: a CGA set and background (kind 1),
colour numbers (2), EGA register values (3), 256 or 16 RGB triples of 6-bit levels (4, 5).
A few modes show the program's own colours whatever the picture says (the two-colour modes
light their pixels in the colour the mode set-up chooses); their expected colours are those of
that choice on this hardware.

Where this machine's hardware shows other colours than its documentation gives for what the
program asks of it, the case is listed in KNOWN_DIFFERENCES with the reason; each such case must
still show the colours given there, so that the list stays true."""
import concurrent.futures
import os
import sys
import tempfile

from common import BINARY, Run, check, frame_of, report, same
from test_profiles import MODE_SIZES, expected_screen, make_pic, painted

# ---- colour tables from the hardware documentation -----------------------------------------


def irgb(c):
    """IBM CGA colour number (intensity, red, green, blue) as shown by the Color Display."""
    i = 0x55 if c & 8 else 0
    rgb = [(0xAA if c & bit else 0) + i for bit in (4, 2, 1)]
    if c == 6:
        rgb[1] = 0x55  # brown, not dark yellow
    return tuple(rgb)


def rgbRGB(v):
    """EGA attribute value: bits 0-2 primary blue, green, red; bits 3-5 secondary."""
    return tuple((0xAA if v & primary else 0) + (0x55 if v & secondary else 0)
                 for primary, secondary in ((4, 0x20), (2, 0x10), (1, 0x08)))


def dac(level):
    """A 6-bit DAC level on the screen."""
    return level * 255 // 63


def dac_rgb(triple):
    return tuple(dac(v) for v in triple)


MONO_LIT = (0xAA, 0xAA, 0xAA)
WHITE = (0xFF, 0xFF, 0xFF)

# The CGA four-colour sets as the kind-1 palette record numbers them: the set of the mode-4
# palette 1 (cyan, magenta, white), palette 0 (green, red, brown), the mode-5 set (cyan, red,
# white), then the same three with intensity.
CGA_SETS = [(3, 5, 7), (2, 4, 6), (3, 4, 7), (11, 13, 15), (10, 12, 14), (11, 12, 15)]

# ---- the pictures ---------------------------------------------------------------------------

SIZE = (64, 40)
INDICES_16 = [(x // 4 + y // 5 * 3) % 16 for y in range(40) for x in range(64)]
INDICES_256 = [(x + 64 * (y // 5)) % 256 for y in range(40) for x in range(64)]

COLOUR_NUMBERS = [9, 14, 6, 1, 15, 0, 12, 3, 8, 11, 4, 13, 2, 10, 7, 5]
REGISTER_VALUES = [0x00, 0x2A, 0x15, 0x3F, 0x14, 0x07, 0x38, 0x10, 0x20, 0x09, 0x12, 0x24, 0x1B, 0x2D, 0x36, 0x01]
# Sixteen DAC colours away from the four EGA levels, and 256 for the 256-colour modes.
LEVELS_16 = [(0, 0, 0)] + [((i * 5) % 64, (i * 11 + 7) % 64, (63 - i * 3) % 64) for i in range(1, 16)]
LEVELS_256 = [(i % 64, (i * 7 + 3) % 64, (200 - i) % 64) for i in range(256)]
# A CGA background for each set (any colour number goes).
BACKGROUNDS = [1, 0, 4, 9, 2, 14]


class Case:
    """One PIC file: its pixel format, palette record, and the colours its indices must show."""

    def __init__(self, name, bits, planes, kind, data, colours):
        self.name, self.bits, self.planes, self.kind, self.data = name, bits, planes, kind, data
        self.colours = colours
        self.indices = INDICES_256 if bits * planes == 8 else INDICES_16


def cga_cases(bits, planes, background_colour=irgb, sets=range(6)):
    return [Case("set%d" % n, bits, planes, 1, [n, BACKGROUNDS[n]],
                 [background_colour(BACKGROUNDS[n])] + [irgb(c) for c in CGA_SETS[n]])
            for n in sets]


def foreground_cases(bits):
    # The record's background byte is the foreground of the two-colour CGA modes.
    return [Case("fg%d" % c, bits, 1, 1, [c, 0], [irgb(0), irgb(c)]) for c in (14, 9, 4)]


def two_colour(lit):
    return [Case("plain", 1, 1, 0, [], [(0, 0, 0), lit])]


def colour_numbers(bits, planes):
    return [Case("numbers", bits, planes, 2, COLOUR_NUMBERS, [irgb(c) for c in COLOUR_NUMBERS])]


def register_values():
    return [Case("registers", 1, 4, 3, REGISTER_VALUES, [rgbRGB(v) for v in REGISTER_VALUES])]


def dac_16():
    return [Case("dac16", 1, 4, 5, [v for t in LEVELS_16 for v in t], [dac_rgb(t) for t in LEVELS_16])]


def dac_256():
    return [Case("dac256", 8, 1, 4, [v for t in LEVELS_256 for v in t], [dac_rgb(t) for t in LEVELS_256])]


# ---- machines -------------------------------------------------------------------------------

VGA_BASE = "ACDEFGIJLMOW"
SVGA = VGA_BASE + "PQRSTUV"
# The graphics letters each machine's hardware has.
LETTERS = {
    "vesa": SVGA + "XYZ",
    "vga": VGA_BASE,
    "mcga": "ACLO",
    "ega": "ACDEFGJMO",
    # 640 x 480 needs 38,400 bytes a plane; a 64 KB EGA has 16 KB (the program still lets /v:O
    # through, since it asks only for an Enhanced display).
    "ega64": "ACDEFJ",
    "ega-cd": "ACDEJ",
    "ega-mono": "E",
    "cga": "AC",
    "mda": "",
    "hercules": "H",
    "incolor": "HN",
    "pcjr": "ABC",
    "tandy": "ABC",
    "att": "ACK",
    "toshiba": "ACK",
    "ati": SVGA, "everex": VGA_BASE + "PQRU", "everex-trident": SVGA, "trident": SVGA, "video7": SVGA,
    "cirrus": VGA_BASE + "PQ", "paradise": VGA_BASE + "PQRSUV", "ct": SVGA, "et3000": SVGA,
    "et4000": SVGA + "X", "ahead-a": SVGA, "ahead-b": SVGA,
    # The Oak board has no 640 x 400 256-colour mode (the program makes no call for R there).
    "oak": SVGA.replace("R", ""),
}

# Screens whose size is the board's own: the ET3000's 256-colour mode of the R row is 640 x 350.
SIZES = {("et3000", "R"): (640, 350)}

# Machines whose display is an analog VGA/MCGA one: 16-colour modes of 350 lines and more go
# through the DAC there.
ANALOG = set(LETTERS) - {"ega", "ega64", "ega-cd", "ega-mono", "cga", "mda", "hercules", "incolor", "pcjr",
                         "tandy", "att", "toshiba"}


def cases_for(machine, letter):
    analog = machine in ANALOG
    if letter == "A":
        return cga_cases(2, 1)
    if letter in "CK":
        return foreground_cases(1)
    if letter == "F":
        return cga_cases(1, 2)
    if letter in "DJB":
        return colour_numbers(4 if letter == "B" else 1, 1 if letter == "B" else 4)
    if letter in "GN" or (letter == "M" and not analog):
        return register_values()
    if letter in "IMQVY":
        return register_values() + dac_16()
    if letter in "LRSTWXZ":
        return dac_256()
    if letter == "O":
        # The VGA BIOS's 640x480 two-colour mode lights its pixels white (register value 0x3F);
        # the EGA's 480-line set-up lights them with register value 7.
        return two_colour(WHITE if analog else MONO_LIT)
    if letter == "H" and machine == "incolor":
        # The InColor card used as a Hercules one writes all four planes: its pixels take
        # palette register 15, which the program loads with 0x3F.
        return two_colour(rgbRGB(0x3F))
    if letter in "EHPU":
        return two_colour(MONO_LIT)
    raise AssertionError(letter)


def bios_background(c):
    """The BIOS background call (AH = 0Bh) keeps the colour's 200-line form, intensity on bit 4,
    which a 350-line mode shows as secondary green."""
    return rgbRGB((c & 7) | (c & 8) << 1)


def f_shown(n, chained):
    """The CGA sets in the 640 x 350 four-colour mode: the program loads register value 0x06 for
    brown (dark yellow there), sets the background through the BIOS call, and on a 64 KB EGA,
    whose chained planes give pixel values 0, 1, 4 and 5, colours 2 and 3 reach palette
    registers 4 and 5, which keep red and magenta."""
    shown = [bios_background(BACKGROUNDS[n])] + [rgbRGB(0x06) if c == 6 else irgb(c) for c in CGA_SETS[n]]
    if chained:
        shown[2:4] = [rgbRGB(0x04), rgbRGB(0x05)]
    return shown


# (machine or "*", letter, case name) -> colours shown where they differ from the documented
# colours of the picture's palette; the reasons are given where the colours are computed.
KNOWN_DIFFERENCES = {("*", "F", "set%d" % n): f_shown(n, False) for n in (1, 3, 5)}
KNOWN_DIFFERENCES.update({("ega64", "F", "set%d" % n): f_shown(n, True) for n in range(6)})


def per_byte(letter):
    size, colours = MODE_SIZES[letter]
    return {"A": 4, "B": 2}.get(letter, 1 if colours == 256 else 8)


def run_machine_letter(work, root, machine, letter):
    cases = cases_for(machine, letter)
    names = []
    for case in cases:
        name = "%s_%s.PIC" % (letter, case.name)
        path = os.path.join(work, name)
        if not os.path.exists(path):
            make_pic(path, case.indices, SIZE, case.bits, case.planes, letter, case.kind, case.data)
        names.append(name)
    keys = " ".join(["space"] * (len(names) - 1)) or "esc"
    snaps = os.path.join(root, "exact-%s-%s" % (machine, letter))
    return cases, Run(["/v:" + letter.lower()] + names, keys, work, snaps, machine)


def main():
    if not os.access(BINARY, os.X_OK):
        print("SKIP: no tavro binary at " + BINARY)
        return 0
    with tempfile.TemporaryDirectory() as root:
        work = os.path.join(root, "pictures")
        os.makedirs(work)
        # Make every file once before the runs start.
        for machine, letters in LETTERS.items():
            for letter in letters:
                for case in cases_for(machine, letter):
                    path = os.path.join(work, "%s_%s.PIC" % (letter, case.name))
                    if not os.path.exists(path):
                        make_pic(path, case.indices, SIZE, case.bits, case.planes, letter, case.kind, case.data)
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(2, os.cpu_count() or 2)) as pool:
            jobs = [(machine, letter, pool.submit(run_machine_letter, work, root, machine, letter))
                    for machine, letters in sorted(LETTERS.items()) for letter in letters]
            for machine, letter, job in jobs:
                cases, r = job.result()
                check(r.code == 0 and len(r.frames) == len(cases),
                      "%s /v:%s: exit code %d, %d screens for %d pictures, %r" %
                      (machine, letter, r.code, len(r.frames), len(cases), r.stdout[-100:]))
                size = SIZES.get((machine, letter), MODE_SIZES[letter][0])
                for n, case in enumerate(cases):
                    colours = case.colours
                    for key in ((machine, letter, case.name), ("*", letter, case.name)):
                        if key in KNOWN_DIFFERENCES:
                            colours = KNOWN_DIFFERENCES[key]
                            break
                    mask = (1 << case.bits * case.planes) - 1
                    picture = painted(case.indices, SIZE, colours, mask)
                    expected = expected_screen(size, picture, colours[0], per_byte(letter))
                    same(frame_of(r, n), expected, "%s /v:%s %s" % (machine, letter, case.name))
    return report()


if __name__ == "__main__":
    sys.exit(main())
