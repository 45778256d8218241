#!/usr/bin/python3
"""The terminal frontend in a tmux pane: the picker's columns read as text, arrow keys move the
highlight, RETURN shows a picture in half blocks of its colours, ESC goes back and ESC ends the
program with exit code 0; the terminal is given back as it was (same `stty -g`, the normal
screen with what the program printed), also when the run ends by Ctrl+C or SIGTERM, which end
it within about a second even in a slide show's timed wait.

tmux types the keys (send-keys) and reads the screen (capture-pane, -e for the colours). Needs
tmux and Pillow; prints a SKIP line and passes when one is missing. A stage that needs a part of
the viewer that fails says so and the others still run."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

try:
    from PIL import Image
except ImportError:
    print("SKIP: Pillow is not available")
    sys.exit(0)

SOURCE = os.environ.get("TAVRO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BINARY = os.environ.get("TAVRO_BINARY", os.path.join(SOURCE, "build", "tavro"))
NAMES = ["AQUA.GIF", "BERRY.GIF", "CHERRY.GIF"]

failures = []


def check(what, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + what + ("" if ok else ": " + str(detail)))
    if not ok:
        failures.append(what)


def make_pictures(folder):
    # 320x200: the upper half red, the lower half blue; the other two plain.
    split = Image.new("RGB", (320, 200), (255, 0, 0))
    split.paste((0, 0, 255), (0, 100, 320, 200))
    split.convert("P", palette=Image.ADAPTIVE, colors=4).save(os.path.join(folder, "aqua.gif"))
    Image.new("RGB", (320, 200), (0, 255, 0)).convert("P").save(os.path.join(folder, "berry.gif"))
    Image.new("RGB", (320, 200), (255, 255, 0)).convert("P").save(os.path.join(folder, "cherry.gif"))


SGR = re.compile(r"\x1b\[([0-9;:]*)m")


def screen_cells(capture):
    """Rows of (character, foreground, background, reverse) from a capture -e, whose colours carry
    over from one line to the next."""
    fg, bg, reverse = None, None, False
    rows = []
    for line in capture.splitlines():
        out = []
        rows.append(out)
        pos = 0
        while pos < len(line):
            m = SGR.match(line, pos)
            if m:
                values = [int(v) if v else 0 for v in re.split("[;:]", m.group(1))] if m.group(1) else [0]
                i = 0
                while i < len(values):
                    v = values[i]
                    if v == 0:
                        fg, bg, reverse = None, None, False
                    elif v == 7:
                        reverse = True
                    elif v == 27:
                        reverse = False
                    elif 30 <= v <= 37 or 90 <= v <= 97:
                        fg = ("ansi", v)
                    elif 40 <= v <= 47 or 100 <= v <= 107:
                        bg = ("ansi", v)
                    elif v == 39:
                        fg = None
                    elif v == 49:
                        bg = None
                    elif v in (38, 48) and i + 1 < len(values):
                        if values[i + 1] == 5:
                            colour = ("256", values[i + 2])
                            i += 2
                        else:
                            colour = ("rgb", tuple(values[i + 2:i + 5]))
                            i += 4
                        if v == 38:
                            fg = colour
                        else:
                            bg = colour
                    i += 1
                pos = m.end()
                continue
            if line[pos] == "\x1b":  # some other sequence: skip it
                end = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]").match(line, pos)
                pos = end.end() if end else pos + 1
                continue
            out.append((line[pos], fg, bg, reverse))
            pos += 1
    return rows


def process_running(executable, ancestor):
    """The pid of a process below `ancestor` whose executable is `executable`, or None."""
    want = os.path.realpath(executable)
    pending = [str(ancestor)]
    while pending:
        pid = pending.pop()
        try:
            with open("/proc/%s/task/%s/children" % (pid, pid)) as f:
                children = f.read().split()
        except OSError:
            continue
        for child in children:
            try:
                if os.path.realpath("/proc/%s/exe" % child) == want:
                    return int(child)
            except OSError:
                pass
            pending.append(child)
    return None


def sleeping(pid):
    """True when the process sleeps (state S): the viewer waits, for a key or for its time."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "S"
    except (OSError, IndexError):
        return False


class Pane:
    def __init__(self, folder, tag, colorterm="", args="", term="tmux-256color", before=""):
        self.folder = folder
        self.socket = "tavro-e2e-%d-%s" % (os.getpid(), tag)
        self.before = os.path.join(folder, tag + ".before")
        self.after = os.path.join(folder, tag + ".after")
        self.rc = os.path.join(folder, tag + ".rc")
        env_part = "env -u DISPLAY -u WAYLAND_DISPLAY TERM=%s COLORTERM=%s" % (term, colorterm)
        script = ("stty -g > %s; %s %s %s %s; echo $? > %s.tmp; mv %s.tmp %s; stty -g > %s; exec sleep 600" %
                  (self.before, before, env_part, BINARY, args, self.rc, self.rc, self.rc, self.after))
        self.tmux("new-session", "-d", "-x", "100", "-y", "30", "-c", folder, script)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args],
                              capture_output=True, text=True, timeout=20)

    def keys(self, *names):
        self.tmux("send-keys", "-t", "0", *names)

    def text(self):
        return self.tmux("capture-pane", "-p", "-t", "0").stdout

    def coloured(self):
        return self.tmux("capture-pane", "-p", "-e", "-t", "0").stdout

    def alternate(self):
        return self.tmux("display-message", "-p", "-t", "0", "#{alternate_on}").stdout.strip()

    def wait(self, condition, seconds=30):
        deadline = time.time() + seconds
        while time.time() < deadline:
            value = condition()
            if value:
                return value
            time.sleep(0.1)
        return condition()

    def exit_code(self, seconds=30):
        def done():
            if os.path.exists(self.rc):
                with open(self.rc) as f:
                    return f.read().strip() or None
            return None
        return self.wait(done, seconds)

    def program_pid(self):
        """The pid of the viewer itself among the pane's processes, found by its executable (the
        pane's shell runs `stty` before and after it), or None while it does not run."""
        shell = self.tmux("display-message", "-p", "-t", "0", "#{pane_pid}").stdout.strip()
        return process_running(BINARY, shell) if shell.isdigit() else None

    def terminal_given_back(self, label):
        with open(self.before) as f:
            before = f.read()
        after = self.wait(lambda: os.path.exists(self.after) and open(self.after).read(), 30) or ""
        check(label + ": stty settings as before", before.strip() == after.strip() and before.strip(),
              (before, after))
        check(label + ": the normal screen is back", self.wait(lambda: self.alternate() == "0", 30),
              self.alternate())

    def close(self):
        self.tmux("kill-server")


def picker_rows(pane):
    """The rows of the screen holding the picture names, as {name: row}."""
    rows = {}
    for number, line in enumerate(pane.text().splitlines()):
        for name in NAMES:
            if name in line:
                rows[name] = number
    return rows


def highlighted(pane):
    """The names whose colours differ from the most common ones among the names."""
    rows = screen_cells(pane.coloured())
    looks = {}
    for name in NAMES:
        for row in rows:
            text = "".join(c[0] for c in row)
            at = text.find(name)
            if at >= 0:
                c = row[at]
                looks[name] = (c[1], c[2], c[3])
    if len(looks) != len(NAMES):
        return None
    common = max(set(looks.values()), key=list(looks.values()).count)
    return [n for n in NAMES if looks[n] != common]


def half_blocks(pane):
    """(top colour, bottom colour, row) of every half-block cell on the screen."""
    out = []
    for number, row in enumerate(screen_cells(pane.coloured())):
        for ch, fg, bg, reverse in row:
            if reverse:
                fg, bg = bg, fg
            if ch == "\u2580":
                out.append((fg, bg, number))
            elif ch == "\u2584":
                out.append((bg, fg, number))
    return out


def picker_stage(folder):
    pane = Pane(folder, "picker")
    try:
        rows = pane.wait(lambda: (lambda r: r if len(r) == len(NAMES) else None)(picker_rows(pane)))
        check("the picker's names read as text", rows, pane.text())
        if not rows:
            return
        check("the names stand in order in a column", rows[NAMES[0]] < rows[NAMES[1]] < rows[NAMES[2]], rows)
        first = pane.wait(lambda: highlighted(pane))
        check("one name is highlighted at the start", first and len(first) == 1, first)
        pane.keys("Down")
        moved = pane.wait(lambda: (lambda h: h if h and h != first else None)(highlighted(pane)))
        check("Down moves the highlight to the next name",
              moved and first and len(moved) == 1 and NAMES.index(moved[0]) == NAMES.index(first[0]) + 1,
              (first, moved))
        pane.keys("Up")
        back = pane.wait(lambda: (lambda h: h if h == first else None)(highlighted(pane)))
        check("Up moves it back", back == first, back)
        pane.keys("Escape")
        code = pane.exit_code()
        check("ESC in the picker ends the program with exit code 0", code == "0", code)
        pane.terminal_given_back("after ESC")
        screen = pane.text()
        check("what the program printed is on the normal screen", "TAVRO 2.1" in screen, screen)
        check("the picker is gone with the alternate screen", NAMES[1] not in screen, screen)
    finally:
        pane.close()


def viewing_stage(folder, colorterm):
    label = "viewing (%s)" % ("truecolor" if colorterm else "256 colours")
    red = ("rgb", (255, 0, 0)) if colorterm else ("256", 196)
    blue = ("rgb", (0, 0, 255)) if colorterm else ("256", 21)
    pane = Pane(folder, "view" + ("tc" if colorterm else "256"), colorterm)
    try:
        if not pane.wait(lambda: len(picker_rows(pane)) == len(NAMES)):
            check(label + ": the picker shows", False, pane.text())
            return
        first = pane.wait(lambda: highlighted(pane))
        if first != [NAMES[0]]:
            pane.keys("Home")
        pane.keys("Enter")
        blocks = pane.wait(lambda: (lambda b: b if len(b) > 100 else os.path.exists(pane.rc))(half_blocks(pane)))
        if blocks is True or not blocks:
            code = pane.exit_code(1)
            check(label + ": RETURN on a picture shows it", False,
                  "the program ended with code %s" % code if code else "the screen stayed text")
            pane.keys("Escape")
            pane.keys("Escape")
            pane.exit_code()
            return
        # The viewer may still be drawing: wait for the whole picture, then judge what is shown.
        def red_above_blue():
            blocks = half_blocks(pane)
            red_rows = [row for top, bottom, row in blocks if top == red and bottom == red]
            blue_rows = [row for top, bottom, row in blocks if top == blue and bottom == blue]
            ok = len(red_rows) > 20 and len(blue_rows) > 20 and max(red_rows) <= min(blue_rows)
            return ok, (len(red_rows), len(blue_rows), sorted(set((t, b) for t, b, _ in blocks))[:8])
        pane.wait(lambda: red_above_blue()[0])
        ok, detail = red_above_blue()
        check(label + ": red half blocks above blue ones", ok, detail)
        pane.keys("Escape")
        back = pane.wait(lambda: len(picker_rows(pane)) == len(NAMES))
        check(label + ": ESC goes back to the picker", back, pane.text())
        pane.keys("Escape")
        code = pane.exit_code()
        check(label + ": ESC then ends with exit code 0", code == "0", code)
        pane.terminal_given_back(label)
    finally:
        pane.close()


def signal_stage(folder):
    # Ctrl+C: the program is asked to end (ESC at its waits) and ends by its own path.
    pane = Pane(folder, "ctrlc")
    try:
        pane.wait(lambda: len(picker_rows(pane)) == len(NAMES))
        pane.keys("C-c")
        code = pane.exit_code()
        check("Ctrl+C ends the program through its own exit", code == "0", code)
        pane.terminal_given_back("after Ctrl+C")
    finally:
        pane.close()
    # SIGTERM asks the same way: the picker ends through its own exit.
    pane = Pane(folder, "term")
    try:
        pane.wait(lambda: len(picker_rows(pane)) == len(NAMES))
        pid = pane.program_pid()
        check("the program runs in the pane", pid, pid)
        if pid:
            os.kill(pid, 15)
            code = pane.exit_code()
            check("SIGTERM ends the program through its own exit", code == "0", code)
            pane.terminal_given_back("after SIGTERM")
    finally:
        pane.close()
    # A slide show in a 30-second timed wait: SIGTERM and Ctrl+C end it within about a second.
    for how in ("SIGTERM", "Ctrl+C"):
        pane = Pane(folder, "slides" + how[-1], args="/l /w:3000 aqua.gif berry.gif")
        try:
            pid = pane.wait(pane.program_pid, 30)
            # Into the wait: the first picture is on the screen and the program sleeps.
            waiting = pid and pane.wait(lambda: len(half_blocks(pane)) > 100 and sleeping(pid), 30)
            check("the slide show runs and waits (%s)" % how, waiting and not os.path.exists(pane.rc), pid)
            if not waiting:
                continue
            start = time.time()
            if how == "SIGTERM":
                os.kill(pid, 15)
            else:
                pane.keys("C-c")
            code = pane.exit_code(25)
            took = time.time() - start
            # The wait is 30 seconds; the end is meant within about one. The bound leaves room
            # for a loaded machine and still tells the two apart.
            print("     %s ended the slide show's wait after %.2f s" % (how, took))
            check("%s ends a slide show's timed wait long before its time" % how, code is not None and took < 15.0,
                  (code, round(took, 2)))
            pane.terminal_given_back("after %s in a slide show" % how)
        finally:
            pane.close()


def unanswered_protocol_stage(folder):
    """TERM=xterm-kitty inside tmux: tmux does not show kitty images, and says so by not answering
    the query; the picture comes in half blocks, with a note after the end."""
    pane = Pane(folder, "kitty", args="--display=terminal " + NAMES[0], term="xterm-kitty")
    try:
        blocks = pane.wait(lambda: len(half_blocks(pane)) > 100)
        check("TERM=xterm-kitty in tmux: the picture in half blocks", blocks, pane.text()[:400])
        pane.keys("Escape")
        code = pane.exit_code()
        check("TERM=xterm-kitty in tmux: ends with 0", code == "0", code)
        note = pane.wait(lambda: "did not answer that it shows kitty images" in pane.text())
        check("TERM=xterm-kitty in tmux: a note says why", note, pane.text())
    finally:
        pane.close()


def file_size_limit_stage(folder):
    """W under ulimit -f: the write fails with its reason, the terminal is given back, exit 3."""
    pane = Pane(folder, "ulimit", args="--display=terminal '--keys=w up enter space esc' /v:L " + NAMES[1],
                before="ulimit -f 1;")
    try:
        code = pane.exit_code()
        check("ulimit -f: W ends with exit code 3", code == "3", code)
        pane.terminal_given_back("after a write past ulimit -f")
        screen = pane.text()
        check("ulimit -f: the reason is said", "File too large" in screen, screen)
        check("ulimit -f: nothing is left", not [f for f in os.listdir(folder) if f.startswith(".tavro-") or
                                                   f.upper() == NAMES[1].replace(".GIF", ".PCX")], os.listdir(folder))
    finally:
        pane.close()


def main():
    if shutil.which("tmux") is None:
        print("SKIP: tmux is not installed")
        return 0
    if not os.access(BINARY, os.X_OK):
        print("SKIP: no tavro binary at " + BINARY)
        return 0
    with tempfile.TemporaryDirectory(prefix="tavro-terminal-") as folder:
        make_pictures(folder)
        picker_stage(folder)
        viewing_stage(folder, "")
        viewing_stage(folder, "truecolor")
        signal_stage(folder)
        unanswered_protocol_stage(folder)
        file_size_limit_stage(folder)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
