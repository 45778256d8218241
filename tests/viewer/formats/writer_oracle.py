#!/usr/bin/python3
"""Decodes a picture file the way other programs see it and writes the result as a PPM.

    writer_oracle.py FILE OUT.ppm

.gif: Pillow, netpbm's giftopnm and giflib's gif2rgb; .pcx: Pillow and netpbm's pcxtoppm;
.img: netpbm's gemtopnm. Every decoder must succeed and all must agree to the last pixel;
otherwise the script names the disagreement on standard error and exits with 1.
"""
import io
import subprocess
import sys

from PIL import Image


def run(cmd):
    r = subprocess.run(cmd, capture_output=True, check=False)
    if r.returncode != 0:
        raise RuntimeError(f"{cmd[0]} failed: {r.stderr.decode(errors='replace').strip()}")
    return r.stdout


def pillow(path):
    with Image.open(path) as im:
        im.load()
        return im.size, im.convert("RGB").tobytes()


def netpbm(tool, path):
    with Image.open(io.BytesIO(run([tool, path]))) as im:
        return im.size, im.convert("RGB").tobytes()


def giflib(path, size):
    out = path + ".gif2rgb"
    run(["gif2rgb", "-1", "-o", out, path])
    with open(out, "rb") as f:
        return size, f.read()


def main():
    path, out = sys.argv[1], sys.argv[2]
    ext = path.lower().rsplit(".", 1)[-1]
    results = {}
    try:
        if ext == "gif":
            results["Pillow"] = pillow(path)
            results["giftopnm"] = netpbm("giftopnm", path)
            results["gif2rgb"] = giflib(path, results["giftopnm"][0])
        elif ext == "pcx":
            results["Pillow"] = pillow(path)
            results["pcxtoppm"] = netpbm("pcxtoppm", path)
        elif ext == "img":
            results["gemtopnm"] = netpbm("gemtopnm", path)
        else:
            raise RuntimeError(f"no decoder for .{ext}")
    except Exception as e:  # a decoder that refuses the file is a failure of the file
        print(e, file=sys.stderr)
        return 1
    names = list(results)
    first = results[names[0]]
    for name in names[1:]:
        if results[name] != first:
            size, data = results[name]
            diff = next((i for i, (a, b) in enumerate(zip(data, first[1])) if a != b), None)
            print(f"{names[0]} and {name} disagree: sizes {first[0]} and {size}, first differing byte {diff}",
                  file=sys.stderr)
            return 1
    (w, h), data = first
    with open(out, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h) + data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
