#!/usr/bin/python3
"""Makes GIF and PCX files with Pillow and netpbm and writes what Pillow decodes from them.

usage: oracle_readers.py OUTDIR

For every case NAME it leaves NAME.gif or NAME.pcx and NAME.expect:
    "W H N\n", then N palette entries (RGB, 8-bit levels as Pillow reads them), then W x H
    colour indices, one byte each, top row first.
N is the size of the colour table the file uses (0 when it has none).

Direct-colour cases (24-bit PCX, and netpbm's eight colours in three bit planes) leave
NAME.pcx and NAME.rgb instead: "W H\n", then the W x H pixels as RGB, top row first, as the
picture was before it was written. Photographs among them also leave NAME.median: the mean
error per channel, in 6-bit levels, of Pillow's median cut to 256 colours of the same pixels.
"""
import io
import os
import random
import subprocess
import sys

from PIL import Image, ImageChops, ImageFile


def indexed(w, h, colours, pixel):
    im = Image.new("P", (w, h))
    rng = random.Random(colours * 1000 + w)
    im.putpalette([rng.randrange(256) for _ in range(3 * colours)])
    im.putdata([pixel(x, y) % colours for y in range(h) for x in range(w)])
    return im


def gif_bytes(im, **options):
    out = io.BytesIO()
    im.save(out, "GIF", optimize=False, **options)
    return out.getvalue()


def table_size(flags):
    return 2 << (flags & 7)


def with_local_table(data, global_garbage):
    """Moves the global colour table of a plain GIF87a after the image descriptor."""
    flags = data[10]
    n = table_size(flags)
    table = data[13:13 + 3 * n]
    rest = data[13 + 3 * n:]
    assert rest[0] == 0x2C, "expected the image separator right after the table"
    descriptor = bytearray(rest[1:10])
    descriptor[8] = (descriptor[8] & 0x40) | 0x80 | (flags & 7)
    header = bytearray(data[:13])
    if global_garbage:
        # A different global table that the local one must replace.
        head = bytes(header) + bytes((255 - b) for b in table)
    else:
        header[10] = flags & 0x70
        head = bytes(header)
    return head + b"," + bytes(descriptor) + table + rest[10:]


def interlace_order(h):
    rows = []
    for start, step in ((0, 8), (4, 8), (2, 4), (1, 2)):
        rows.extend(range(start, h, step))
    return rows


def interlaced_by_hand(im):
    """Pillow does not interlace small images: store rows in pass order and set the flag."""
    w, h = im.size
    order = interlace_order(h)
    shuffled = Image.new("P", (w, h))
    shuffled.putpalette(im.getpalette())
    src = list(im.getdata())
    shuffled.putdata([src[order[i] * w + x] for i in range(h) for x in range(w)])
    data = bytearray(gif_bytes(shuffled, interlace=False))
    n = table_size(data[10]) if data[10] & 0x80 else 0
    at = 13 + 3 * n
    assert data[at] == 0x2C
    data[at + 9] |= 0x40
    return bytes(data)


def write_expect(path, im, n):
    w, h = im.size
    with open(path, "wb") as f:
        f.write(b"%d %d %d\n" % (w, h, n))
        if n:
            # Pillow opens a PCX with a grey ramp palette as a grey image without one.
            pal = [v for i in range(256) for v in (i, i, i)] if im.mode == "L" else im.getpalette()
            pal = (pal + [0] * 768)[: 3 * n]
            f.write(bytes(pal))
        if im.mode == "1":
            f.write(bytes(1 if v else 0 for v in im.getdata()))
        else:
            f.write(bytes(im.getdata()))


def used_table_size(data):
    """Entries of the last colour table before the image data (local wins over global)."""
    n = table_size(data[10]) if data[10] & 0x80 else 0
    at = 13 + (3 * n if data[10] & 0x80 else 0)
    while data[at] != 0x2C:
        if data[at] == 0x21:
            at += 2
            while data[at]:
                at += data[at] + 1
            at += 1
        else:
            at += 1
    flags = data[at + 9]
    return table_size(flags) if flags & 0x80 else n


def gif_case(out, name, data, broken=False):
    path = os.path.join(out, name + ".gif")
    with open(path, "wb") as f:
        f.write(data)
    im = Image.open(path)
    # A broken code stream: Pillow keeps the pixels decoded before the fault only when told to.
    ImageFile.LOAD_TRUNCATED_IMAGES = broken
    try:
        im.load()
    finally:
        ImageFile.LOAD_TRUNCATED_IMAGES = False
    write_expect(os.path.join(out, name + ".expect"), im, used_table_size(data))


def pcx_case(out, name, writer):
    path = os.path.join(out, name + ".pcx")
    writer(path)
    im = Image.open(path)
    im.load()
    with open(path, "rb") as f:
        head = f.read(128)
    depth = head[3] * max(head[65], 1)
    n = 16 if depth == 4 else 256 if depth == 8 else 0
    write_expect(os.path.join(out, name + ".expect"), im, n)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    stripes = lambda x, y: (x // 3 + y // 2)
    structured = lambda x, y: ((x * 7) ^ (y * 13)) + (x * y) // 5
    gif_case(out, "gif_2", gif_bytes(indexed(37, 23, 2, stripes), interlace=False))
    gif_case(out, "gif_4", gif_bytes(indexed(61, 17, 4, structured), interlace=False))
    gif_case(out, "gif_16_interlaced", gif_bytes(indexed(33, 40, 16, structured), interlace=True))
    gif_case(out, "gif_256", gif_bytes(indexed(97, 65, 256, structured), interlace=False))
    gif_case(out, "gif_256_wide", gif_bytes(indexed(1201, 9, 256, structured), interlace=False))
    gif_case(out, "gif_1x1", gif_bytes(indexed(1, 1, 2, stripes), interlace=False))
    gif_case(out, "gif_interlaced_10", interlaced_by_hand(indexed(23, 10, 16, structured)))
    gif_case(out, "gif_interlaced_3", interlaced_by_hand(indexed(9, 3, 4, structured)))
    plain16 = gif_bytes(indexed(29, 11, 16, structured), interlace=False)
    gif_case(out, "gif_local", with_local_table(plain16, False))
    gif_case(out, "gif_local_and_global", with_local_table(plain16, True))
    # GIF89a: a comment holding a comma and a control extension with transparent index 44.
    gif_case(out, "gif89_extensions",
             gif_bytes(indexed(31, 19, 64, structured), interlace=False, transparency=44,
                       comment=b"frames, colours, and commas"))

    # A code above the next free code after 3 rows and 5 pixels of a 16 x 6 picture: 8-bit
    # roots, every code 9 bits wide (clear 256, end 257).
    codes = [256] + [(x * 11 + y * 5) % 256 for y in range(6) for x in range(16)][:53] + [400, 1, 2, 257]
    acc = bits = 0
    stream = bytearray()
    for code in codes:
        acc |= code << bits
        bits += 9
        while bits >= 8:
            stream.append(acc & 0xFF)
            acc >>= 8
            bits -= 8
    stream.append(acc)
    plain = bytearray(gif_bytes(indexed(16, 6, 256, structured), interlace=False))
    at = 13 + 768 + 10  # after the header, the table and the image descriptor: the code size
    assert plain[at - 10] == 0x2C
    blocks = bytes([8]) + bytes([len(stream)]) + bytes(stream) + b"\0;"
    gif_case(out, "gif_code_past_table", bytes(plain[:at]) + blocks, broken=True)

    # Files cut short inside the image data, as an interrupted download leaves them: Pillow's
    # truncated loading shows the pixels decoded before the end, the rest colour 0. Pillow keeps
    # back the last few codes it has; NAME.full holds the whole picture, for the pixels after.
    for name, data in (("gif_cut", gif_bytes(indexed(97, 65, 256, structured), interlace=False)),
                       ("gif_cut_interlaced", gif_bytes(indexed(120, 80, 256, structured), interlace=True))):
        interlaced = bool(data[13 + 768 + 9] & 0x40)
        assert interlaced == name.endswith("interlaced"), "Pillow interlaces otherwise"
        whole = Image.open(io.BytesIO(data))
        whole.load()
        for percent in (50, 90, 99):
            gif_case(out, "%s_%d" % (name, percent), data[:len(data) * percent // 100], broken=True)
            with open(os.path.join(out, "%s_%d.full" % (name, percent)), "wb") as f:
                f.write(b"%d\n" % interlaced)
                f.write(bytes(whole.getdata()))

    # netpbm's encoder, with and without compression (the latter sends clear codes itself).
    for name, extra in (("gif_netpbm", []), ("gif_netpbm_nolzw", ["-nolzw"])):
        rgb = Image.new("RGB", (203, 77))
        rgb.putdata([((x * 5) % 256, (y * 3) % 256, ((x ^ y) * 7) % 256) for y in range(77) for x in range(203)])
        ppm = os.path.join(out, name + ".ppm")
        rgb.quantize(256).convert("RGB").save(ppm)
        with open(ppm, "rb") as src:
            data = subprocess.run(["pamtogif"] + extra, stdin=src, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, check=True).stdout
        os.remove(ppm)
        gif_case(out, name, data)

    def pillow(im):
        return lambda path: im.save(path, "PCX")

    mono = Image.new("1", (45, 13))
    mono.putdata([((x * y) // 3 + x) % 2 for y in range(13) for x in range(45)])
    pcx_case(out, "pcx_1bit", pillow(mono))
    pcx_case(out, "pcx_8bit", pillow(indexed(77, 31, 256, structured)))
    grey = Image.new("L", (19, 5))
    grey.putdata([(x * 13 + y * 40) % 256 for y in range(5) for x in range(19)])
    pcx_case(out, "pcx_grey", pillow(grey))

    def netpbm_16(path):
        ppm = path + ".ppm"
        indexed(37, 21, 16, structured).convert("RGB").save(ppm)
        with open(ppm, "rb") as src, open(path, "wb") as dst:
            subprocess.run(["ppmtopcx"], stdin=src, stdout=dst, stderr=subprocess.DEVNULL, check=True)
        os.remove(ppm)

    pcx_case(out, "pcx_4plane", netpbm_16)

    def rgb_case(name, rgb, writer):
        writer(rgb, os.path.join(out, name + ".pcx"))
        w, h = rgb.size
        with open(os.path.join(out, name + ".rgb"), "wb") as f:
            f.write(b"%d %d\n" % (w, h))
            f.write(rgb.tobytes())

    def ppmtopcx(rgb, path):
        ppm = path + ".ppm"
        rgb.save(ppm)
        with open(ppm, "rb") as src, open(path, "wb") as dst:
            subprocess.run(["ppmtopcx"], stdin=src, stdout=dst, stderr=subprocess.DEVNULL, check=True)
        os.remove(ppm)
        with open(path, "rb") as f:
            head = f.read(66)
        assert head[3] == 1 and head[65] == 3, "ppmtopcx no longer writes eight colours as three planes"

    def four_planes(rgb, path):
        """Colour plus a fourth plane (here a ramp), run-length coded line by line."""
        w, h = rgb.size
        b = (w + 1) // 2 * 2
        head = bytearray(128)
        head[0:4] = bytes([10, 5, 1, 8])
        head[8:10] = (w - 1).to_bytes(2, "little")
        head[10:12] = (h - 1).to_bytes(2, "little")
        head[65] = 4
        head[66:68] = b.to_bytes(2, "little")
        px = rgb.load()
        data = bytearray()
        for y in range(h):
            line = bytearray()
            for plane in range(4):
                row = [px[x, y][plane] if plane < 3 else (x * 9 + y) % 256 for x in range(w)]
                line += bytes(row) + bytes(b - w)
            for v in line:
                data += bytes([0xC1, v]) if v >= 0xC0 else bytes([v])
        with open(path, "wb") as f:
            f.write(bytes(head) + bytes(data))

    def pillow_rgb(rgb, path):
        rgb.save(path, "PCX")

    def picture(w, h, colours):
        rng = random.Random(w * h + colours)
        table = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(colours)]
        rgb = Image.new("RGB", (w, h))
        rgb.putdata([table[(x // 3 + y // 2 * 5 + (x * y) % 7) % colours] for y in range(h) for x in range(w)])
        return rgb

    def ppmtopcx_packed(rgb, path):
        """Sixteen colours packed two to a byte in one plane; Pillow does not read these, so
        the pixels are netpbm's (pcxtoppm), which must be the picture's own."""
        ppm = path + ".ppm"
        rgb.save(ppm)
        with open(ppm, "rb") as src, open(path, "wb") as dst:
            subprocess.run(["ppmtopcx", "-packed"], stdin=src, stdout=dst, stderr=subprocess.DEVNULL, check=True)
        with open(path, "rb") as src, open(ppm, "wb") as dst:
            subprocess.run(["pcxtoppm"], stdin=src, stdout=dst, stderr=subprocess.DEVNULL, check=True)
        decoded = Image.open(ppm).convert("RGB")
        decoded.load()
        os.remove(ppm)
        with open(path, "rb") as f:
            head = f.read(66)
        assert head[3] == 4 and head[65] == 1, "ppmtopcx -packed no longer writes one plane of 4 bits"
        assert decoded.tobytes() == rgb.tobytes(), "netpbm reads back other pixels"

    rgb_case("pcx_8colour", picture(41, 13, 8), ppmtopcx)
    rgb_case("pcx_packed16", picture(37, 21, 16), ppmtopcx_packed)
    rgb_case("pcx_24_few", picture(53, 29, 200), pillow_rgb)
    rgb_case("pcx_32_few", picture(27, 11, 256), four_planes)
    # A 640 x 480 photograph-like picture with far more than 256 colours.
    smooth = Image.new("RGB", (640, 480))
    smooth.putdata([((x * 255) // 639, (y * 255) // 479, (128 + (x - y) // 4) % 256) for y in range(480) for x in range(640)])
    rgb_case("pcx_24_many", smooth, pillow_rgb)

    def six(im):
        return im.point(lambda v: v >> 2)

    def photo_case(name, rgb, writer):
        """A photograph, with how close Pillow's median cut comes to it at the DAC's 6 bits."""
        rgb_case(name, rgb, writer)
        median = six(rgb.quantize(256, method=Image.Quantize.MEDIANCUT).convert("RGB"))
        hist = ImageChops.difference(median, six(rgb)).histogram()
        error = sum((i % 256) * n for i, n in enumerate(hist)) / (3 * rgb.size[0] * rgb.size[1])
        with open(os.path.join(out, name + ".median"), "w") as f:
            f.write("%.6f\n" % error)

    # ImageMagick's built-in photograph of a rose, enlarged to 140 x 92: about 14,000 colours.
    rose = os.path.join(out, "rose.ppm")
    subprocess.run(["convert", "rose:", "-filter", "Lanczos", "-resize", "200%", rose],
                   stderr=subprocess.DEVNULL, check=True)
    photo_case("pcx_24_photo", Image.open(rose).convert("RGB"), pillow_rgb)
    os.remove(rose)

    def ppmtopcx_24(rgb, path):
        ppm = path + ".ppm"
        rgb.save(ppm)
        with open(ppm, "rb") as src, open(path, "wb") as dst:
            subprocess.run(["ppmtopcx", "-24bit"], stdin=src, stdout=dst, stderr=subprocess.DEVNULL, check=True)
        os.remove(ppm)

    # A dark, grainy picture, 80 x 60 with about 4,500 colours in few 5-bit cells: what a
    # night photograph gives.
    rng = random.Random(7)
    dark = Image.new("RGB", (80, 60))
    dark.putdata([(10 + 50 * x // 80 + rng.randrange(12), 8 + 40 * y // 60 + rng.randrange(12),
                   20 + 30 * (x + y) // 140 + rng.randrange(12)) for y in range(60) for x in range(80)])
    photo_case("pcx_24_dark", dark, ppmtopcx_24)


if __name__ == "__main__":
    main()
