#!/usr/bin/env bash
# The window where a user feels it, measured in one run with interleaved rounds under Xvfb:
#  - start to picture drawn: a 640x480 256-colour GIF in tavro's window against feh (Debian's
#    image viewer) on the same file, both timed the same way: from fork to the moment the centre
#    pixel of the first window they map is no longer black (read back from the X server);
#  - tavro's resident memory (VmRSS) with the picture shown, waiting for a key;
#  - CPU use and wakeups (context switches of all threads) a second while waiting for a key, in
#    the window and in the terminal frontend (in tmux), and during a slide show's pause (/k /w:T).
# Prints medians and ratios; no goal is asserted here.
#
# usage: bench/window_vs_feh.sh [BUILD_DIR] [ROUNDS]    (default build/, 7 rounds)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
rounds=${2:-7}
[ -x "$build/tavro" ] || { echo "no tavro in $build" >&2; exit 2; }

want=(feh xvfb xauth tmux libx11-dev gcc python3-pil)
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "installing: ${missing[*]}" >&2
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

work=$(mktemp -d /tmp/tavro-window-bench.XXXXXX)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  tmux -L tavro-bench kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# fork, exec, wait for the first top-level window mapped, then read its centre pixel until it
# is not black; prints "<milliseconds> <pid>" and leaves the program running.
cat > "$work/first_picture.c" <<'EOF'
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>
static int ignore_errors(Display* d, XErrorEvent* e) {
    (void)d;
    (void)e;
    return 0;
}
static double now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}
int main(int argc, char** argv) {
    Display* d = XOpenDisplay(NULL);
    if (!d || argc < 2) return 2;
    Window root = DefaultRootWindow(d);
    XSelectInput(d, root, SubstructureNotifyMask);
    XSync(d, False);
    const double t0 = now_ms();
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    /* The newest top-level window mapped (a program may map one and replace it), its centre
       pixel read until it is not black; errors from a window that went away are ignored. */
    XSetErrorHandler(ignore_errors);
    Window w = 0;
    for (;;) {
        while (!w || XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == MapNotify && e.xmap.event == root) w = e.xmap.window;
        }
        if (now_ms() - t0 > 20000) return 4;
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) continue;
        XImage* img = XGetImage(d, w, a.width / 2, a.height / 2, 1, 1, AllPlanes, ZPixmap);
        if (img) {
            unsigned long p = XGetPixel(img, 0, 0);
            XDestroyImage(img);
            if ((p & 0xFFFFFF) != 0) break;
        }
        usleep(200);  /* leave the X server and the measured program the CPU */
    }
    printf("%.1f %d\n", now_ms() - t0, (int)pid);
    return 0;
}
EOF
gcc -O2 -o "$work/first_picture" "$work/first_picture.c" -lX11

Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"
unset WAYLAND_DISPLAY

/usr/bin/python3 - "$build/tavro" "$work" "$rounds" <<'EOF'
import os, signal, statistics, subprocess, sys, time
from PIL import Image

tavro, work, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
picture = os.path.join(work, "tiles.gif")
image = Image.new("P", (640, 480))
image.putpalette([v for c in range(256) for v in ((c * 7) % 256, (c * 13) % 256, (c * 29) % 256)])
px = image.load()
for y in range(480):
    for x in range(640):
        px[x, y] = ((x // 20) + (y // 20) * 3) % 256 or 1
image.save(picture)

def threads_switches(pid):
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/status" % (pid, task)) as f:
            for line in f:
                if "ctxt_switches" in line:
                    total += int(line.split()[1])
    return total

def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])

def idle_cost(pid, seconds=3.0):
    hz = os.sysconf("SC_CLK_TCK")
    c0, s0, t0 = cpu_ticks(pid), threads_switches(pid), time.monotonic()
    time.sleep(seconds)
    c1, s1, t1 = cpu_ticks(pid), threads_switches(pid), time.monotonic()
    return 100.0 * (c1 - c0) / hz / (t1 - t0), (s1 - s0) / (t1 - t0)

def rss_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0

def first_picture(cmd):
    out = subprocess.run([os.path.join(work, "first_picture")] + cmd, capture_output=True, text=True,
                         timeout=60, cwd=work)
    if out.returncode != 0:
        raise SystemExit("no picture from %s (%d)" % (cmd[0], out.returncode))
    ms, pid = out.stdout.split()
    return float(ms), int(pid)

def end(pid):
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    for _ in range(50):
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return
        try:
            if os.waitpid(pid, os.WNOHANG)[0] == pid:
                return
        except ChildProcessError:
            pass
        time.sleep(0.05)
    os.kill(pid, signal.SIGKILL)

tavro_ms, feh_ms, rss, win_cpu, win_wake = [], [], [], [], []
for r in range(rounds):
    for who in (("tavro", "feh") if r % 2 == 0 else ("feh", "tavro")):
        if who == "tavro":
            ms, pid = first_picture([tavro, "--display=window", "--scale=1", picture])
            tavro_ms.append(ms)
            time.sleep(0.5)
            rss.append(rss_mb(pid))
            if r < 3:
                cpu, wake = idle_cost(pid)
                win_cpu.append(cpu)
                win_wake.append(wake)
        else:
            ms, pid = first_picture(["feh", "--geometry", "640x480", picture])
            feh_ms.append(ms)
        end(pid)

def terminal_idle_cost(args):
    """CPU and wakeups of the terminal frontend in tmux, 1.5 s after it started with `args`."""
    subprocess.run(["tmux", "-L", "tavro-bench", "new-session", "-d", "-x", "160", "-y", "50",
                    "exec " + " ".join([tavro, "--display=terminal"] + args)], check=True, cwd=work,
                   env=dict(os.environ, TERM="xterm-256color"))
    time.sleep(1.5)
    pane_pid = int(subprocess.run(["tmux", "-L", "tavro-bench", "list-panes", "-F", "#{pane_pid}"],
                                  capture_output=True, text=True).stdout.split()[0])
    cost = idle_cost(pane_pid)
    subprocess.run(["tmux", "-L", "tavro-bench", "kill-server"])
    return cost

# The terminal frontend waiting for a key with the picture shown.
term_cpu, term_wake = terminal_idle_cost([picture])

# A slide show's pause: ten seconds a picture, measured in the middle of the first.
show = ["/k", "/w:1000", picture, picture]
pause = subprocess.Popen([tavro, "--display=window"] + show, cwd=work, stdout=subprocess.DEVNULL)
time.sleep(1.5)
win_pause_cpu, win_pause_wake = idle_cost(pause.pid)
end(pause.pid)
term_pause_cpu, term_pause_wake = terminal_idle_cost(show)

med = statistics.median
print("window start to picture drawn, 640x480 GIF (median of %d, interleaved):" % rounds)
print("  tavro %.1f ms   feh %.1f ms   ratio %.2fx   (goal <= 1.5x)" % (med(tavro_ms), med(feh_ms),
                                                                       med(tavro_ms) / med(feh_ms)))
print("window resident memory, picture shown: %.1f MB   (goal <= 40 MB)" % med(rss))
print("waiting for a key, window:   %.2f %% CPU, %.1f wakeups/s   (goal ~0 %%, <= 1/s)" % (med(win_cpu), med(win_wake)))
print("waiting for a key, terminal: %.2f %% CPU, %.1f wakeups/s   (goal ~0 %%, <= 1/s)" % (term_cpu, term_wake))
print("slide-show pause (/w), window:   %.2f %% CPU, %.1f wakeups/s   (goal ~0 %%, <= 1/s)" % (win_pause_cpu, win_pause_wake))
print("slide-show pause (/w), terminal: %.2f %% CPU, %.1f wakeups/s   (goal ~0 %%, <= 1/s)" % (term_pause_cpu, term_pause_wake))
EOF
