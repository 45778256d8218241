#!/usr/bin/python3
"""Files as people have them, through the headless binary: paint-program BSAVE screens with their
signature, 32 KB BSAVE images from the CGA segment, netpbm's eight-colour and packed sixteen-colour PCX, 24-bit PCX from
Pillow (800 x 600 on the default machine too), a picture too large for memory, BAS writes the format cannot hold, and the text screen
an EGA with a monochrome display is left with. Expected screens are computed here from the files
and the documented colours (IRGB with brown; EGA rgbRGB; DAC levels v * 255 // 63)."""
import os
import subprocess
import sys
import tempfile

from PIL import Image

from common import BINARY, Run, check, frame_of, report, same, screen_with


def irgb(c):
    i = 0x55 if c & 8 else 0
    rgb = [(0xAA if c & bit else 0) + i for bit in (4, 2, 1)]
    if c == 6:
        rgb[1] = 0x55
    return tuple(rgb)


def dac(level):
    return level * 255 // 63


def cga_screen(image, colours):
    """A 320 x 200 four-colour screen from a CGA memory image (two banks 8 KB apart)."""
    im = Image.new("RGB", (320, 200))
    px = []
    for y in range(200):
        line = image[(y & 1) * 0x2000 + (y >> 1) * 80:][:80]
        for b in line:
            px += [colours[(b >> s) & 3] for s in (6, 4, 2, 0)]
    im.putdata(px)
    return im


def bsave(segment, image):
    return bytes([0xFD]) + segment.to_bytes(2, "little") + bytes(2) + len(image).to_bytes(2, "little") + image


def cga_image(length):
    image = bytearray(length)
    for y in range(200):
        for xb in range(80):
            image[(y & 1) * 0x2000 + (y >> 1) * 80 + xb] = ((xb // 5 + y // 25) * 0x1B) & 0xFF
    return image


def bsave_files(work, root):
    # A paint program's screen: its signature and version at 8,000, then the set (row 4:
    # bright green, red, yellow) and the background (blue) at 8,012 and 8,013.
    signed = cga_image(16384)
    signed[8000:8012] = b"PCPaint V1.5"
    signed[8012:8014] = bytes([4, 1])
    with open(os.path.join(work, "SIGNED.BAS"), "wb") as f:
        f.write(bsave(0xB800, bytes(signed)))
    shown = [irgb(1), irgb(10), irgb(12), irgb(14)]
    # The PCjr shows every picture in its 16-colour mode unless told otherwise.
    for machine in ("cga", "pcjr", "vga"):
        r = Run(["/v:a", "signed.bas"], "esc", work, os.path.join(root, "signed-" + machine), machine)
        check(r.code == 0, "signed BSAVE on %s: exit code %d %r" % (machine, r.code, r.stdout[-80:]))
        same(frame_of(r, 0), cga_screen(signed, shown), "signed BSAVE on %s shows its own colours" % machine)

    # GW-BASIC's BSAVE "X",0,32767 in SCREEN 1: 32 KB from B800, a CGA screen and its mirror.
    long_cga = cga_image(32767)
    with open(os.path.join(work, "LONG.BAS"), "wb") as f:
        f.write(bsave(0xB800, bytes(long_cga)))
    mode_set = [irgb(0), irgb(3), irgb(4), irgb(7)]  # the CGA mode's own cyan-red-white
    for machine in ("cga", "vga"):
        r = Run(["long.bas"], "esc", work, os.path.join(root, "long-" + machine), machine)
        check(r.code == 0, "32 KB CGA BSAVE on %s: exit code %d %r" % (machine, r.code, r.stdout[-80:]))
        same(frame_of(r, 0), cga_screen(long_cga, mode_set), "32 KB CGA BSAVE on %s" % machine)
    # The same length saved from the Hercules page is still a Hercules screen.
    herc = bytearray(32768)
    for k in range(348):
        for xb in range(90):
            herc[(k % 4) * 0x2000 + (k // 4) * 90 + xb] = 0xF0 if (xb + k // 16) % 2 else 0x00
    with open(os.path.join(work, "HERC.BAS"), "wb") as f:
        f.write(bsave(0xB000, bytes(herc)))
    r = Run(["herc.bas"], "esc", work, os.path.join(root, "herc"), "hercules")
    expected = Image.new("RGB", (720, 348))
    expected.putdata([(0xAA,) * 3 if (herc[(y % 4) * 0x2000 + (y // 4) * 90 + x // 8] >> (7 - x % 8)) & 1 else (0, 0, 0)
                      for y in range(348) for x in range(720)])
    same(frame_of(r, 0), expected, "32 KB Hercules BSAVE on hercules")


def pcx_files(work, root):
    # Eight colours at the EGA's levels, which every 16-colour mode shows exactly.
    colours = [(0, 0, 0), (255, 0, 0), (0, 170, 0), (85, 85, 255), (255, 255, 85), (170, 0, 170), (0, 255, 255),
               (255, 255, 255)]
    src = Image.new("RGB", (96, 40))
    src.putdata([colours[(x // 12 + y // 10) % 8] for y in range(40) for x in range(96)])
    src.save(os.path.join(work, "eight.ppm"))
    with open(os.path.join(work, "eight.ppm"), "rb") as i, open(os.path.join(work, "EIGHT.PCX"), "wb") as o:
        made = subprocess.run(["ppmtopcx"], stdin=i, stdout=o, stderr=subprocess.DEVNULL).returncode == 0
    if check(made, "ppmtopcx made no eight-colour file"):
        with open(os.path.join(work, "EIGHT.PCX"), "rb") as f:
            head = f.read(66)
        check(head[3] == 1 and head[65] == 3, "ppmtopcx wrote %d bits x %d planes" % (head[3], head[65]))
        for machine, size in (("ega", (640, 350)), ("vga", (640, 480)), ("vesa", (640, 480))):
            r = Run(["eight.pcx"], "esc", work, os.path.join(root, "eight-" + machine), machine)
            check(r.code == 0, "eight-colour PCX on %s: exit code %d %r" % (machine, r.code, r.stdout[-80:]))
            left, top = (size[0] - 96) // 2 // 8 * 8, size[1] - (size[1] - 40) // 2 - 40
            same(frame_of(r, 0), screen_with(size, colours[0], src, (left, top)),
                 "eight-colour PCX on %s in its own colours" % machine)

    # Sixteen colours packed two to a byte in one plane (ppmtopcx -packed), at the levels every
    # 16-colour mode shows exactly: the same 16-colour picture as the planes would give.
    sixteen = Image.new("RGB", (96, 40))
    sixteen.putdata([irgb((x // 6 + y // 5) % 16) for y in range(40) for x in range(96)])
    sixteen.save(os.path.join(work, "sixteen.ppm"))
    with open(os.path.join(work, "sixteen.ppm"), "rb") as i, open(os.path.join(work, "PACKED.PCX"), "wb") as o:
        made = subprocess.run(["ppmtopcx", "-packed"], stdin=i, stdout=o, stderr=subprocess.DEVNULL).returncode == 0
    if check(made, "ppmtopcx -packed made no file"):
        with open(os.path.join(work, "PACKED.PCX"), "rb") as f:
            head = f.read(66)
        check(head[3] == 4 and head[65] == 1, "ppmtopcx -packed wrote %d bits x %d planes" % (head[3], head[65]))
        for machine, size in (("ega", (640, 350)), ("vesa", (640, 480))):
            r = Run(["packed.pcx"], "esc", work, os.path.join(root, "packed-" + machine), machine)
            check(r.code == 0, "packed 16-colour PCX on %s: exit code %d %r" % (machine, r.code, r.stdout[-80:]))
            left, top = (size[0] - 96) // 2 // 8 * 8, size[1] - (size[1] - 40) // 2 - 40
            same(frame_of(r, 0), screen_with(size, (0, 0, 0), sixteen, (left, top)),
                 "packed 16-colour PCX on %s in its own colours" % machine)

    # 24-bit colour from Pillow: 120 colours shown exactly; 640 x 480 with far more loads.
    few = Image.new("RGB", (80, 48))
    table = [((i * 37) % 256, (i * 91) % 256, (i * 53) % 256) for i in range(120)]
    few.putdata([table[(x // 4 + y // 4 * 20) % 120] for y in range(48) for x in range(80)])
    few.save(os.path.join(work, "FEW.PCX"))
    shown = few.point(lambda v: dac(v >> 2))
    r = Run(["few.pcx"], "esc", work, os.path.join(root, "few"), "vga")
    check(r.code == 0, "24-bit PCX on vga: exit code %d %r" % (r.code, r.stdout[-80:]))
    same(frame_of(r, 0), screen_with((360, 480), shown.getpixel((0, 0)), shown, ((360 - 80) // 2, 480 - 216 - 48)),
         "24-bit PCX of 120 colours on vga, exactly")

    # 640 x 480, and 800 x 600 on the default machine: as large as a 256-colour picture that fits
    # there, so the reduction needs no more memory than the picture's 8-bit form.
    for size, machines in (((640, 480), ("mcga", "vesa")), ((800, 600), ("vesa",))):
        pw, ph = size
        big = Image.new("RGB", size)
        big.putdata([((x * 255) // (pw - 1), (y * 255) // (ph - 1), (x * y) % 256) for y in range(ph) for x in range(pw)])
        big.save(os.path.join(work, "PHOTO.PCX"))
        for machine in machines:
            what = "%d x %d 24-bit PCX on %s" % (pw, ph, machine)
            r = Run(["photo.pcx"], "esc", work, os.path.join(root, "photo-%s-%d" % (machine, pw)), machine)
            frame = frame_of(r, 0)
            if not check(r.code == 0 and frame is not None, "%s: exit code %d %r" % (what, r.code, r.stdout[-80:])):
                continue
            w, h = frame.size
            crop = big.crop(((pw - w) // 2, (ph - h) // 2, (pw - w) // 2 + w, (ph - h) // 2 + h))
            diff = sum(abs(a - b) for p, q in zip(frame.getdata(), crop.getdata()) for a, b in zip(p, q))
            mean = diff / (3.0 * w * h)
            check(mean < 12, "%s: %.1f levels off on average" % (what, mean))


def too_large(work, root):
    im = Image.new("P", (1280, 1024))
    im.putpalette([v for i in range(256) for v in (i, i, i)])
    im.save(os.path.join(work, "HUGE.GIF"))
    r = Run(["huge.gif"], "esc", work, os.path.join(root, "huge"), "vesa")
    check(r.code == 1 and 'Not enough free memory to load picture file "' in r.stdout,
          "1280 x 1024 x 256: exit code %d, %r" % (r.code, r.stdout[-120:]))


def bas_refused(work, root):
    im = Image.new("P", (100, 60))
    im.putdata([(x + y) % 256 for y in range(60) for x in range(100)])
    im.putpalette([(i * 3 + c * 50) % 256 for i in range(256) for c in range(3)])
    im.save(os.path.join(work, "PHOTO.GIF"))
    before = sorted(os.listdir(work))
    # The 256-colour mode of a plain VGA is W: GIF is preselected, BAS is three rows up.
    r = Run(["photo.gif"], "w up up up enter space esc", work, os.path.join(root, "bas-w"), "vga")
    check(r.code == 3, "BAS in mode W: exit code %d (a write refused is no success)" % r.code)
    check(sorted(os.listdir(work)) == before, "BAS in mode W left %s" % sorted(set(os.listdir(work)) - set(before)))
    # The 320 x 200 mode holds a BAS file; it reads back as the screen it was.
    r = Run(["/v:l", "photo.gif"], "w up up up enter esc", work, os.path.join(root, "bas-l"), "vga")
    written = [f for f in os.listdir(work) if f.lower() == "photo.bas"]
    size = os.path.getsize(os.path.join(work, written[0])) if written else None
    check(r.code == 0 and size == 7 + 64000, "BAS in mode L: exit code %d, %s bytes" % (r.code, size))


def mono_text_at_exit(work, root):
    im = Image.new("1", (64, 40))
    im.putdata([(x // 8 + y // 8) % 2 for y in range(40) for x in range(64)])
    im.save(os.path.join(work, "MONO.PCX"))
    r = Run(["/v:e", "mono.pcx"], "esc", work, os.path.join(root, "mono"), "ega-mono")
    check(r.code == 0 and r.ended_in_text, "ega-mono: exit code %d, ended in text %s" % (r.code, r.ended_in_text))
    shots = sorted(f for f in os.listdir(os.path.join(root, "mono")) if f.endswith(".png"))
    last = Image.open(os.path.join(root, "mono", shots[-1])).convert("RGB")
    check(last.getbbox() is not None and any(p != (0, 0, 0) for p in last.getdata()),
          "ega-mono: the text screen at exit shows nothing")


def main():
    if not os.access(BINARY, os.X_OK):
        print("SKIP: no tavro binary at " + BINARY)
        return 0
    with tempfile.TemporaryDirectory() as root:
        for case in (bsave_files, pcx_files, too_large, bas_refused, mono_text_at_exit):
            work = os.path.join(root, case.__name__)
            os.makedirs(work)
            case(work, root)
    return report()


if __name__ == "__main__":
    sys.exit(main())
