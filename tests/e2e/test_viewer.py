#!/usr/bin/python3
"""The viewing loop and the viewer keys, seen through the headless binary's snapshots.

Pictures are made with Pillow (and with netpbm for the files of other tools); every expected
screen is computed here from the picture as Pillow decodes it: its 8-bit levels go through the
6-bit DAC (level >> 2) and come back as the renderer shows a 6-bit level (v * 255 // 63)."""
import os
import shutil
import sys
import tempfile

from PIL import Image

from common import BINARY, Run, check, equal, failures, frame_of, netpbm, passed, same, screen_with


def shown(im):
    """The picture as the screen shows it: RGB with each level through the 6-bit DAC."""
    table = [(v >> 2) * 255 // 63 for v in range(256)]
    return im.convert("RGB").point(table * 3)


def background(im, mode_forced=False):
    """What colour 0 of the program's palette looks like on the screen. A GIF colour table of
    fewer than 256 entries lies at the top of the 256, above the default palette, whose entry 0
    is black, unless the picture is read for a forced 16-colour mode."""
    with open(im.filename, "rb") as f:
        header = f.read(16)
    if header[:3] != b"GIF":
        return tuple((v >> 2) * 255 // 63 for v in im.getpalette()[0:3])
    if not header[10] & 0x80 or (header[10] & 7 != 7 and not mode_forced):
        return (0, 0, 0)
    return tuple((v >> 2) * 255 // 63 for v in header[13:16])


def make_gif(path, width, height, pixel, colours=256):
    im = Image.new("P", (width, height))
    im.putdata([pixel(x, y) % colours for y in range(height) for x in range(width)])
    # Distinct levels in all three channels so that swapped or shifted entries show.
    im.putpalette([v for i in range(colours) for v in ((i * 4 + 8) % 256, (i * 8 + 100) % 256, 255 - i)])
    im.save(path)
    return Image.open(path)


# A 320 x 200 picture in the 640 x 480 mode the default machine picks for it lies in
# (160, 140)-(479, 339); the rest of the screen is colour 0.
def centred_small(work, snaps):
    small = make_gif(os.path.join(work, "SMALL.GIF"), 320, 200, lambda x, y: x + 2 * y + 1)
    r = Run(["small.gif"], "esc", work, snaps)
    check(r.code == 0, "centred: exit code %d" % r.code)
    same(frame_of(r, 0), screen_with((640, 480), background(small), shown(small), (160, 140)), "centred 320x200")
    check(r.ended_in_text, "centred: the start text screen comes back at the end")


# Pictures larger than the screen show their centre: 800 x 600 in mode S, and a 16-colour
# 1024 x 768 in the planar mode M (origin 192, 144).
def centred_large(work, snaps):
    big = make_gif(os.path.join(work, "BIG.GIF"), 800, 600, lambda x, y: x // 4 + y // 3)
    r = Run(["/v:s", "big.gif"], "esc", work, snaps)
    same(frame_of(r, 0), shown(big).crop((80, 60, 720, 540)), "800x600 centre in 640x480")
    huge = make_gif(os.path.join(work, "HUGE.GIF"), 1024, 768, lambda x, y: x // 64 + 3 * (y // 48), 16)
    r = Run(["/v:m", "huge.gif"], "esc", work, snaps)
    same(frame_of(r, 0), shown(huge).crop((192, 144, 832, 624)), "1024x768 centre in mode M")


# /d:20,30 puts the picture's lower left corner at (20, 30) and cuts it at the right and top.
def corner(work, snaps):
    big = make_gif(os.path.join(work, "BIG.GIF"), 800, 600, lambda x, y: x // 4 + y // 3)
    r = Run(["/d:20,30", "/v:s", "big.gif"], "esc", work, snaps)
    expected = screen_with((640, 480), background(big), shown(big).crop((0, 150, 620, 600)), (20, 0))
    same(frame_of(r, 0), expected, "/d:20,30")


# A corner beyond the screen leaves nothing of the picture to show.
def corner_off_screen(work, snaps):
    small = make_gif(os.path.join(work, "SMALL.GIF"), 320, 200, lambda x, y: x + 2 * y + 1)
    for corner in ["/d:700,10", "/d:10,600"]:
        r = Run([corner, "/v:s", "small.gif"], "esc", work, snaps)
        same(frame_of(r, 0), screen_with((640, 480), background(small)), corner + ": blank screen")


# After a large picture a smaller one in the same mode starts from a cleared screen; under a /d
# corner nothing is cleared and the old picture stays around the new one.
def clearing(work, snaps):
    big = make_gif(os.path.join(work, "BIG.GIF"), 800, 600, lambda x, y: x // 4 + y // 3)
    small = make_gif(os.path.join(work, "SMALL.GIF"), 320, 200, lambda x, y: x + 2 * y + 1)
    r = Run(["/v:s", "big.gif", "small.gif"], "space esc", work, snaps)
    same(frame_of(r, 1), screen_with((640, 480), background(small), shown(small), (160, 140)),
         "small after large is drawn on a cleared screen")

    r = Run(["/d:1,1", "/v:s", "big.gif", "small.gif"], "space esc", work, snaps)
    frame = frame_of(r, 1)
    # The big picture's indices, seen through the small one's palette, outside the small window.
    small_palette = small.getpalette()
    x, y = 600, 20
    index = big.getpixel((x - 1, 599 - (478 - y)))
    expected = tuple((small_palette[3 * index + c] >> 2) * 255 // 63 for c in range(3))
    check(frame is not None and frame.getpixel((x, y)) == expected,
          "under /d the old picture stays: %s instead of %s" % (frame and frame.getpixel((x, y)), expected))
    same(frame and frame.crop((1, 279, 321, 479)), shown(small), "/d:1,1 small picture placed")


def scroll_origins(keys, start, size, window):
    """The origins the keys lead to: steps of 16, kept between 0 and size - window."""
    steps = {"home": (-1, 1), "up": (0, 1), "pgup": (1, 1), "left": (-1, 0), "right": (1, 0),
             "end": (-1, -1), "down": (0, -1), "pgdn": (1, -1)}
    x, y = start
    origins = [start]
    for k in keys:
        dx, dy = steps[k]
        x = min(max(x + 16 * dx, 0), size[0] - window[0])
        y = min(max(y + 16 * dy, 0), size[1] - window[1])
        if (x, y) != origins[-1]:
            origins.append((x, y))
    return origins


# Scrolling in steps of 16 stops at the edges; Home moves left and up at once, and only up at
# the left edge; the keypad's 5 and the keys between the scroll keys do nothing.
def scrolling(work, snaps):
    big = make_gif(os.path.join(work, "BIG.GIF"), 800, 600, lambda x, y: x // 4 + y // 3)
    keys = ["right"] * 6 + ["up"] * 5 + ["home"] + ["left"] * 10 + ["end"] * 9 + ["home", "pgdn", "pgup", "down"]
    r = Run(["/v:s", "big.gif"], " ".join(keys) + " esc", work, snaps)
    origins = scroll_origins(keys, (80, 60), (800, 600), (640, 480))
    check(len(r.frames) == len(origins), "scrolling: %d frames for %d positions" % (len(r.frames), len(origins)))
    picture = shown(big)
    for n, (x, y) in enumerate(origins):
        # Origins count lines from the bottom; Pillow's rows from the top.
        top = 600 - y - 480
        if not same(frame_of(r, n), picture.crop((x, top, x + 640, top + 480)), "scroll position %d (%d,%d)" % (n, x, y)):
            break


# TAB scales the whole picture to the screen; arrows then do nothing; TAB again shows the old
# scroll position. /s starts in scale mode.
def scale_toggle(work, snaps):
    big = make_gif(os.path.join(work, "BIG.GIF"), 800, 600, lambda x, y: x // 4 + y // 3)
    picture = shown(big)
    r = Run(["/v:s", "big.gif"], "right tab left left up tab esc", work, snaps)
    check(len(r.frames) == 4, "tab: %d frames instead of 4" % len(r.frames))
    scaled = frame_of(r, 2)
    check(scaled is not None and scaled.getpixel((0, 0)) == picture.getpixel((0, 0)) and
          scaled.getpixel((639, 479)) == picture.getpixel((799, 599)),
          "tab: the scaled view reaches the picture's corners")
    same(frame_of(r, 3), picture.crop((96, 60, 736, 540)), "tab off: scroll position kept")

    small = make_gif(os.path.join(work, "SMALL.GIF"), 320, 200, lambda x, y: x + 2 * y + 1)
    r = Run(["/s", "small.gif"], "tab esc", work, snaps)
    first = frame_of(r, 0)
    sp = shown(small)
    check(first is not None and first.getpixel((0, 0)) == sp.getpixel((0, 0)) and
          first.getpixel((639, 479)) == sp.getpixel((319, 199)), "/s: the first view is scaled to the screen")
    same(frame_of(r, 1), screen_with((640, 480), background(small), sp, (160, 140)),
         "/s then tab: centred, the scaled view cleared away")


# BACKSPACE shows the test pattern in a 256-colour mode and the picture comes back as it was; in
# a 16-colour mode it only redraws. W and w open the write menu, which ESC closes again.
def pattern_and_menu(work, snaps):
    small = make_gif(os.path.join(work, "SMALL.GIF"), 320, 200, lambda x, y: x + 2 * y + 1)
    r = Run(["/v:s", "small.gif"], "backspace esc W esc w esc esc", work, snaps)
    check(len(r.frames) == 7, "backspace, W, w: %d frames instead of 7" % len(r.frames))
    for n in (2, 4, 6):
        same(frame_of(r, n), r.frames[0] if r.frames else None, "frame %d is the picture again" % n)
    check(len(r.frames) > 1 and not equal(r.frames[1], r.frames[0]), "backspace: the test pattern is shown")
    for n in (3, 5):
        f = frame_of(r, n)
        check(f is not None and f.getpixel((8, 8)) != r.frames[0].getpixel((8, 8)) and
              equal(f.crop((320, 100, 640, 480)), r.frames[0].crop((320, 100, 640, 480))),
              "frame %d: the menu in the corner, the picture elsewhere" % n)
    sixteen = make_gif(os.path.join(work, "SIXTEEN.GIF"), 320, 200, lambda x, y: x // 20 + y // 50, 16)
    r = Run(["/v:m", "sixteen.gif"], "backspace esc", work, snaps)
    check(len(r.frames) == 1, "backspace in a 16-colour mode: %d frames instead of 1" % len(r.frames))
    same(frame_of(r, 0), screen_with((640, 480), background(sixteen, True), shown(sixteen), (160, 140)),
         "mode m picture")


# Contrast and brightness keys change the colours loaded in a DAC mode, '*' brings them back; in
# an EGA register-palette mode the picture's palette is loaded as it is and the keys change
# nothing. A 16-entry palette in a 256-colour mode leaves the other entries black.
def levels(work, snaps):
    small = make_gif(os.path.join(work, "SMALL.GIF"), 320, 200, lambda x, y: x + 2 * y + 1)
    # Near the neutral levels a step can round to the same 6-bit colours, so the keys come in pairs.
    r = Run(["/v:s", "small.gif"], "9 + + * - - - esc", work, snaps)
    f = r.frames
    check(len(f) >= 4, "levels: %d frames, at least 4 expected" % len(f))
    if len(f) >= 4:
        check(not equal(f[1], f[0]), "+ changes the colours")
        check(any(equal(g, f[0]) for g in f[2:-1]), "* brings the neutral picture back")
        check(not equal(f[-1], f[0]) and not equal(f[-1], f[1]), "- changes the colours the other way")
    sixteen = make_gif(os.path.join(work, "SIXTEEN.GIF"), 320, 200, lambda x, y: x // 20 + y // 50, 16)
    r = Run(["sixteen.gif"], "+ + - 1 esc", work, snaps, machine="ega")
    check(len(r.frames) == 1, "EGA: the keys change nothing (%d frames)" % len(r.frames))
    if shutil.which("ppmtopcx") is not None:
        im = Image.new("RGB", (320, 200))
        colours = [(i * 16, 255 - i * 16, (i * 40) % 256) for i in range(16)]
        im.putdata([colours[(x // 20 + y // 13) % 16] for y in range(200) for x in range(320)])
        im.save(os.path.join(work, "sixteen.ppm"))
        netpbm(["ppmtopcx"], os.path.join(work, "sixteen.ppm"), os.path.join(work, "SIXTEEN.PCX"))
        r = Run(["/v:s", "sixteen.pcx"], "esc", work, snaps)
        # The planar picture's bytes make no sense in the 8-bit mode; its palette is what counts.
        palette = r.palettes[0] if r.palettes else None
        check(palette is not None and not any(palette[48:768]), "entries past the PCX's 16 stay black")


# A list chosen in the picker goes back to the picker after its last picture; ESC there ends
# the run with code 0.
def picker_return(work, snaps):
    a = make_gif(os.path.join(work, "A.GIF"), 320, 200, lambda x, y: x + 1)
    make_gif(os.path.join(work, "B.GIF"), 320, 200, lambda x, y: y + 7)
    r = Run([], "enter space esc", work, snaps)
    check(r.code == 0, "picker: exit code %d" % r.code)
    kinds = ["text" if t is not None else "graphics" for t in r.screens]
    check(kinds[:3] == ["text", "graphics", "text"], "picker: picker, picture, picker (%s)" % kinds)
    if check(len(r.screens) >= 3 and r.screens[0] is not None and r.screens[0] == r.screens[2],
             "picker: the same directory shown again"):
        check("A.GIF" in r.screens[0] and "B.GIF" in r.screens[0], "picker lists the pictures")
    same(frame_of(r, 0), screen_with((640, 480), background(a), shown(a), (160, 140)), "picker: picture chosen")


# Alt-D deletes the file under the name it was opened with (the extension found included) and
# goes on to the next picture.
def delete_key(work, snaps):
    make_gif(os.path.join(work, "ONE.GIF"), 64, 64, lambda x, y: x)
    two = make_gif(os.path.join(work, "TWO.GIF"), 64, 64, lambda x, y: y)
    keep = make_gif(os.path.join(work, "KEEP.GIF"), 16, 16, lambda x, y: 5)
    r = Run(["/v:s", "one", "two.gif", "keep.gif"], "alt-d space esc", work, snaps)
    check(r.code == 0, "alt-d: exit code %d" % r.code)
    check(not os.path.exists(os.path.join(work, "ONE.GIF")), "alt-d: ONE.GIF deleted")
    check(os.path.exists(os.path.join(work, "TWO.GIF")) and os.path.exists(os.path.join(work, "KEEP.GIF")),
          "alt-d: the other files stay")
    same(frame_of(r, 1), screen_with((640, 480), background(two), shown(two), (288, 208)), "alt-d: next picture")


# Slide shows: /k goes through the list without keys; /w:t waits (on the virtual clock) and goes
# on; /l starts again until ESC; the run ends with code 0.
def slide_show(work, snaps):
    a = make_gif(os.path.join(work, "A.GIF"), 320, 200, lambda x, y: x + 1)
    b = make_gif(os.path.join(work, "B.GIF"), 320, 200, lambda x, y: y + 7)
    frame_a = screen_with((640, 480), background(a), shown(a), (160, 140))
    frame_b = screen_with((640, 480), background(b), shown(b), (160, 140))
    for option in ["/k", "/w:50", "/w:0"]:
        r = Run([option, "a.gif", "b.gif"], None, work, snaps)
        check(r.code == 0, "%s: exit code %d" % (option, r.code))
        check(len(r.frames) == 2, "%s: %d frames instead of 2" % (option, len(r.frames)))
        same(frame_of(r, 0), frame_a, option + ": first picture")
        same(frame_of(r, 1), frame_b, option + ": second picture")
    # A key other than ESC is dropped; ESC ends the show after the picture it came during.
    r = Run(["/k", "a.gif", "b.gif", "a.gif"], "space esc", work, snaps)
    check(r.code == 0 and r.ended_in_text, "/k with keys: exit code %d" % r.code)
    r = Run(["/l", "/w:10", "a.gif", "b.gif"], "after:200 esc", work, snaps)
    check(r.code == 0, "/l: exit code %d" % r.code)
    check(len(r.frames) >= 3 and all(equal(f, frame_a if n % 2 == 0 else frame_b) for n, f in enumerate(r.frames)),
          "/l: the list starts again (%d frames)" % len(r.frames))


# /e leaves the last picture on the screen; /v in its long and short forms fixes the mode.
def mode_options(work, snaps):
    small = make_gif(os.path.join(work, "SMALL.GIF"), 320, 200, lambda x, y: x + 2 * y + 1)
    r = Run(["/e", "small.gif"], "esc", work, snaps)
    check(r.code == 0 and not r.ended_in_text and len(r.frames) == 1, "/e: the picture stays at the end")
    # With /e the start mode is not loaded, so no mode has been selected when /v:c asks for C:
    # the picture is shown in C all the same, as without /e.
    plain, kept = Run(["/v:c", "small.gif"], "esc", work, snaps), Run(["/e", "/v:c", "small.gif"], "esc", work, snaps)
    first, other = frame_of(plain, 0), frame_of(kept, 0)
    if check(first is not None and other is not None and first.size == (640, 200), "/e /v:c: a frame in C"):
        same(other, first, "/e /v:c: the picture as /v:c shows it")
    for words, size in [(["/v:l"], (320, 200)), (["/V:S"], (640, 480)), (["/v:0x13"], (320, 200)),
                        (["/v:0x101"], (640, 480)), (["/v:l,640,480,0x101"], (640, 480)),
                        (["/v:t"], (800, 600)), (["/v:x", "/v:l"], (320, 200))]:
        r = Run(words + ["small.gif"], "esc", work, snaps)
        frame = frame_of(r, 0)
        if check(frame is not None and frame.size == size, "%s: mode size %s" % (words, frame and frame.size)):
            at = ((size[0] - 320) // 2, (size[1] - 200) // 2)
            same(frame, screen_with(size, background(small), shown(small), at), "%s: picture" % words)


# Names that do not open and files that are no pictures end the run with code 1 and a message
# naming the file as it was composed.
def load_errors(work, snaps):
    with open(os.path.join(work, "JUNK.TXT"), "wb") as f:
        f.write(b"this is not a picture\r\n" * 10)
    make_gif(os.path.join(work, "OK.GIF"), 16, 16, lambda x, y: x)
    # A million pixels of 8 bits do not fit in conventional memory.
    Image.new("P", (1000, 1000), 3).save(os.path.join(work, "HUGE.GIF"))
    os.makedirs(os.path.join(work, "sub"))
    cases = [
        (["nope.gif"], 'Cannot open inputfile "NOPE.GIF"'),
        (["nope"], 'Cannot open inputfile "NOPE"'),
        (["sub\\", "nope.gif"], 'Cannot open inputfile "SUB\\NOPE.GIF"'),
        (["junk.txt"], 'Not a valid picture file "JUNK.TXT"'),
        (["ok.gif", "junk.txt"], 'Not a valid picture file "JUNK.TXT"'),
        (["huge.gif"], 'Not enough free memory to load picture file "HUGE.GIF"'),
    ]
    for words, message in cases:
        r = Run(words, "space", work, snaps)
        check(r.code == 1, "%s: exit code %d" % (words, r.code))
        check(message + "\n" in r.stdout, "%s: message %r not in %r" % (words, message, r.stdout[-200:]))


# Files written by other tools show exactly the colours Pillow decodes from them.
def other_tools(work, snaps):
    if shutil.which("ppmtogif") is None or shutil.which("ppmtopcx") is None:
        print("SKIP: netpbm is missing; files of other tools not checked")
        return
    ramp = Image.new("RGB", (192, 120))
    ramp.putdata([(x * 255 // 191, y * 2, (x + y) % 256 // 64 * 80) for y in range(120) for x in range(192)])
    ramp = ramp.quantize(200, dither=Image.Dither.NONE)
    ramp.convert("RGB").save(os.path.join(work, "ramp.ppm"))
    sixteen = Image.new("RGB", (192, 120))
    colours = [(i * 16, 255 - i * 16, (i * 40) % 256) for i in range(16)]
    sixteen.putdata([colours[(x // 13 + y // 8) % 16] for y in range(120) for x in range(192)])
    sixteen.save(os.path.join(work, "sixteen.ppm"))
    mono = Image.new("1", (192, 120))
    mono.putdata([((x // 10) ^ (y // 10)) & 1 for y in range(120) for x in range(192)])
    mono.save(os.path.join(work, "mono.pbm"))
    made = [
        (["ppmtogif"], "ramp.ppm", "RAMP.GIF"),
        (["ppmtopcx", "-8bit"], "ramp.ppm", "RAMP.PCX"),
        (["ppmtogif"], "sixteen.ppm", "SIXTEEN.GIF"),
        (["ppmtopcx"], "sixteen.ppm", "SIXTEEN.PCX"),
        (["ppmtopcx"], "mono.pbm", "MONO.PCX"),
    ]
    for command, source, target in made:
        if not check(netpbm(command, os.path.join(work, source), os.path.join(work, target)),
                     "%s could not be made" % target):
            continue
        picture = Image.open(os.path.join(work, target))
        r = Run([target.lower()], "esc", work, snaps)
        frame = frame_of(r, 0)
        if not check(frame is not None, "%s: nothing shown" % target):
            continue
        at = ((frame.size[0] - 192) // 2, (frame.size[1] - 120) // 2)
        same(frame.crop((at[0], at[1], at[0] + 192, at[1] + 120)), shown(picture), "%s colours" % target)


def main():
    if not os.access(BINARY, os.X_OK):
        print("SKIP: no tavro binary at " + BINARY)
        return 0
    with tempfile.TemporaryDirectory() as root:
        snaps = os.path.join(root, "snaps")
        for case in [centred_small, centred_large, corner, corner_off_screen, clearing, scrolling, scale_toggle, pattern_and_menu, levels, picker_return, delete_key,
                     slide_show, mode_options, load_errors, other_tools]:
            work = os.path.join(root, case.__name__)
            os.makedirs(work)
            case(work, snaps)
    for f in failures:
        print("FAIL: " + f)
    print("%d passed, %d failed" % (passed[0], len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
