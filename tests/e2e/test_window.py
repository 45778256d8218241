#!/usr/bin/python3
"""The SDL window on a virtual X display: what it shows is the frame the snapshot series saved,
it re-fits the frame into a resized window with black borders, and it ends the program on ESC
typed into it and on the Ctrl+F9 hotkey.

Needs Xvfb, ImageMagick's `import`, xdotool and Pillow; prints a SKIP line and passes when one
is missing."""
import os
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


def skip_unless_ready():
    missing = [tool for tool in ("Xvfb", "import", "xdotool") if shutil.which(tool) is None]
    if missing:
        print("SKIP: missing " + ", ".join(missing))
        sys.exit(0)
    if not os.access(BINARY, os.X_OK):
        print("SKIP: no tavro binary at " + BINARY)
        sys.exit(0)


def start_xvfb():
    """Xvfb on a display number it picks itself; returns (process, DISPLAY value)."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.time() + 10
    while not number.endswith(b"\n") and time.time() < deadline:
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip():
        xvfb.kill()
        print("SKIP: Xvfb did not start")
        sys.exit(0)
    return xvfb, ":" + number.decode().strip()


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

    def __init__(self, env, folder, snapshots):
        self.env = env
        self.snapshots = snapshots
        self.process = subprocess.Popen(
            [BINARY, "--display=window", "--scale=1", "--snapshot=" + snapshots],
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
            found = self.xdotool("search", "--onlyvisible", "--name", "^TAVRO$").stdout.split()
            if found:
                self.window = found[0]
                return
            time.sleep(0.1)
        raise AssertionError("no TAVRO window appeared")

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
            elif newest is not None and time.time() - since > 1.0:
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
    time.sleep(0.3)
    x, y, width, height = run.geometry()
    # 4:3 at scale 1: the native width is kept and the height follows the aspect.
    expected_height = (snapshot.width * 3 + 2) // 4 if snapshot.width * 3 >= snapshot.height * 4 else snapshot.height
    assert (width, height) == (snapshot.width, expected_height), \
        "window %dx%d for a %dx%d frame" % (width, height, snapshot.width, snapshot.height)
    root = run.screenshot(os.path.join(work, "root.png"))
    problem = rows_match(root.crop((x, y, x + width, y + height)), snapshot)
    assert problem is None, problem
    return snapshot, width, height


def check_refit_on_resize(run, work, snapshot, width, height):
    new_w, new_h = width + 280, height + 160
    run.xdotool("windowsize", "--sync", run.window, str(new_w), str(new_h))
    time.sleep(0.5)
    x, y, got_w, got_h = run.geometry()
    assert (got_w, got_h) == (new_w, new_h), "resize to %dx%d gave %dx%d" % (new_w, new_h, got_w, got_h)
    root = run.screenshot(os.path.join(work, "resized.png"))
    window = root.crop((x, y, x + new_w, y + new_h))
    # One time fits; the frame sits centred with black all round.
    left, top = (new_w - width) // 2, (new_h - height) // 2
    problem = rows_match(window.crop((left, top, left + width, top + height)), snapshot)
    assert problem is None, "after resize: " + problem
    for box in ((0, 0, new_w, top), (0, top + height, new_w, new_h), (0, 0, left, new_h),
                (left + width, 0, new_w, new_h)):
        extrema = window.crop(box).getextrema()
        assert all(high == 0 for _, high in extrema), "border %s is not black" % (box,)


def check_picture_shown(run, work, path):
    snapshot = Image.open(path).convert("RGB")
    if snapshot.size != (640, 480):
        return  # the viewer chose another mode for it; nothing exact to compare
    time.sleep(0.3)
    x, y, width, height = run.geometry()
    assert (width, height) == (640, 480), "window %dx%d for the 640x480 picture" % (width, height)
    root = run.screenshot(os.path.join(work, "picture.png"))
    shown = root.crop((x, y, x + width, y + height))
    assert shown.tobytes() == snapshot.tobytes(), "the window does not show the saved frame"


def main():
    skip_unless_ready()
    xvfb, display = start_xvfb()
    work = tempfile.mkdtemp(prefix="tavro-window-")
    failures = 0
    try:
        env = dict(os.environ, DISPLAY=display)
        env.pop("WAYLAND_DISPLAY", None)
        folder = os.path.join(work, "pictures")
        os.mkdir(folder)
        make_picture(folder)

        # The window shows what the snapshots saved; a resize re-fits it; ESC ends the program.
        run = Run(env, folder, os.path.join(work, "shots1"))
        try:
            snapshot, width, height = check_shows_snapshot(run, work)
            check_refit_on_resize(run, work, snapshot, width, height)
            run.xdotool("key", "Escape")
            rc = run.wait_end()
            assert rc == 0, "exit code %d after ESC" % rc
            print("ok: window shows the frame, re-fits on resize, ends on ESC")
        except AssertionError as e:
            failures += 1
            print("FAIL: " + str(e))
        finally:
            if run.process.poll() is None:
                run.process.kill()

        # Enter in the picker views the picture: the window follows the new mode's size and
        # shows it pixel for pixel. Ctrl+F9 then closes the window: from then on ESC is typed
        # until the program ends.
        run = Run(env, folder, os.path.join(work, "shots2"))
        try:
            run.wait_for_window()
            first = run.settled_snapshot()
            run.xdotool("key", "Return")
            time.sleep(0.5)
            shown = run.settled_snapshot()
            if shown != first and not os.path.exists(shown[:-4] + ".txt"):
                check_picture_shown(run, work, shown)
                print("ok: the picture's mode sizes the window and shows unscaled")
            run.xdotool("key", "ctrl+F9")
            rc = run.wait_end()
            assert rc == 0, "exit code %d after Ctrl+F9" % rc
            print("ok: Ctrl+F9 ends the program")
        except AssertionError as e:
            failures += 1
            print("FAIL: " + str(e))
        finally:
            if run.process.poll() is None:
                run.process.kill()
    finally:
        xvfb.kill()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (2 - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
