#!/usr/bin/python3
"""The help screen an unknown or incomplete option brings up: four pages on the 80 x 25 text
screen found at start, each ended by a prompt centred on the last row in bright white; RETURN
goes on, ESC at any prompt ends at once, other keys do nothing; the run always ends with code 1
and nothing on standard output. Expected pages are the help text itself, laid out here (tabs
to the next multiple of 8), and compared with the snapshots' text dumps."""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

SOURCE = os.environ.get("TAVRO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BINARY = os.environ.get("TAVRO_BINARY", os.path.join(SOURCE, "build", "tavro"))

PAGES = [
    [
        "",
        "TAVRO  - Picture view utility",
        "         Version 2.1 - July 25, 1990",
        "",
        "To use this utility, execute the following command:",
        "",
        "TAVRO {/d:x,y /k /l /w:t /v:vmode{,xsize,ysize,vnum}} fname ...",
        "",
        "The parameters are as follows:",
        "",
        "/d:x,y      - set lower left hand coordinates to display picture",
        "/k          - do not wait for a keypress between pictures",
        "/l          - display pictures in continous loop",
        "/s          - scale all images to screen size (like TAB key)",
        "/w:t        - Wait t number of 1/100ths of a second after each picture",
        "/n          - Don't sort list of filenames",
        "/e          - Don't clear screen on exit (leave image on screen)",
        "",
    ],
    [
        "/v:vnum",
        "      vnum  - BIOS video mode number to set (vmode defaults to 'L')",
        "              this is the short order version of the full /v: option",
        "              it is intended for SuperVGA modes.",
        "",
        "/v:vmode{,xsize,ysize,vnum}",
        "      vmode - video mode most similar to the mode you are choosing:",
        "",
        " A = CGA 4 color                      M = VGA 640x480 16 color",
        " B = PCjr/Tandy 16 color              N = Hercules InColor 720x348 16 color",
        " C = CGA 640x200 2 color              O = VGA/MCGA 640x480 2 color",
        " D = EGA 640x200 16 color             P = EGA/VGA 800x600 2 color",
        " E = EGA 640x350 2 color              Q = EGA/VGA 800x600 16 color",
        " F = EGA 640x350 4 color              R = S-VGA 640x400 256 color",
        " G = EGA 640x350 16 color             S = S-VGA 640x480 256 color",
        " H = Hercules 720x348 2 color         T = S-VGA 800x600 256 color",
        " I = VGA 640x350 16 color             U = S-VGA 1024x768 2 color",
        " J = EGA 320x200 16 color             V = S-VGA 1024x768 16 color",
        " K = AT&T/Toshiba 640x400 2 color     W = VGA 360x480 256 color",
        " L = VGA/MCGA 320x200 256 color       X = S-VGA 1024x768 256 color",
        "",
        "      xsize - optional width of the video mode you have chosen in pixels",
        "      ysize - optional height of the video mode you have chosen in pixels",
        "      vnum  - the BIOS video mode number for the mode you have chosen",
    ],
    [
        "fname       - the name of the first picture to view, formats supported are:",
        "              .GIF (Compuserve Graphics Interchange Format)",
        "              .PIC (Drawlix, Drawlix Plus, VORTAN, QUELB)",
        "              .PCX (PC Paintbrush, Publishers PC Paintbrush)",
        "",
        " TAVRO accepts wildcard filenames, so you could:",
        "",
        "\tTAVRO PICS*.GIF",
        "or",
        "",
        "\tTAVRO /V:W /W:50 CIS*.GIF",
        "",
        "or",
        "\tTAVRO /K /D:20,30 /V:L FRAME??.PIC",
        "",
        "or",
        "\tTAVRO /V:0x66 TIME?.GIF",
    ],
    [
        "Keys available while viewing are:",
        "",
        "Arrow keys  - scroll around picture (if image is larger than screen)",
        "*           - reset to original contrast and brightness",
        "+           - increase contrast, (bring out colors in a flat image)",
        "-           - decrease contrast, (reduce washed-out dark colors in pale image)",
        "Ins         - increase brightness, (bring up details hidden in darkness)",
        "Del         - decrease brightness, (reduce the overexposed effect of a high",
        "              contrast setting)",
        "1,2...8,9,0 - set speed for +,-,Ins and Del, (how fast contrast and brightness",
        "              controls function with 1 slowest and 0 fastest",
        "SPACE       - skip to the next picture selected",
        "RETURN      - exactly the same as SPACE",
        "TAB         - Scale image to exactly screen size (great for large images",
        "              that don't fit on screen, favorite of users of standard",
        "              VGAs that use mode W for viewing 640x480 images",
        "W           - write picture to disk as BAS PIC GIF PCX or IMG",
        "BACKSPACE   - display test pattern (in 256 color modes only)",
        "ESC         - exit program",
    ],
]
PROMPT = "Press RETURN to continue, ESC to exit"

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def expected_screen(page):
    rows = [line.expandtabs(8).rstrip() for line in page]
    rows += [""] * (24 - len(rows))
    # (80 - 37 + 1) // 2 blanks before the prompt.
    rows.append(" " * ((80 - len(PROMPT) + 1) // 2) + PROMPT)
    return rows


def run(words, keys, work, machine="vesa"):
    shots = os.path.join(work, "shots")
    shutil.rmtree(shots, ignore_errors=True)
    r = subprocess.run([BINARY, "--display=none", "--machine=" + machine, "--snapshot=" + shots, "--keys=" + keys] + words,
                       cwd=work, capture_output=True, timeout=60)
    screens = []
    for txt in sorted(glob.glob(os.path.join(shots, "*.txt"))):
        with open(txt, encoding="utf-8") as f:
            rows = f.read().split("\n")
        if rows and rows[-1] == "":
            rows.pop()
        screens.append(([row.rstrip() for row in rows], txt[:-4] + ".png"))
    return r, screens


def non_blank(screens):
    return [s for s in screens if any(row for row in s[0])]


def row_colours(png, row):
    im = Image.open(png).convert("RGB")
    h = im.size[1] // 25
    return set(im.crop((0, row * h, im.size[0], (row + 1) * h)).getdata())


def main():
    if not os.access(BINARY, os.X_OK):
        print("SKIP: no tavro binary at " + BINARY)
        return 0
    with tempfile.TemporaryDirectory() as work:
        # Four pages with RETURN at each prompt; a blank screen is left behind.
        r, screens = run(["/x"], "enter enter enter enter", work)
        check(r.returncode == 1, "/x: exit code %d" % r.returncode)
        check(r.stdout == b"", "/x: standard output %r" % r.stdout)
        pages = non_blank(screens)
        if check(len(pages) == 4, "four pages: got %d" % len(pages)):
            for n, (rows, png) in enumerate(pages):
                want = expected_screen(PAGES[n])
                for i, (got, exp) in enumerate(zip(rows, want)):
                    check(got == exp, "page %d row %d: %r, expected %r" % (n + 1, i, got, exp))
                check(len(rows) == 25, "page %d: %d rows" % (n + 1, len(rows)))
            # Help text in light grey, the prompt in bright white.
            rows, png = pages[0]
            check((170, 170, 170) in row_colours(png, 1) and (255, 255, 255) not in row_colours(png, 1),
                  "help text colour: %s" % row_colours(png, 1))
            check((255, 255, 255) in row_colours(png, 24), "prompt colour: %s" % row_colours(png, 24))
        check(len(screens) == len(pages) + 1 and not any(screens[-1][0]), "the screen is cleared after the last prompt")

        # Keys other than RETURN and ESC are ignored at a prompt.
        r, screens = run(["/x"], "x space tab 1 backspace enter esc", work)
        pages = non_blank(screens)
        check(r.returncode == 1, "ignored keys: exit code %d" % r.returncode)
        check([p[0] for p in pages] == [expected_screen(PAGES[0]), expected_screen(PAGES[1])],
              "ignored keys: pages %s" % [p[0][:2] for p in pages])

        # ESC at any prompt ends at once, whatever keys follow; so does the ESC typed when the
        # scripted keys run out.
        for n in range(4):
            keys = " ".join(["enter"] * n + ["esc", "enter", "enter", "enter"])
            r, screens = run(["/x"], keys, work)
            pages = non_blank(screens)
            check(r.returncode == 1, "ESC at prompt %d: exit code %d" % (n + 1, r.returncode))
            check([p[0] for p in pages] == [expected_screen(p) for p in PAGES[:n + 1]],
                  "ESC at prompt %d: %d pages shown" % (n + 1, len(pages)))
        r, screens = run(["/x"], "", work)
        check(r.returncode == 1 and len(non_blank(screens)) == 1, "no keys: code %d" % r.returncode)

        # Every bad option word shows the help, wherever it stands among the options and
        # whatever names follow; options read before it change nothing.
        # /h is the one the launcher's --help and the README name (/? would be a DOS wildcard).
        for words in (["/h"], ["/d20,30"], ["-"], ["/v"], ["/w50"], ["/k", "/s", "-q", "pic.gif"], ["pics\\", "/x"]):
            r, screens = run(words, "esc", work)
            pages = non_blank(screens)
            check(r.returncode == 1 and r.stdout == b"" and len(pages) == 1 and pages[0][0] == expected_screen(PAGES[0]),
                  "%s: code %d, %d pages, output %r" % (" ".join(words), r.returncode, len(pages), r.stdout))

        # Options and no name in a directory without pictures: the picker finds nothing and
        # shows the help.
        r, screens = run(["/k", "/s"], "esc", work)
        pages = non_blank(screens)
        check(r.returncode == 1 and pages and pages[0][0] == expected_screen(PAGES[0]),
              "nothing to pick: code %d, output %r" % (r.returncode, r.stdout))

        # On a monochrome adapter the help goes to its text screen, with the same layout.
        r, screens = run(["/x"], "esc", work, machine="mda")
        pages = non_blank(screens)
        if check(r.returncode == 1 and len(pages) == 1, "mda: code %d, %d pages" % (r.returncode, len(pages))):
            check(pages[0][0] == expected_screen(PAGES[0]), "mda: page 1 %r" % pages[0][0][:3])
            check((255, 255, 255) in row_colours(pages[0][1], 24), "mda: prompt in high intensity")

    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
