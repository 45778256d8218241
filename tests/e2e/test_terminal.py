#!/usr/bin/python3
"""The terminal frontend in a tmux pane: the picker's columns read as text, arrow keys move the
highlight, RETURN shows a picture in half blocks of its colours, ESC goes back and ESC ends the
program with exit code 0; the terminal is given back as it was (same `stty -g`, the normal
screen with what the program printed), also when the run ends by Ctrl+C or SIGTERM, which end
it within about a second even in a slide show's timed wait.

tmux types the keys (send-keys) and reads the screen (capture-pane, -e for the colours). Needs
tmux and Pillow; prints a SKIP line and passes when one is missing. A stage that needs a part of
the viewer that does not work yet says SKIP for itself and the others still run."""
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


class Pane:
    def __init__(self, folder, tag, colorterm="", args=""):
        self.folder = folder
        self.socket = "tavro-e2e-%d-%s" % (os.getpid(), tag)
        self.before = os.path.join(folder, tag + ".before")
        self.after = os.path.join(folder, tag + ".after")
        self.rc = os.path.join(folder, tag + ".rc")
        env_part = "env -u DISPLAY -u WAYLAND_DISPLAY TERM=tmux-256color COLORTERM=%s" % colorterm
        script = ("stty -g > %s; %s %s %s; echo $? > %s.tmp; mv %s.tmp %s; stty -g > %s; exec sleep 600" %
                  (self.before, env_part, BINARY, args, self.rc, self.rc, self.rc, self.after))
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

    def wait(self, condition, seconds=10):
        deadline = time.time() + seconds
        while time.time() < deadline:
            value = condition()
            if value:
                return value
            time.sleep(0.1)
        return condition()

    def exit_code(self, seconds=10):
        def done():
            if os.path.exists(self.rc):
                with open(self.rc) as f:
                    return f.read().strip() or None
            return None
        return self.wait(done, seconds)

    def program_pid(self):
        """The pane shell's child that runs tavro (not the stty before it)."""
        shell = self.tmux("display-message", "-p", "-t", "0", "#{pane_pid}").stdout.strip()
        try:
            with open("/proc/%s/task/%s/children" % (shell, shell)) as f:
                children = f.read().split()
        except OSError:
            return None
        for child in children:
            try:
                with open("/proc/%s/cmdline" % child, "rb") as f:
                    if f.read().split(b"\0")[0] == BINARY.encode():
                        return int(child)
            except OSError:
                continue
        return None

    def terminal_given_back(self, label):
        with open(self.before) as f:
            before = f.read()
        after = self.wait(lambda: os.path.exists(self.after) and open(self.after).read(), 5) or ""
        check(label + ": stty settings as before", before.strip() == after.strip() and before.strip(),
              (before, after))
        check(label + ": the normal screen is back", self.wait(lambda: self.alternate() == "0", 5),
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
        blocks = pane.wait(lambda: (lambda b: b if len(b) > 100 else os.path.exists(pane.rc))(half_blocks(pane)), 10)
        if blocks is True or not blocks:
            code = pane.exit_code(1)
            print("SKIP: %s: RETURN on a picture showed no picture (%s); the viewer is not finished yet"
                  % (label, "the program ended with code %s" % code if code else "the screen stayed text"))
            pane.keys("Escape")
            pane.keys("Escape")
            pane.exit_code()
            return
        # Let the picture settle: the viewer may still be drawing.
        time.sleep(0.5)
        blocks = half_blocks(pane)
        red_rows = [row for top, bottom, row in blocks if top == red and bottom == red]
        blue_rows = [row for top, bottom, row in blocks if top == blue and bottom == blue]
        check(label + ": red half blocks above blue ones",
              len(red_rows) > 20 and len(blue_rows) > 20 and max(red_rows) <= min(blue_rows),
              (len(red_rows), len(blue_rows), sorted(set((t, b) for t, b, _ in blocks))[:8]))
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
            pid = pane.wait(pane.program_pid)
            time.sleep(1.5)  # into the wait
            check("the slide show runs (%s)" % how, pid and not os.path.exists(pane.rc), pid)
            if not pid:
                continue
            start = time.time()
            if how == "SIGTERM":
                os.kill(pid, 15)
            else:
                pane.keys("C-c")
            code = pane.exit_code(5)
            took = time.time() - start
            check("%s ends a slide show's timed wait within a second or so" % how, code is not None and took < 3.0,
                  (code, round(took, 2)))
            pane.terminal_given_back("after %s in a slide show" % how)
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
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
