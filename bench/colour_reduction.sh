#!/usr/bin/env bash
# 24-bit PCX colour reduction: how close the loaded picture's colours come to the file's, and
# how long the load takes, beside Pillow's median cut and fast octree on the same pixels.
#
# Pictures (made here, written as 24-bit PCX by Pillow or netpbm's ppmtopcx -24bit):
#   rose        ImageMagick's built-in photograph of a rose (70 x 46)
#   rose-4x     the same photograph enlarged four times (Lanczos), 280 x 184
#   soft        ImageMagick's plasma:fractal blurred (sigma 6), 640 x 480
#   planet      netpbm's ppmforge planet over a night sky, 512 x 384
#   plasma      ImageMagick's plasma:fractal, 640 x 480
#   screenshot  the rendered scene of emscripten's tests (600 x 450 JPEG), when installed
#   synthetic   smooth gradients, soft discs and noise made with Pillow, 720 x 540 (an 800 x 600
#               24-bit picture does not fit beside the reduction's work memory)
#
# Error: mean over every pixel and channel of |shown level - file level >> 2|, both as the
# DAC's 6-bit levels (Pillow's 8-bit palettes are cut to 6 bits as the DAC would). Load: the
# fastest of ROUNDS loads through load_picture, in seconds of the thread's CPU time (Pillow's
# columns: the fastest quantize call, wall time); "ratio" is the load against a second build's
# (BASELINE=path/to/another/bench_colours) when one is given. KEEP=DIR keeps the pictures and
# the loaded results there.
#
#   bench/colour_reduction.sh [BUILD_DIR]     (default build, configured with -DTAVRO_BENCH=ON)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
rounds=${ROUNDS:-7}
bench="$build/bench_colours"
[ -x "$bench" ] || { echo "missing $bench: configure with -DTAVRO_BENCH=ON and build" >&2; exit 1; }
for tool in ppmforge ppmtopcx convert /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/deps.sh installs it)" >&2; exit 1; }
done
baseline=${BASELINE:-}
[ -z "$baseline" ] || [ -x "$baseline" ] || { echo "BASELINE=$baseline is not a program" >&2; exit 1; }

if [ -n "${KEEP:-}" ]; then
  mkdir -p "$KEEP"
  work=$(realpath "$KEEP")
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

# The pictures, as PPM first.
convert rose: "$work/rose.ppm"
convert rose: -filter Lanczos -resize 400% "$work/rose-4x.ppm"
convert -seed 8 -size 640x480 plasma:fractal -blur 0x6 "$work/soft.ppm"
ppmforge -seed 5 -width 512 -height 384 > "$work/planet.ppm" 2>/dev/null
convert -seed 3 -size 640x480 plasma:fractal "$work/plasma.ppm"
shot=/usr/share/emscripten/tests/screenshot.jpg
[ -f "$shot" ] && convert "$shot" "$work/screenshot.ppm"

/usr/bin/python3 - "$work" "$bench" "$rounds" "$baseline" <<'PY'
import os, random, subprocess, sys, time
from PIL import Image, ImageChops, ImageDraw, ImageFilter

work, bench, rounds, baseline = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]

def synthetic(w, h):
    """Gradients under soft discs, with grain: many distinct, mostly neighbouring colours."""
    rng = random.Random(1990)
    im = Image.new("RGB", (w, h))
    im.putdata([(40 + 180 * x // w, 30 + 150 * y // h, 200 - 120 * (x + y) // (w + h))
                for y in range(h) for x in range(w)])
    draw = ImageDraw.Draw(im)
    for _ in range(40):
        r = rng.randrange(20, 120)
        x, y = rng.randrange(w), rng.randrange(h)
        draw.ellipse((x - r, y - r, x + r, y + r),
                     fill=(rng.randrange(256), rng.randrange(256), rng.randrange(256)))
    im = im.filter(ImageFilter.GaussianBlur(12))
    grain = Image.effect_noise((w, h), 12).convert("RGB")
    return ImageChops.add(im, grain, scale=1.0, offset=-128)

pictures = []
for name in ("rose", "rose-4x", "soft", "planet", "plasma", "screenshot"):
    path = os.path.join(work, name + ".ppm")
    if os.path.exists(path):
        pictures.append((name, Image.open(path).convert("RGB")))
pictures.append(("synthetic", synthetic(720, 540)))

def write_pcx(i, name, im):
    path = os.path.join(work, name + ".pcx")
    if i % 2 == 0:
        im.save(path, "PCX")
        return path, "Pillow"
    ppm = os.path.join(work, name + ".in.ppm")
    im.save(ppm)
    with open(ppm, "rb") as src, open(path, "wb") as dst:
        subprocess.run(["ppmtopcx", "-24bit"], stdin=src, stdout=dst, stderr=subprocess.DEVNULL, check=True)
    return path, "netpbm"

def six(im):
    return im.point(lambda v: v >> 2)

def mean_error(shown6, file_im):
    hist = ImageChops.difference(shown6, six(file_im)).histogram()
    total = sum((i % 256) * n for i, n in enumerate(hist))
    return total / (3 * file_im.size[0] * file_im.size[1])

def tavro(program, path):
    out = path + ".out.ppm"
    text = subprocess.run([program, path, out, str(rounds)], check=True, capture_output=True, text=True).stdout
    seconds = float(text.split()[1])
    # The PPM holds the 6-bit levels themselves (maxval 63): taken as they are, not rescaled.
    with open(out, "rb") as f:
        data = f.read()
    magic, w, h, maxval = data.split(maxsplit=4)[:4]
    assert magic == b"P6" and maxval == b"63"
    return seconds, Image.frombytes("RGB", (int(w), int(h)), data[-3 * int(w) * int(h):])

def pillow(im, method):
    best = 1e9
    for _ in range(max(1, rounds // 2)):
        t0 = time.perf_counter()
        q = im.quantize(256, method=method)
        best = min(best, time.perf_counter() - t0)
    return best, six(q.convert("RGB"))

header = ("%-11s %9s %7s %6s | %7s %7s %7s | %9s %9s %9s" %
          ("picture", "size", "colours", "writer", "tavro", "median", "octree",
           "load s", "median s", "octree s"))
if baseline:
    header += " %9s %6s" % ("before s", "ratio")
print("mean error per channel, 6-bit levels; times in seconds")
print(header)
for i, (name, im) in enumerate(pictures):
    path, writer = write_pcx(i, name, im)
    colours = len(im.getcolors(1 << 24))
    seconds, shown = tavro(bench, path)
    ours = mean_error(shown, im)
    t_median, median = pillow(im, Image.Quantize.MEDIANCUT)
    t_octree, octree = pillow(im, Image.Quantize.FASTOCTREE)
    row = ("%-11s %9s %7d %6s | %7.3f %7.3f %7.3f | %9.5f %9.5f %9.5f" %
           (name, "%dx%d" % im.size, colours, writer, ours, mean_error(median, im),
            mean_error(octree, im), seconds, t_median, t_octree))
    if baseline:
        before, _ = tavro(baseline, path)
        row += " %9.5f %6.2f" % (before, seconds / before)
    print(row)
PY
