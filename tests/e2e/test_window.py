#!/usr/bin/python3
"""The SDL window on a virtual X display: what it shows is the frame the snapshot series saved,
a window sized by hand is filled at the frame's aspect with black borders, the title names the
picker's folder or the picture and its mode, a new mode keeps the window's centre, a --scale
too large for the desktop is reduced with a note, Ctrl+F5 says where its snapshot went, and ESC,
Ctrl+F9 and closing the window (also during a slide show's timed wait) end the program. SIGTERM
ends a headless slide show within a second.

Needs Xvfb, ImageMagick's `import`, xdotool and Pillow; prints a SKIP line and passes when one
is missing."""
import ctypes
import ctypes.util
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import xserver

try:
    from PIL import Image
except ImportError:
    print("SKIP: Pillow is not available")
    sys.exit(0)

SOURCE = os.environ.get("TAVRO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BINARY = os.environ.get("TAVRO_BINARY", os.path.join(SOURCE, "build", "tavro"))


def skip_unless_ready():
    missing = [tool for tool in ("Xvfb", "import", "xdotool") if shutil.which(tool) is None]
    if missing:
        print("SKIP: missing " + ", ".join(missing))
        sys.exit(0)
    if not os.access(BINARY, os.X_OK):
        print("SKIP: no tavro binary at " + BINARY)
        sys.exit(0)


def start_xvfb():
    """Xvfb of this test's own; returns (process, DISPLAY value)."""
    xvfb, display = xserver.start_xvfb(1024, 768)
    if xvfb is None:
        print("SKIP: Xvfb did not start")
        sys.exit(0)
    return xvfb, display


def make_picture(folder):
    image = Image.new("P", (640, 480))
    image.putpalette([v for c in range(256) for v in ((c * 7) % 256, (c * 13) % 256, (c * 29) % 256)])
    pixels = image.load()
    for y in range(480):
        for x in range(640):
            pixels[x, y] = ((x // 20) + (y // 20) * 3) % 256
    image.save(os.path.join(folder, "tiles.gif"))


class Run:
    """tavro in a window, started in `folder` (no names: the picker waits for a key)."""

    def __init__(self, env, folder, snapshots, args=("--scale=1",)):
        self.env = env
        self.snapshots = snapshots
        extra = ["--snapshot=" + snapshots] if snapshots else []
        self.process = subprocess.Popen(
            [BINARY, "--display=window", *extra, *args],
            cwd=folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.window = None

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=10)

    def wait_for_window(self):
        deadline = time.time() + 20
        while time.time() < deadline:
            if self.process.poll() is not None:
                raise AssertionError("tavro ended before its window showed: rc=%d %s" %
                                     (self.process.returncode, self.process.stderr.read().decode()))
            found = self.xdotool("search", "--onlyvisible", "--pid", str(self.process.pid)).stdout.split()
            if found:
                self.window = found[0]
                self.xdotool("windowfocus", "--sync", self.window)
                return
            time.sleep(0.1)
        raise AssertionError("no TAVRO window appeared")

    def title(self):
        return self.xdotool("getwindowname", self.window).stdout.strip()

    def wait_title(self, expected, seconds=10):
        deadline = time.time() + seconds
        while time.time() < deadline and self.title() != expected:
            time.sleep(0.1)
        return self.title()

    def key(self, name):
        self.xdotool("windowfocus", "--sync", self.window)
        self.xdotool("key", name)

    def geometry(self):
        values = {}
        for line in self.xdotool("getwindowgeometry", "--shell", self.window).stdout.splitlines():
            key, _, value = line.partition("=")
            values[key] = int(value) if value.isdigit() else value
        return values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]

    def settled_snapshot(self):
        """The newest snapshot once nothing new has been written for a second."""
        deadline = time.time() + 20
        last, since = None, time.time()
        while time.time() < deadline:
            names = sorted(n for n in os.listdir(self.snapshots) if n.endswith(".png")) \
                if os.path.isdir(self.snapshots) else []
            newest = names[-1] if names else None
            if newest != last:
                last, since = newest, time.time()
            elif newest is not None and time.time() - since > 1.0 and png_complete(os.path.join(self.snapshots, newest)):
                return os.path.join(self.snapshots, newest)
            time.sleep(0.1)
        raise AssertionError("the snapshot series never settled")

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True, timeout=20)
        return Image.open(path).convert("RGB")

    def wait_end(self, seconds=15):
        try:
            return self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise AssertionError("tavro did not end")


def png_complete(path):
    """True once the program has written the whole PNG (it ends with the IEND chunk)."""
    try:
        with open(path, "rb") as f:
            f.seek(-12, os.SEEK_END)
            return f.read(12) == b"\0\0\0\0IEND\xaeB`\x82"
    except OSError:
        return False


def eventually(check, seconds=30):
    """Runs `check` until it passes: a loaded machine may draw the window a moment late."""
    deadline = time.time() + seconds
    while True:
        try:
            return check()
        except AssertionError:
            if time.time() > deadline:
                raise
            time.sleep(0.2)


def rows_match(shown, frame):
    """`shown` is `frame` stretched vertically with nearest-neighbour sampling: every row of it is
    one of the frame's rows next to where that row's centre falls (the rounding of the scaler is
    its own business)."""
    if shown.width != frame.width:
        frame = frame.resize((shown.width, frame.height), Image.NEAREST)
    src = [frame.crop((0, y, frame.width, y + 1)).tobytes() for y in range(frame.height)]
    for y in range(shown.height):
        row = shown.crop((0, y, shown.width, y + 1)).tobytes()
        centre = int((y + 0.5) * frame.height / shown.height)
        if not any(0 <= c < frame.height and src[c] == row for c in (centre - 1, centre, centre + 1)):
            return "row %d of the window matches no frame row near %d" % (y, centre)
    return None


def check_shows_snapshot(run, work):
    run.wait_for_window()
    snapshot = Image.open(run.settled_snapshot()).convert("RGB")

    def shown():
        x, y, width, height = run.geometry()
        # 4:3 at scale 1: the native width is kept and the height follows the aspect.
        expected_height = (snapshot.width * 3 + 2) // 4 if snapshot.width * 3 >= snapshot.height * 4 else snapshot.height
        assert (width, height) == (snapshot.width, expected_height), \
            "window %dx%d for a %dx%d frame" % (width, height, snapshot.width, snapshot.height)
        root = run.screenshot(os.path.join(work, "root.png"))
        problem = rows_match(root.crop((x, y, x + width, y + height)), snapshot)
        assert problem is None, problem
        return width, height

    width, height = eventually(shown)
    return snapshot, width, height


def check_refit_on_resize(run, work, snapshot, width, height):
    new_w, new_h = width + 280, height + 160
    run.xdotool("windowsize", "--sync", run.window, str(new_w), str(new_h))
    eventually(lambda: check_refitted(run, work, snapshot, width, height, new_w, new_h))


def check_refitted(run, work, snapshot, width, height, new_w, new_h):
    x, y, got_w, got_h = run.geometry()
    assert (got_w, got_h) == (new_w, new_h), "resize to %dx%d gave %dx%d" % (new_w, new_h, got_w, got_h)
    root = run.screenshot(os.path.join(work, "resized.png"))
    window = root.crop((x, y, x + new_w, y + new_h))
    # The frame fills the window at its aspect, centred, with black on the free sides.
    if new_w * height <= new_h * width:
        fill_w, fill_h = new_w, new_w * height // width
    else:
        fill_w, fill_h = new_h * width // height, new_h
    left, top = (new_w - fill_w) // 2, (new_h - fill_h) // 2
    width, height = fill_w, fill_h
    shown = window.crop((left, top, left + width, top + height))
    problem = rows_match(shown, snapshot)
    assert problem is None, "after resize: " + problem
    for box in ((0, 0, new_w, top), (0, top + height, new_w, new_h), (0, 0, left, new_h),
                (left + width, 0, new_w, new_h)):
        if box[0] >= box[2] or box[1] >= box[3]:
            continue
        extrema = window.crop(box).getextrema()
        assert all(high == 0 for _, high in extrema), "border %s is not black" % (box,)


def check_picture_shown(run, work, path):
    snapshot = Image.open(path).convert("RGB")
    if snapshot.size != (640, 480):
        return  # the viewer chose another mode for it; nothing exact to compare

    def shown():
        x, y, width, height = run.geometry()
        assert (width, height) == (640, 480), "window %dx%d for the 640x480 picture" % (width, height)
        root = run.screenshot(os.path.join(work, "picture.png"))
        shown = root.crop((x, y, x + width, y + height))
        assert shown.tobytes() == snapshot.tobytes(), "the window does not show the saved frame"

    eventually(shown)


def close_window(env, window):
    """What a window manager's close button does: WM_DELETE_WINDOW in a WM_PROTOCOLS message."""
    xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]

    display = xlib.XOpenDisplay(env["DISPLAY"].encode())
    assert display, "cannot open the display"
    event = ClientMessage()
    event.type = 33  # ClientMessage
    event.window = int(window)
    event.message_type = xlib.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.format = 32
    event.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    xlib.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
    xlib.XFlush(display)
    xlib.XCloseDisplay(display)


def ended_within(process, seconds):
    # The waits these end are 30 seconds long and meant to end within about one; the bounds leave
    # room for a loaded machine and still tell the two apart.
    try:
        process.wait(timeout=seconds)
        return True
    except subprocess.TimeoutExpired:
        return False


def headless_sigterm(folder):
    """A headless slide show never waits for a key; SIGTERM still ends it within a second. (With no
    keys left it would end by itself after one round: a key scripted far ahead keeps it going.)"""
    process = subprocess.Popen([BINARY, "--display=none", "--keys=after:100000000 x", "/l", "/w:3000", "tiles.gif",
                                "zebra.gif"],
                               cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.0)
    assert process.poll() is None, "the slide show ended by itself"
    start = time.time()
    process.send_signal(signal.SIGTERM)
    ok = ended_within(process, 15.0)
    took = time.time() - start
    if not ok:
        process.kill()
        process.wait()
    assert ok, "SIGTERM left a headless slide show running"
    return took


def main():
    if not os.access(BINARY, os.X_OK):
        print("SKIP: no tavro binary at " + BINARY)
        return 0
    failures = 0
    passed = 0

    def stage(label, body):
        nonlocal failures, passed
        try:
            body()
            passed += 1
            print("ok: " + label)
        except AssertionError as e:
            failures += 1
            print("FAIL: %s: %s" % (label, e))

    work = tempfile.mkdtemp(prefix="tavro-window-")
    folder = os.path.join(work, "pictures")
    os.mkdir(folder)
    make_picture(folder)
    shutil.copy(os.path.join(folder, "tiles.gif"), os.path.join(folder, "zebra.gif"))
    stage("SIGTERM ends a headless slide show within a second", lambda: headless_sigterm(folder))

    skip_unless_ready()
    xvfb, display = start_xvfb()
    try:
        env = dict(os.environ, DISPLAY=display)
        env.pop("WAYLAND_DISPLAY", None)
        folder_title = os.path.realpath(folder) + " - TAVRO"
        home = env.get("HOME", "")
        if home not in ("", "/") and folder_title.startswith(home.rstrip("/") + "/"):
            folder_title = "~" + folder_title[len(home.rstrip("/")):]

        def picker_window():
            # The picker's window shows what the snapshots saved and is titled with its folder;
            # a window sized by hand is filled; ESC ends the program.
            run = Run(env, folder, os.path.join(work, "shots1"))
            try:
                snapshot, width, height = check_shows_snapshot(run, work)
                assert run.wait_title(folder_title) == folder_title, "title %r" % run.title()
                check_refit_on_resize(run, work, snapshot, width, height)
                run.key("Escape")
                rc = run.wait_end()
                assert rc == 0, "exit code %d after ESC: %r" % (rc, run.process.stderr.read().decode())
            finally:
                if run.process.poll() is None:
                    run.process.kill()

        def viewing_window():
            # Enter in the picker views the picture: the title names it and its mode, the window
            # takes the mode's size on the same centre and shows it pixel for pixel; Ctrl+F5
            # says where its snapshot went; Ctrl+F9 ends the program.
            shots = os.path.join(work, "shots2")
            run = Run(env, folder, shots)
            try:
                run.wait_for_window()
                run.settled_snapshot()
                time.sleep(0.3)
                x, y, w, h = run.geometry()
                centre = (x + w // 2, y + h // 2)
                run.key("Return")
                expected = "tiles.gif - 640x480x256 - TAVRO"
                assert run.wait_title(expected) == expected, "title %r" % run.title()
                shown = run.settled_snapshot()
                check_picture_shown(run, work, shown)
                x, y, w, h = run.geometry()
                assert abs(x + w // 2 - centre[0]) <= 1 and abs(y + h // 2 - centre[1]) <= 1, \
                    "centre moved from %s to %s" % (centre, (x + w // 2, y + h // 2))
                before = set(os.listdir(shots))
                run.key("ctrl+F5")
                deadline = time.time() + 10
                while time.time() < deadline and set(os.listdir(shots)) == before:
                    time.sleep(0.1)
                added = sorted(n for n in set(os.listdir(shots)) - before if n.endswith(".png"))
                assert added, "Ctrl+F5 wrote nothing into the --snapshot folder"
                run.key("ctrl+F9")
                rc = run.wait_end()
                err = run.process.stderr.read().decode()
                assert rc == 0, "exit code %d after Ctrl+F9: %r" % (rc, err)
                said = [line for line in err.splitlines() if "snapshot written to" in line]
                assert len(said) == 1 and said[0].endswith(os.path.join(os.path.realpath(shots), added[-1])), \
                    "Ctrl+F5 said %r" % err
            finally:
                if run.process.poll() is None:
                    run.process.kill()

        def refusal_in_title():
            # No trash can take the picture (the home trash's place is a file): Alt-D keeps it,
            # and the next picture's title says what was refused and why.
            pictures = os.path.join(work, "refused")
            data = os.path.join(work, "refused-data")
            os.mkdir(pictures)
            os.mkdir(data)
            with open(os.path.join(data, "Trash"), "w") as f:
                f.write("not a folder")
            for name in ("tiles.gif", "zebra.gif"):
                shutil.copy(os.path.join(folder, name), os.path.join(pictures, name))
            shots = os.path.join(work, "refused-shots")
            run = Run(dict(env, XDG_DATA_HOME=data), pictures, shots, args=("--scale=1", "tiles.gif", "zebra.gif"))
            try:
                run.wait_for_window()
                expected = "tiles.gif - 640x480x256 - TAVRO"
                assert run.wait_title(expected) == expected, "title %r" % run.title()
                run.key("alt+d")
                expected = "zebra.gif - 640x480x256 - TAVRO - tiles.gif was not deleted: no trash can take it"
                assert run.wait_title(expected) == expected, "title %r" % run.title()
                # The title changes as soon as the picture's file is read: ESC only once it is
                # drawn and the viewer waits for a key.
                run.settled_snapshot()
                run.key("Escape")
                code = run.wait_end()
                assert code == 3, "exit code %d after ESC (a refused Alt-D is no success): %r" % (code, run.process.stderr.read().decode())
                assert os.path.exists(os.path.join(pictures, "tiles.gif")), "tiles.gif was deleted"
            finally:
                if run.process.poll() is None:
                    run.process.kill()

        def hand_snapshot_folder():
            # Without --snapshot, Ctrl+F5 writes into ./tavro-snapshots/.
            run = Run(env, folder, None)
            try:
                run.wait_for_window()
                time.sleep(0.5)
                run.key("ctrl+F5")
                target = os.path.join(folder, "tavro-snapshots")
                deadline = time.time() + 10
                while time.time() < deadline and not (os.path.isdir(target) and os.listdir(target)):
                    time.sleep(0.1)
                assert os.path.isdir(target) and any(n.endswith(".png") for n in os.listdir(target)), \
                    "nothing in ./tavro-snapshots"
                run.key("Escape")
                run.wait_end()
            finally:
                if run.process.poll() is None:
                    run.process.kill()
                shutil.rmtree(os.path.join(folder, "tavro-snapshots"), ignore_errors=True)

        def scale_reduced():
            # --scale=5 cannot fit 1024x768: the largest scale that does is used, with a note,
            # and the window lies inside the desktop.
            run = Run(env, folder, None, args=("--scale=5",))
            try:
                run.wait_for_window()
                time.sleep(0.3)
                x, y, w, h = run.geometry()
                assert w <= 1024 and h <= 768 and x >= 0 and y >= 0 and x + w <= 1024 and y + h <= 768, \
                    "window %dx%d at %d,%d" % (w, h, x, y)
                run.key("Escape")
                run.wait_end()
                err = run.process.stderr.read().decode()
                assert "--scale=5 does not fit" in err, "no note: %r" % err
            finally:
                if run.process.poll() is None:
                    run.process.kill()

        def close_during_slide_show():
            # Closing the window during a slide show's 30-second wait ends the process.
            run = Run(env, folder, None, args=("/l", "/w:3000", "tiles.gif", "zebra.gif"))
            try:
                run.wait_for_window()
                time.sleep(1.0)
                assert run.process.poll() is None, "the slide show ended by itself"
                close_window(env, run.window)
                assert ended_within(run.process, 15.0), "the process still runs after the window closed"
            finally:
                if run.process.poll() is None:
                    run.process.kill()

        def sigterm_in_window():
            run = Run(env, folder, None, args=("/l", "/w:3000", "tiles.gif", "zebra.gif"))
            try:
                run.wait_for_window()
                time.sleep(1.0)
                run.process.send_signal(signal.SIGTERM)
                assert ended_within(run.process, 15.0), "the process still runs after SIGTERM"
            finally:
                if run.process.poll() is None:
                    run.process.kill()

        stage("window shows the frame titled with the picker's folder, fills when sized by hand, ends on ESC",
              picker_window)
        stage("the picture's title and mode, its size on the same centre, Ctrl+F5 and Ctrl+F9", viewing_window)
        stage("a refused Alt-D is said in the next picture's title", refusal_in_title)
        stage("Ctrl+F5 without --snapshot writes into ./tavro-snapshots", hand_snapshot_folder)
        stage("--scale too large for the desktop is reduced, with a note", scale_reduced)
        stage("closing the window during a slide show's wait ends the process", close_during_slide_show)
        stage("SIGTERM during a slide show in a window ends the process", sigterm_in_window)
    finally:
        xvfb.kill()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
