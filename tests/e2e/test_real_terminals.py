#!/usr/bin/python3
"""The terminal display in real terminals on a virtual X display: xterm with sixel images and
with half blocks, mlterm with sixel images and kitty with its own image protocol. In each, the
viewer starts on its picker; RETURN shows a picture in a 16-colour mode, ESC goes back, Down and
RETURN show one in a 256-colour mode, and ESC twice ends the program.

A screenshot of the terminal's window is compared with the headless snapshot of the same
screen: the picture at the place and size the terminal's cells give it (the largest 4:3 area,
centred), its colours within what the protocol's colour reduction allows, black all around it
(the terminal's own background, magenta here, shows only in its border), and the picker's text
in the same cells as on the PC's screen. After the end the terminal has its settings (`stty -g`)
and its normal screen back.

Needs Xvfb, xdotool, ImageMagick's `import`, Pillow and the terminals; a terminal that is not
installed or cannot start (kitty needs OpenGL: Mesa's software renderer is asked for) is skipped
with a message. Nothing is timed: every step waits for a condition (a snapshot written whole, a
screenshot that no longer changes) within generous limits."""
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import xserver

try:
    from PIL import Image, ImageChops
except ImportError:
    print("SKIP: Pillow is not available")
    sys.exit(0)

SOURCE = os.environ.get("TAVRO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BINARY = os.environ.get("TAVRO_BINARY", os.path.join(SOURCE, "build", "tavro"))
COLUMNS, ROWS = 100, 30
BACKGROUND = (255, 0, 255)  # the terminals' own background: nothing the viewer draws
FONT = "DejaVu Sans Mono"
# TAVRO_KEEP_SCREENSHOTS=DIR keeps the screenshots of failed screens there.
KEEP = os.environ.get("TAVRO_KEEP_SCREENSHOTS")

# Each terminal: the command that runs `script` in a window titled `title`, the --term= value,
# and how far a flat colour may move on its way (per channel): kitty is sent 24-bit pixels;
# sixel colours go through a palette of at most 256 entries given in whole percent; half blocks
# in 256 colours take the nearest entry of the xterm palette, whose colour cube has steps of
# 40 and 95 (so up to 47 off).
TERMINALS = [
    t for t in [
    {"name": "xterm (sixel)", "program": "xterm", "term": "sixel", "tolerance": 12,
     "command": lambda title, script: [
         "xterm", "-ti", "vt340", "-tn", "xterm-256color", "-xrm", "XTerm*numColorRegisters: 256",
         "-geometry", "%dx%d" % (COLUMNS, ROWS), "-fa", FONT, "-fs", "10", "-bg", "#ff00ff", "-fg", "white",
         "-T", title, "-e", "sh", "-c", script]},
    {"name": "xterm (half blocks)", "program": "xterm", "term": "symbols", "tolerance": 48,
     "command": lambda title, script: [
         "xterm", "-tn", "xterm-256color", "-geometry", "%dx%d" % (COLUMNS, ROWS), "-fa", FONT, "-fs", "10",
         "-bg", "#ff00ff", "-fg", "white", "-T", title, "-e", "sh", "-c", script]},
    {"name": "mlterm (sixel)", "program": "mlterm", "term": "sixel", "tolerance": 12,
     "command": lambda title, script: [
         "mlterm", "--geometry=%dx%d" % (COLUMNS, ROWS), "--bg=#ff00ff", "--fg=white", "--title=" + title,
         "--term=xterm-256color", "--fontsize=14", "--restart=false", "--logmsg=false", "--sbmod=none", "-e", "sh", "-c", script]},
    {"name": "kitty (kitty images)", "program": "kitty", "term": "kitty", "tolerance": 6,
     "env": {"LIBGL_ALWAYS_SOFTWARE": "1"},
     "command": lambda title, script: [
         "kitty", "--title", title, "--config", "NONE", "-o", "background=#ff00ff", "-o", "foreground=#ffffff",
         "-o", "font_family=" + FONT, "-o", "font_size=10", "-o", "remember_window_size=no",
         "-o", "initial_window_width=%dc" % COLUMNS, "-o", "initial_window_height=%dc" % ROWS,
         "-o", "window_padding_width=0", "-o", "linux_display_server=x11", "-o", "enable_audio_bell=no",
         "sh", "-c", script]},
] if not os.environ.get("TAVRO_TERMINALS") or t["program"] in os.environ["TAVRO_TERMINALS"].split(",")]

failures = []


def check(what, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + what + ("" if ok else ": " + str(detail)))
    if not ok:
        failures.append(what)
    return ok


def wait_for(condition, seconds=60, step=0.1):
    deadline = time.time() + seconds
    while True:
        value = condition()
        if value or time.time() > deadline:
            return value
        time.sleep(step)


# --- pictures ----------------------------------------------------------------------------------
# 8 x 6 tiles of 80 x 80 pixels in flat colours, none of them black or near it: the picture's
# edges show where it lies, and the centres of the tiles what colours it has.
TILES_X, TILES_Y = 8, 6


def make_pictures(folder):
    random.seed(25)
    levels = (60, 120, 180, 240)
    cube = [(r, g, b) for r in levels for g in levels for b in levels]
    random.shuffle(cube)
    wide = Image.new("P", (640, 480))
    # 256 entries, so that the viewer takes a 256-colour mode; the tiles use the first 48.
    wide.putpalette([v for i in range(256) for v in cube[i % 64]])
    ega = [(0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170), (170, 85, 0), (170, 170, 170),
           (85, 85, 85), (85, 85, 255), (85, 255, 85), (85, 255, 255), (255, 85, 85), (255, 85, 255),
           (255, 255, 85), (255, 255, 255), (0, 0, 0)]
    narrow = Image.new("P", (640, 480))
    narrow.putpalette([v for c in ega for v in c])
    for image, colours in ((wide, 48), (narrow, 15)):
        pixels = image.load()
        for y in range(480):
            for x in range(640):
                pixels[x, y] = ((x // 80) + (y // 80) * TILES_X) % colours
    narrow.save(os.path.join(folder, "a16.gif"))
    wide.save(os.path.join(folder, "b256.gif"))


# --- the headless reference --------------------------------------------------------------------
def png_complete(path):
    try:
        with open(path, "rb") as f:
            f.seek(-12, os.SEEK_END)
            return f.read(12) == b"\0\0\0\0IEND\xaeB`\x82"
    except OSError:
        return False


def headless_screens(folder, words, work):
    """The headless run's screens in order, as (RGB image, text or None)."""
    shots = tempfile.mkdtemp(prefix="headless-", dir=work)
    subprocess.run([BINARY, "--display=none", "--snapshot=" + shots, "--keys="] + words, cwd=folder,
                   capture_output=True, timeout=120)
    screens = []
    for name in sorted(n for n in os.listdir(shots) if n.endswith(".png")):
        text = os.path.join(shots, name[:-4] + ".txt")
        screens.append((Image.open(os.path.join(shots, name)).convert("RGB"),
                        open(text, encoding="utf-8").read() if os.path.exists(text) else None))
    return screens


# --- X ------------------------------------------------------------------------------------------
def start_xvfb():
    xvfb, display = xserver.start_xvfb(1280, 1024, ("+extension", "GLX"))
    return (xvfb, dict(os.environ, DISPLAY=display)) if xvfb is not None else (None, None)


class Terminal:
    """One terminal window running the viewer in `folder` through a small shell script that
    records the terminal's settings before and after, its size in cells and pixels, and the
    viewer's exit code, each file written whole (a rename) before anyone reads it."""

    def __init__(self, spec, env, folder, work):
        self.spec = spec
        self.folder = folder
        self.files = tempfile.mkdtemp(prefix=spec["program"] + "-", dir=work)
        self.snapshots = os.path.join(self.files, "shots")
        self.title = "tavro-terminal-%d-%d" % (os.getpid(), random.SystemRandom().randint(0, 10 ** 9))
        self.env = dict(env, **spec.get("env", {}))
        for name in ("COLORTERM", "WAYLAND_DISPLAY", "KITTY_WINDOW_ID", "TERM_PROGRAM", "TMUX"):
            self.env.pop(name, None)
        # The terminals' settings and caches in a folder of the test's own, not the user's.
        self.env["XDG_CONFIG_HOME"] = self.env["XDG_CACHE_HOME"] = os.path.join(self.files, "config")
        f = lambda name: os.path.join(self.files, name)
        size = ("import fcntl, struct, sys, termios; "
                "r, c, w, h = struct.unpack('4H', fcntl.ioctl(0, termios.TIOCGWINSZ, bytes(8))); "
                "print(c, r, w, h)")
        script = ("stty -g > {b}.tmp && mv {b}.tmp {b}; /usr/bin/python3 -c \"{size}\" > {s}.tmp && mv {s}.tmp {s}; "
                  "env -u DISPLAY {binary} --display=terminal --term={term} --snapshot={shots}; "
                  "echo $? > {rc}.tmp; mv {rc}.tmp {rc}; stty -g > {a}.tmp && mv {a}.tmp {a}; exec sleep 600").format(
            b=f("before"), s=f("size"), size=size, binary=BINARY, term=spec["term"], shots=self.snapshots,
            rc=f("rc"), a=f("after"))
        self.process = subprocess.Popen(spec["command"](self.title, script), cwd=folder, env=self.env,
                                        stdout=subprocess.DEVNULL, stderr=open(f("stderr"), "wb"),
                                        start_new_session=True)
        self.window = None

    def read(self, name):
        path = os.path.join(self.files, name)
        return open(path).read() if os.path.exists(path) else None

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=30)

    def start(self):
        """True once the window is there and the viewer knows its size; else the reason."""
        def found():
            if self.process.poll() is not None:
                return "ended"
            ids = self.xdotool("search", "--name", "^" + self.title + "$").stdout.split()
            return ids[0] if ids and self.read("size") else None
        window = wait_for(found, 60)
        if window in (None, "ended"):
            err = (self.read("stderr") or "").strip().splitlines()
            return "the window %s (%s)" % ("never appeared" if window is None else "closed at once",
                                           err[-1] if err else "no message")
        self.window = window
        self.columns, self.rows, width, height = map(int, self.read("size").split())
        self.cell = (width // self.columns, height // self.rows) if width and height else None
        return True

    def key(self, name):
        self.xdotool("windowfocus", "--sync", self.window)
        self.xdotool("key", "--clearmodifiers", name)

    def geometry(self):
        values = {}
        for line in self.xdotool("getwindowgeometry", "--shell", self.window).stdout.splitlines():
            key, _, value = line.partition("=")
            values[key] = int(value) if value.isdigit() else value
        return values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]

    def screenshot(self):
        path = os.path.join(self.files, "screen.png")
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True, timeout=60,
                       capture_output=True)
        x, y, w, h = self.geometry()
        return Image.open(path).convert("RGB").crop((x, y, x + w, y + h))

    def settled(self, seconds=60):
        """A screenshot of the window once two in a row agree."""
        last = [None]

        def same():
            shot = self.screenshot()
            if last[0] is not None and last[0].size == shot.size and \
                    ImageChops.difference(last[0], shot).getbbox() is None:
                return shot
            last[0] = shot
            return None
        return wait_for(same, seconds, 0.2) or last[0]

    def snapshots_taken(self):
        if not os.path.isdir(self.snapshots):
            return []
        names = sorted(n for n in os.listdir(self.snapshots) if n.endswith(".png"))
        return [n for n in names if png_complete(os.path.join(self.snapshots, n))]

    def close(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()


# --- judging a screenshot ------------------------------------------------------------------------
def dark(pixel, limit=40):
    return max(pixel) <= limit


def background(pixel):
    return max(abs(a - b) for a, b in zip(pixel, BACKGROUND)) <= 24


def cell_grid(shot, terminal):
    """The box of the terminal's cells in the window: inside the border of its own background
    (a window frame of a pixel or two may lie around that)."""
    def start(line):
        i = 0
        while i < len(line) and i < 4 and not background(line[i]):
            i += 1  # the window's frame
        if i == len(line) or not background(line[i]):
            return 0  # no border: the cells reach the window's edge
        while i < len(line) and background(line[i]):
            i += 1
        return i
    middle_row = [shot.getpixel((x, shot.height // 2)) for x in range(shot.width)]
    middle_column = [shot.getpixel((shot.width // 2, y)) for y in range(shot.height)]
    box = (start(middle_row), start(middle_column), shot.width - start(middle_row[::-1]),
           shot.height - start(middle_column[::-1]))
    return box if box[0] < box[2] and box[1] < box[3] else None


def unpainted(shot, grid, exempt=None):
    """The box of the terminal's own background inside its cells (None: there is none). The
    viewer paints every cell, black where the PC's screen is not."""
    mask = Image.eval(ImageChops.difference(shot.crop(grid), Image.new("RGB", (grid[2] - grid[0], grid[3] - grid[1]),
                                                                      BACKGROUND)).convert("L"),
                      lambda v: 255 if v <= 24 else 0)
    if exempt:
        mask.paste(0, (exempt[0] - grid[0], exempt[1] - grid[1], exempt[2] - grid[0], exempt[3] - grid[1]))
    box = mask.getbbox()
    return None if box is None else (box[0] + grid[0], box[1] + grid[1], box[2] + grid[0], box[3] + grid[1])


def picture_box(shot, grid):
    """The box of what is neither black nor the terminal's background inside the grid: the
    picture."""
    inside = shot.crop(grid)
    lit = Image.eval(inside.convert("L"), lambda v: 255 if v > 30 else 0)
    own = Image.eval(ImageChops.difference(inside, Image.new("RGB", inside.size, BACKGROUND)).convert("L"),
                     lambda v: 255 if v > 24 else 0)
    box = ImageChops.multiply(lit, own).getbbox()
    return None if box is None else (box[0] + grid[0], box[1] + grid[1], box[2] + grid[0], box[3] + grid[1])


def expected_area(columns, rows, cell):
    """The largest area of whole cells showing a 4:3 screen (a PC monitor), centred: (left, top,
    columns, rows) in cells."""
    cw, ch = cell
    wide = min(columns, round(rows * ch * 4 / (3 * cw)))
    high = min(rows, round(wide * cw * 3 / (4 * ch)))
    return (columns - wide) // 2, (rows - high) // 2, wide, high


def judge_picture(label, terminal, shot, reference, tolerance):
    """The checks of a picture's screen, as (what, ok, detail)."""
    results = []
    check = lambda what, ok, detail="": results.append((what, bool(ok), detail)) or ok
    grid = cell_grid(shot, terminal)
    cw, ch = terminal.cell
    want_grid = (terminal.columns * cw, terminal.rows * ch)
    if not check(label + ": the cells painted fill the terminal's window",
                 grid is not None and abs((grid[2] - grid[0]) - want_grid[0]) <= cw and
                 abs((grid[3] - grid[1]) - want_grid[1]) <= ch,
                 "painted %s, the cells are %dx%d px" % (grid, want_grid[0], want_grid[1])):
        return results
    box = picture_box(shot, grid)
    # Images are kept off the last row (a terminal may scroll when one reaches it).
    rows = terminal.rows - (0 if terminal.spec["term"] == "symbols" else 1)
    left, top, columns, high = expected_area(terminal.columns, rows, terminal.cell)
    want = (grid[0] + left * cw, grid[1] + top * ch, grid[0] + (left + columns) * cw, grid[1] + (top + high) * ch)
    # Within a cell: whole cells are the terminal's unit, and sixel images come in bands of six pixels.
    near = box is not None and all(abs(a - b) <= max(cw, 6) for a, b in zip(box[:2], want[:2])) and \
        all(abs(a - b) <= max(cw, ch) for a, b in zip(box[2:], want[2:]))
    check(label + ": the picture's place and size", near, "shown at %s, expected %s (cells %s of %dx%d px)" %
          (box, want, (left, top, columns, high), cw, ch))
    if box is None:
        return results
    # The cells painted: the terminal's own background nowhere. A sixel image is a whole number
    # of bands of six pixel rows, so it may end a few rows above its last cell row's bottom, and
    # what a terminal shows there is its own affair (mlterm: its background).
    exempt = None
    if terminal.spec["term"] == "sixel":
        exempt = (box[0], box[3], box[2], grid[1] + -(-(box[3] - grid[1]) // ch) * ch)
    gap = unpainted(shot, grid, exempt)
    check(label + ": black around the picture, not the terminal's background", gap is None,
          "the background shows at %s" % (gap,))
    if exempt and exempt[1] < exempt[3] and unpainted(shot, grid) is not None:
        print("     %s: the terminal's background in the %d pixel rows under the sixel image's last band" %
              (label, exempt[3] - exempt[1]))
    # Black everywhere else in the grid.
    outside = shot.copy()
    outside.paste((0, 0, 0), (box[0] - 1, box[1] - 1, box[2] + 1, box[3] + 1))
    stray = picture_box(outside, grid)
    check(label + ": black all around the picture", stray is None, "something at %s" % (stray,))
    # The tiles' colours at their centres (a patch's median, away from the blended edges).
    worst, where = 0, None
    for ty in range(TILES_Y):
        for tx in range(TILES_X):
            expected = reference.getpixel((tx * 80 + 40, ty * 80 + 40))
            x = box[0] + (tx + 0.5) * (box[2] - box[0]) / TILES_X
            y = box[1] + (ty + 0.5) * (box[3] - box[1]) / TILES_Y
            patch = shot.crop((int(x) - 2, int(y) - 2, int(x) + 3, int(y) + 3)).getdata()
            got = tuple(sorted(p[i] for p in patch)[len(patch) // 2] for i in range(3))
            error = max(abs(a - b) for a, b in zip(got, expected))
            if error > worst:
                worst, where = error, ((tx, ty), got, expected)
    check(label + ": the tiles' colours within %d (off by up to %d)" % (tolerance, worst), worst <= tolerance, where)
    return results


def judge_text(label, terminal, shot, reference):
    """The picker's text screen: the cells with ink or colour on the PC's screen are the cells
    with something other than black in the terminal, from its top left corner; the rest black."""
    results = []
    check = lambda what, ok, detail="": results.append((what, bool(ok), detail)) or ok
    grid = cell_grid(shot, terminal)
    cw, ch = terminal.cell
    want_grid = (terminal.columns * cw, terminal.rows * ch)
    if not check(label + ": the cells painted fill the terminal's window",
                 grid is not None and abs((grid[2] - grid[0]) - want_grid[0]) <= cw and
                 abs((grid[3] - grid[1]) - want_grid[1]) <= ch,
                 "painted %s, the cells are %dx%d px" % (grid, want_grid[0], want_grid[1])):
        return results
    gap = unpainted(shot, grid)
    check(label + ": every cell painted, none in the terminal's background", gap is None,
          "the background shows at %s" % (gap,))
    pc_columns, pc_rows = 80, 25
    pw, ph = reference.width // pc_columns, reference.height // pc_rows
    wrong = []
    for row in range(terminal.rows):
        for column in range(terminal.columns):
            cell = shot.crop((grid[0] + column * cw, grid[1] + row * ch,
                              grid[0] + (column + 1) * cw, grid[1] + (row + 1) * ch))
            shown = not all(dark(p) for p in cell.getdata())
            lit = False
            if column < pc_columns and row < pc_rows:
                pc = reference.crop((column * pw, row * ph, (column + 1) * pw, (row + 1) * ph))
                lit = not all(dark(p) for p in pc.getdata())
            if shown != lit:
                wrong.append((column, row))
    # A text cursor may stand in one cell.
    check(label + ": the text in the PC screen's cells, black around it", len(wrong) <= 1,
          "%d cells differ, first %s" % (len(wrong), wrong[:8]))
    return results


# --- one terminal ----------------------------------------------------------------------------------
def run_terminal(spec, env, folder, work, references):
    name = spec["name"]
    if shutil.which(spec["program"]) is None:
        print("SKIP: %s: %s is not installed" % (name, spec["program"]))
        return
    terminal = Terminal(spec, env, folder, work)
    try:
        started = terminal.start()
        if started is not True:
            print("SKIP: %s: cannot start: %s" % (name, started))
            return
        if not check(name + ": the terminal reports its cells' size in pixels", terminal.cell,
                     terminal.read("size")):
            return
        print("     %s: %d x %d cells of %d x %d pixels" % ((name, terminal.columns, terminal.rows) + terminal.cell))

        def judged(label, seen, wanted, judge):
            """Waits for a snapshot after the `seen` first ones that `wanted` accepts (the viewer
            has drawn that screen), then judges screenshots of the window until they pass or half
            a minute is over (a loaded machine may draw late); returns the snapshot's image, or
            None when the screen failed."""
            def drawn():
                names = terminal.snapshots_taken()[seen:]
                return [n for n in names if wanted(n)]
            names = wait_for(drawn, 60)
            if not check(label + ": the viewer drew it", names, terminal.snapshots_taken()):
                return None
            own = Image.open(os.path.join(terminal.snapshots, names[-1])).convert("RGB")
            deadline = time.time() + 30
            while True:
                results = judge(terminal.settled(), own)
                if all(ok for _, ok, _ in results) or time.time() > deadline:
                    break
            for what, ok, detail in results:
                check(what, ok, detail)
            passed = all(ok for _, ok, _ in results)
            if KEEP and not passed:
                shot = terminal.settled()
                path = os.path.join(KEEP, "%s.png" % label.replace(" ", "_").replace("/", "_"))
                shot.save(path)
                print("     kept " + path)
            return own if passed else None

        def text_screen(name):
            # The picker's, not the blank screen before it.
            try:
                with open(os.path.join(terminal.snapshots, name[:-4] + ".txt"), encoding="utf-8") as f:
                    return "A16.GIF" in f.read()
            except OSError:
                return False

        picker, pic16, pic256 = references
        # Each step: the keys, what the viewer then shows, which snapshot that is, and its headless
        # screen (None: the run's own snapshot, for the picker whose bar has moved).
        steps = [(None, "the picker", text_screen, picker), ("Return", "a16.gif in a 16-colour mode",
                                                            lambda n: n.endswith("-a16.gif.png"), pic16),
                 ("Escape", "the picker again", text_screen, None), ("Down", "the picker's bar moved", text_screen, None),
                 ("Return", "b256.gif in a 256-colour mode", lambda n: n.endswith("-b256.gif.png"), pic256),
                 ("Escape", "the picker at the end", text_screen, None)]
        for key, what, wanted, headless in steps:
            label = "%s: %s" % (name, what)
            seen = len(terminal.snapshots_taken()) if key else 0
            if key:
                terminal.key(key)
            if headless and headless[1] is None:
                judge = lambda shot, own: judge_picture(label, terminal, shot, headless[0], spec["tolerance"])
            else:
                judge = lambda shot, own: judge_text(label, terminal, shot, headless[0] if headless else own)
            own = judged(label, seen, wanted, judge)
            if own is None:
                print("     %s: the steps after this one are left out" % name)
                return
            if headless:
                check(label + ": the terminal run's snapshot is the headless one",
                      own.size == headless[0].size and ImageChops.difference(own, headless[0]).getbbox() is None)
        terminal.key("Escape")
        rc = wait_for(lambda: terminal.read("rc"), 60)
        check(name + ": ESC ends the viewer with exit code 0", rc and rc.strip() == "0", rc)
        after = wait_for(lambda: terminal.read("after"), 60)
        check(name + ": the terminal's settings are given back", after and after == terminal.read("before"),
              (terminal.read("before"), after))
        # The normal screen: the terminal's own background again, no picture and no black.
        shot = terminal.settled()
        covered = sum(1 for p in shot.getdata() if not background(p)) / (shot.width * shot.height)
        check(name + ": the normal screen is back (only the shell's lines on the background)", covered < 0.05,
              "%.0f%% of the window is not the background" % (covered * 100))
    finally:
        terminal.close()


def main():
    # A test runner's SIGTERM still closes the terminals and the X server.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    missing = [tool for tool in ("Xvfb", "xdotool", "import") if shutil.which(tool) is None]
    if missing:
        print("SKIP: missing " + ", ".join(missing))
        return 0
    if not os.access(BINARY, os.X_OK):
        print("SKIP: no tavro binary at " + BINARY)
        return 0
    work = tempfile.mkdtemp(prefix="tavro-real-terminals-")
    xvfb = None
    try:
        folder = os.path.join(work, "pictures")
        os.mkdir(folder)
        make_pictures(folder)
        picker = headless_screens(folder, [], work)[0]
        pic16 = headless_screens(folder, ["a16.gif"], work)[0]
        pic256 = headless_screens(folder, ["b256.gif"], work)[0]
        if not (check("the headless picker is a text screen", picker[1] is not None) and
                check("the pictures are graphics screens", pic16[1] is None and pic256[1] is None)):
            return 1
        xvfb, env = start_xvfb()
        if xvfb is None:
            print("SKIP: Xvfb did not start")
            return 0
        # Within the test's time limit even when every terminal fails slowly.
        budget = time.time() + 200
        for spec in TERMINALS:
            if time.time() > budget:
                check(spec["name"] + ": run", False, "no time left after the terminals before it")
                continue
            run_terminal(spec, env, folder, work, (picker, pic16, pic256))
    finally:
        if xvfb is not None:
            xvfb.kill()
            xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
