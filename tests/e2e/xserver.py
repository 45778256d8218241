"""A virtual X server of a test's own (Xvfb) on a display number nobody else uses."""
import os
import random
import subprocess
import time


def _owner(number):
    """The process id written in the display's lock file, or None."""
    try:
        with open("/tmp/.X%d-lock" % number) as f:
            return int(f.read().strip())
    except (OSError, ValueError):
        return None


def start_xvfb(width, height, extra=()):
    """Starts Xvfb and returns (process, DISPLAY value) once it answers, or (None, None).

    The number is drawn at random from a high range: the low numbers that -displayfd tries first
    are where other test runs on the same machine start theirs. Two tests that draw the same number
    at the same moment both find it free; the second server then fails, but the first one answers
    on that display. So a display counts as ours only when its lock file names our process, and a
    test never talks to (or outlives) another test's server."""
    rng = random.SystemRandom()
    for _ in range(20):
        number = rng.randint(200, 899)
        if os.path.exists("/tmp/.X%d-lock" % number) or os.path.exists("/tmp/.X11-unix/X%d" % number):
            continue
        xvfb = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", "%dx%dx24" % (width, height),
                                 "-nolisten", "tcp",
                                 "-noreset",  # no server reset (and refused connections) as each client leaves
                                 *extra],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        env = dict(os.environ, DISPLAY=":%d" % number)
        deadline = time.time() + 20
        while time.time() < deadline and xvfb.poll() is None:
            if _owner(number) == xvfb.pid and subprocess.run(
                    ["xdotool", "getdisplaygeometry"], env=env, capture_output=True).returncode == 0:
                return xvfb, ":%d" % number
            time.sleep(0.1)
        xvfb.kill()
        xvfb.wait()
    return None, None
