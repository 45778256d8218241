#!/usr/bin/python3
"""Every file the viewer writes, as an ordinary user beside a second user who can write into the
same folders: links planted and swapped in a loop at the names snapshots, their text screens and
exports would take; a group folder where a neighbour opens every new file; a neighbour's
.Trash/UID on a shared disk. Then a slowed write interrupted by TERM, file size limits, and
--jobs ended by TERM, HUP and INT. Runs as root and drops to two users; skips without root."""
import glob
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from PIL import Image

SOURCE = os.environ.get("TAVRO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BINARY = os.environ.get("TAVRO_BINARY", os.path.join(SOURCE, "build", "tavro"))

USER, NEIGHBOUR, TEAM = 4241, 4242, 4240
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def as_user(uid, groups=()):
    """The setpriv words that run a command as `uid` (its own group, and `groups`)."""
    return ["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid,
            "--groups=" + ",".join(str(g) for g in groups) if groups else "--clear-groups", "--"]


def make_gif(path, index, size=(64, 40)):
    im = Image.new("P", size, index)
    im.putpalette([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255] + [0] * 756)
    im.save(path)


def content(path):
    with open(path, "rb") as f:
        return f.read()


def whole_picture(path):
    try:
        with Image.open(path) as im:
            im.load()
        return True
    except Exception:
        return False


def owned(path, uid):
    os.chown(path, uid, uid)
    return path


def hostile_loop(folder, names, target, stop):
    """A neighbour's process: links at every name in `names` pointing at `target`, removed and made
    again (renamed over each other) until `stop` exists."""
    script = """
import os, sys
folder, target, stop = sys.argv[1], sys.argv[2], sys.argv[3]
names = sys.argv[4:]
n = 0
while not os.path.exists(stop):
    for name in names:
        path = os.path.join(folder, name)
        spare = os.path.join(folder, ".spare-%d" % n)
        try:
            os.symlink(target, spare)
            os.rename(spare, path)
        except OSError:
            try:
                os.unlink(spare)
            except OSError:
                pass
    n += 1
"""
    return subprocess.Popen(as_user(NEIGHBOUR) + [sys.executable, "-c", script, folder, target, stop] + names)


def user_env(home):
    env = dict(os.environ, HOME=home)
    env.pop("XDG_DATA_HOME", None)
    return env


def run_as_user(words, keys, cwd, home, groups=(), umask=0o022, timeout=120, extra=None):
    env = user_env(home)
    env.update(extra or {})
    env = {k: v for k, v in env.items() if v != ""}
    command = as_user(USER, groups) + [BINARY, "--display=none"] + (["--keys=" + keys] if keys else []) + words
    return subprocess.run(command, cwd=cwd, env=env, capture_output=True, timeout=timeout,
                          preexec_fn=lambda: os.umask(umask))


def planted_links(work):
    """Snapshots and exports into a folder where the neighbour swaps links to the user's notes."""
    home = os.path.join(work, "home")
    pictures = os.path.join(work, "pictures")
    os.makedirs(home)
    os.makedirs(pictures)
    notes = os.path.join(home, "notes")
    with open(notes, "w") as f:
        f.write("private")
    os.chmod(notes, 0o600)
    for i, name in enumerate(["x.gif", "y.gif", "z.gif"]):
        make_gif(os.path.join(pictures, name), i + 1)
    for path in [home, pictures, notes] + glob.glob(os.path.join(pictures, "*")):
        owned(path, USER)
    shared = os.path.join(work, "shared")
    os.makedirs(shared)
    os.chmod(shared, 0o1777)  # as /tmp
    stop = os.path.join(work, "stop")

    # The number a scan of the folder finds highest, and the names after it.
    os.symlink(notes, os.path.join(shared, "1000000000.txt"))
    names = []
    for n in range(1000000001, 1000000013):
        names += ["%d.png" % n, "%d.txt" % n] + ["%d-%s.png" % (n, p) for p in ("x.gif", "y.gif", "z.gif")]
    names += ["x.gif.png", "y.gif.png", "z.gif.png"] + ["%s.%d.png" % (p, k) for p in ("x.gif", "y.gif") for k in (2, 3)]
    loop = hostile_loop(shared, names, notes, stop)
    try:
        time.sleep(0.2)  # the first links in place before the run (any order would do)
        r = run_as_user(["--snapshot=" + shared, "x.gif", "y.gif", "z.gif"], "space space space esc", pictures, home)
        check(r.returncode == 0, "snapshots among links: exit %d %r" % (r.returncode, r.stderr[-300:]))
        r = run_as_user(["--export=" + shared, "x.gif", "y.gif", "z.gif"], None, pictures, home)
        check(r.returncode == 0, "exports among links: exit %d %r" % (r.returncode, r.stderr[-300:]))
    finally:
        open(stop, "w").close()
        loop.wait(timeout=30)
    check(content(notes) == b"private", "links: the user's notes were written through a link")
    mine = [f for f in os.listdir(shared) if os.lstat(os.path.join(shared, f)).st_uid == USER]
    check(len([f for f in mine if f.endswith(".png")]) >= 6, "links: too few files written: %s" % mine)
    for f in mine:
        path = os.path.join(shared, f)
        check(not os.path.islink(path), "links: %s is a link of the user's" % f)
        check(not f.startswith(".tavro-"), "links: a temporary was left: %s" % f)
        if f.endswith(".png"):
            check(whole_picture(path), "links: %s is not a whole PNG" % f)
    # Nothing of the user's outside the folders it was asked to write to.
    for root, _, files in os.walk(work):
        for f in files:
            path = os.path.join(root, f)
            if os.lstat(path).st_uid == USER and not path.startswith((shared, pictures, home)):
                check(False, "links: %s written outside" % path)


def group_folder(work):
    """W in a setgid team folder: the neighbour, of the same group, opens every file that appears,
    in a loop; it never opens the temporary, nor the user's private picture."""
    team = os.path.join(work, "team")
    os.makedirs(team)
    os.chown(team, 0, TEAM)
    os.chmod(team, 0o2770)
    home = os.path.join(work, "team-home")
    os.makedirs(home)
    owned(home, USER)
    picture = os.path.join(team, "X.GIF")
    make_gif(picture, 2)
    os.chown(picture, USER, TEAM)
    os.chmod(picture, 0o600)
    old = os.path.join(team, "X.PCX")
    with open(old, "wb") as f:
        f.write(b"private old picture")
    os.chown(old, USER, TEAM)
    os.chmod(old, 0o600)
    stop = os.path.join(work, "team-stop")
    opened = os.path.join(work, "team-opened")
    open(opened, "w").close()
    os.chown(opened, NEIGHBOUR, NEIGHBOUR)
    script = """
import os, sys
team, stop, report = sys.argv[1:4]
seen = []
while not os.path.exists(stop):
    for name in os.listdir(team):
        try:
            fd = os.open(os.path.join(team, name), os.O_RDONLY | os.O_NONBLOCK)
        except OSError:
            continue
        seen.append(name)
        os.close(fd)
with open(report, "w") as f:
    f.write("\\n".join(sorted(set(seen))))
"""
    reader = subprocess.Popen(as_user(NEIGHBOUR, [TEAM]) + [sys.executable, "-c", script, team, stop, opened])
    try:
        for _ in range(5):
            r = run_as_user(["/v:L", "X.GIF"], "w up enter esc", team, home, groups=[TEAM], umask=0o002)
            check(r.returncode == 0 and b"Cannot write" not in r.stderr, "team: W failed: %r" % r.stderr)
    finally:
        open(stop, "w").close()
        reader.wait(timeout=30)
    with open(opened) as f:
        seen = [n for n in f.read().split("\n") if n]
    check(not any(n.startswith(".tavro-") for n in seen), "team: the neighbour opened a temporary: %s" % seen)
    check("X.PCX" not in seen, "team: the neighbour opened the private picture: %s" % seen)
    st = os.stat(old)
    check(st.st_mode & 0o777 == 0o600 and st.st_gid == TEAM, "team: the picture's mode or group changed: %o %d" %
          (st.st_mode & 0o777, st.st_gid))
    check(whole_picture(old), "team: X.PCX is not a whole picture")


def neighbour_trash(work):
    """A shared disk with an administrator's .Trash where the neighbour made the user's folder:
    Alt-D puts the picture in .Trash-UID, the user's own."""
    stick = os.path.join(work, "stick")
    os.makedirs(stick)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m,mode=1777", "tmpfs", stick],
                      capture_output=True).returncode != 0:
        print("SKIP: a neighbour's .Trash/UID (cannot mount a tmpfs)")
        return
    try:
        shared_trash = os.path.join(stick, ".Trash")
        os.makedirs(shared_trash)
        os.chmod(shared_trash, 0o1777)
        theirs = os.path.join(shared_trash, str(USER))
        os.makedirs(theirs)
        os.chown(theirs, NEIGHBOUR, NEIGHBOUR)
        os.chmod(theirs, 0o777)
        home = os.path.join(work, "stick-home")
        os.makedirs(home)
        owned(home, USER)
        make_gif(os.path.join(stick, "gone.gif"), 1)
        owned(os.path.join(stick, "gone.gif"), USER)
        r = run_as_user(["gone.gif"], "alt-d esc", stick, home)
        check(not os.path.exists(os.path.join(stick, "gone.gif")), "trash: Alt-D did not delete: %r" % r.stderr)
        found = glob.glob(os.path.join(theirs, "**", "gone.gif*"), recursive=True)
        check(not found, "trash: the neighbour's .Trash/%d took the picture: %s" % (USER, found))
        mine = os.path.join(stick, ".Trash-%d" % USER)
        check(os.path.isfile(os.path.join(mine, "files", "gone.gif")) and
              os.path.isfile(os.path.join(mine, "info", "gone.gif.trashinfo")),
              "trash: not in .Trash-%d: %r" % (USER, r.stderr))
        check(os.stat(mine).st_uid == USER, "trash: .Trash-%d is not the user's" % USER)
        check(r.returncode == 0, "trash: exit %d" % r.returncode)
    finally:
        subprocess.run(["umount", stick])


def linked_home_trash(work):
    """A home trash behind links the user made (~/.local on another folder): Alt-D and W over a
    file use it."""
    home = os.path.join(work, "linked-home")
    elsewhere = os.path.join(work, "linked-elsewhere")
    pictures = os.path.join(work, "linked-pictures")
    for folder in (home, elsewhere, pictures):
        os.makedirs(folder)
        owned(folder, USER)
    subprocess.run(as_user(USER) + ["ln", "-s", elsewhere, os.path.join(home, ".local")], check=True)
    make_gif(os.path.join(pictures, "a.gif"), 1)
    make_gif(os.path.join(pictures, "b.gif"), 2)
    for f in ("a.gif", "b.gif"):
        owned(os.path.join(pictures, f), USER)
    env = {"XDG_DATA_HOME": ""}  # the default, under the linked ~/.local
    r = run_as_user(["a.gif"], "alt-d esc", pictures, home, extra=env)
    files = os.path.join(elsewhere, "share", "Trash", "files")
    check(r.returncode == 0 and os.path.isfile(os.path.join(files, "a.gif")),
          "linked home trash: Alt-D refused: %d %r" % (r.returncode, r.stderr))
    r = run_as_user(["b.gif"], "w enter esc", pictures, home, extra=env)
    check(r.returncode == 0 and os.path.isfile(os.path.join(files, "b.gif")),
          "linked home trash: W over a file refused: %d %r" % (r.returncode, r.stderr))


SHIM = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
/* fsync (and fchmod, which every created file gets before it is named), slowed at its Nth call
   in the process (0: every call), leaving a mark first. */
static void slow(const char *at, int calls) {
    const char *mark = getenv("SLOW_MARK"), *ms = getenv("SLOW_MS");
    if (at && (atoi(at) == 0 || atoi(at) == calls)) {
        if (mark) {
            int m = open(mark, O_WRONLY | O_CREAT | O_APPEND, 0666);
            if (m >= 0) { (void)!write(m, "x", 1); close(m); }
        }
        struct timespec start, now;
        clock_gettime(CLOCK_MONOTONIC, &start);
        long wait = ms ? atol(ms) : 2500;
        do {
            struct timespec step = {0, 20000000};
            nanosleep(&step, 0);
            clock_gettime(CLOCK_MONOTONIC, &now);
        } while ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 < wait);
    }
}
int fsync(int fd) {
    static int (*real)(int);
    static int calls;
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    slow(getenv("SLOW_FSYNC_AT"), ++calls);
    return real(fd);
}
int fchmod(int fd, mode_t mode) {
    static int (*real)(int, mode_t);
    static int calls;
    if (!real) real = (int (*)(int, mode_t))dlsym(RTLD_NEXT, "fchmod");
    slow(getenv("SLOW_FCHMOD_AT"), ++calls);
    return real(fd, mode);
}
"""


def build_shim(work):
    source = os.path.join(work, "slow.c")
    with open(source, "w") as f:
        f.write(SHIM)
    shim = os.path.join(work, "slow.so")
    if subprocess.run(["cc", "-shared", "-fPIC", "-O1", "-o", shim, source, "-ldl"], capture_output=True).returncode != 0:
        return None
    return shim


def wait_for(path, process, limit=60):
    """Polls until `path` exists or the process has ended; True when it exists."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if os.path.exists(path):
            return True
        if process.poll() is not None:
            return os.path.exists(path)
        time.sleep(0.01)
    return False


def trash_consistent(data, what):
    info = os.path.join(data, "Trash", "info")
    files = os.path.join(data, "Trash", "files")
    records = sorted(n[:-len(".trashinfo")] for n in os.listdir(info)) if os.path.isdir(info) else []
    entries = sorted(os.listdir(files)) if os.path.isdir(files) else []
    check(records == entries, "%s: trash records %s and files %s differ" % (what, records, entries))
    for name in records:
        with open(os.path.join(info, name + ".trashinfo")) as f:
            check(f.read().startswith("[Trash Info]\nPath="), "%s: record of %s is not whole" % (what, name))


def terminated_writes(work, shim):
    """TERM while the host is in a slowed fsync, at each fsync of a replacing W: the picture is the
    old one or the new one, whole; no temporary is left; the trash has no record without its file."""
    folder = os.path.join(work, "term")
    data = os.path.join(work, "term-data")
    for n in range(1, 12):
        shutil.rmtree(folder, ignore_errors=True)
        shutil.rmtree(data, ignore_errors=True)
        os.makedirs(folder)
        make_gif(os.path.join(folder, "X.GIF"), 3)
        with open(os.path.join(folder, "X.PCX"), "wb") as f:
            f.write(b"old picture")
        mark = os.path.join(work, "term-mark-%d" % n)
        env = dict(os.environ, XDG_DATA_HOME=data, LD_PRELOAD=shim, SLOW_FSYNC_AT=str(n), SLOW_MARK=mark)
        p = subprocess.Popen([BINARY, "--display=none", "--keys=w up enter esc", "/v:L", "X.GIF"], cwd=folder, env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        slowed = wait_for(mark, p)
        if slowed:
            p.send_signal(signal.SIGTERM)
        p.communicate(timeout=60)
        what = "TERM at fsync %d" % n
        pcx = os.path.join(folder, "X.PCX")
        check(os.path.exists(pcx) and (content(pcx) == b"old picture" or whole_picture(pcx)),
              "%s: X.PCX is neither the old nor a whole new picture" % what)
        left = [f for f in os.listdir(folder) if f.startswith(".tavro-")]
        check(not left, "%s: left %s" % (what, left))
        trash_consistent(data, what)
        if slowed:
            check(p.returncode in (-signal.SIGTERM, 0, 3), "%s: exit %d" % (what, p.returncode))
        if not slowed:
            break  # the write has fewer fsyncs than n: every one was interrupted once
    check(n > 2, "TERM: only %d fsyncs in a W" % (n - 1))


def size_limits(work):
    """ulimit -f: the write fails with its reason (File too large), exit code 3, nothing cut left."""
    folder = os.path.join(work, "limits")
    os.makedirs(folder)
    make_gif(os.path.join(folder, "big.gif"), 1, size=(320, 200))
    im = Image.new("RGB", (320, 200))
    im.putdata([(x % 256, y % 256, (x * y) % 256) for y in range(200) for x in range(320)])
    im.save(os.path.join(folder, "noisy.gif"))
    for limit in (1024, 4096, 12288):
        def limited():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        out = os.path.join(folder, "out-%d" % limit)
        os.makedirs(out)
        r = subprocess.run([BINARY, "--display=none", "--export=" + out, "noisy.gif"], cwd=folder, capture_output=True,
                           timeout=120, preexec_fn=limited)
        check(r.returncode == 3 and b"File too large" in r.stderr,
              "export under ulimit %d: exit %d %r" % (limit, r.returncode, r.stderr))
        check(os.listdir(out) == [], "export under ulimit %d: left %s" % (limit, os.listdir(out)))
        before = sorted(os.listdir(folder))
        r = subprocess.run([BINARY, "--display=none", "--no-trash", "--keys=w up enter esc", "/v:L", "noisy.gif"],
                           cwd=folder, capture_output=True, timeout=120, preexec_fn=limited)
        check(r.returncode == 3 and b"File too large" in r.stderr,
              "W under ulimit %d: exit %d %r" % (limit, r.returncode, r.stderr))
        check(sorted(os.listdir(folder)) == before, "W under ulimit %d: left %s" % (limit, sorted(os.listdir(folder))))


def filled_rewrites(work):
    """A picture with two links is rewritten in place; on ext2 (no fallocate) a disk filled at many
    levels makes the rewrite fail in the middle. Every time the picture (both its names) holds the
    old content or the whole new one, the exit code says which, and nothing is left behind."""
    if os.geteuid() != 0 or not shutil.which("mke2fs"):
        print("SKIP: in-place rewrites on a full ext2 disk (need root and mke2fs for a loop image)")
        return
    image = os.path.join(work, "ext2.img")
    disk = os.path.join(work, "ext2")
    os.makedirs(disk)
    with open(image, "wb") as f:
        f.truncate(2 << 20)
    if subprocess.run(["mke2fs", "-q", "-F", "-t", "ext2", "-m", "0", "-b", "1024", image], capture_output=True).returncode \
            or subprocess.run(["mount", "-o", "loop", image, disk], capture_output=True).returncode:
        print("SKIP: in-place rewrites on a full ext2 disk (cannot make or mount a loop image)")
        return
    try:
        im = Image.new("RGB", (320, 200))
        im.putdata([((x * 7) % 256, (y * 13) % 256, (x * y) % 256) for y in range(200) for x in range(320)])
        im.save(os.path.join(disk, "X.GIF"))
        old = b"old picture" * 100
        pcx, link = os.path.join(disk, "X.PCX"), os.path.join(disk, "Y.PCX")
        filler = os.path.join(disk, "filler")
        data = os.path.join(work, "ext2-data")

        def attempt(keep, trash):
            for f in (pcx, link):
                if os.path.exists(f):
                    os.unlink(f)
            shutil.rmtree(os.path.join(disk, ".Trash-0"), ignore_errors=True)
            with open(pcx, "wb") as f:
                f.write(old)
            os.link(pcx, link)
            if keep is not None:
                with open(filler, "wb", buffering=0) as f:
                    try:
                        while True:
                            f.write(b"\0" * 1024)
                    except OSError:
                        pass
                    size = os.fstat(f.fileno()).st_size
                with open(filler, "r+b") as f:
                    f.truncate(max(0, size - keep))
            words = [BINARY, "--display=none", "--keys=w up enter esc"] + ([] if trash else ["--no-trash"])
            r = subprocess.run(words + ["/v:L", "X.GIF"], cwd=disk, capture_output=True, timeout=120,
                               env=dict(os.environ, XDG_DATA_HOME=data))
            if os.path.exists(filler):
                os.unlink(filler)
            return r

        r = attempt(None, True)
        if not check(r.returncode == 0 and whole_picture(pcx), "ext2: the rewrite on a roomy disk failed: %r" % r.stderr):
            return
        new_size = os.path.getsize(pcx)
        outcomes = set()
        for trash in (True, False):
            for keep in range(0, 2 * new_size + 4096, max(1024, new_size // 12)):
                r = attempt(keep, trash)
                what = "ext2 (%s, %d bytes free)" % ("trash" if trash else "no trash", keep)
                same = os.stat(pcx).st_ino == os.stat(link).st_ino
                check(same, "%s: the two names no longer share the picture" % what)
                now = content(pcx)
                if now == old:
                    outcomes.add("old")
                    check(r.returncode == 3, "%s: the old picture stayed but exit %d" % (what, r.returncode))
                else:
                    outcomes.add("new")
                    check(whole_picture(pcx) and r.returncode == 0, "%s: a cut picture (exit %d, %r)" %
                          (what, r.returncode, r.stderr[-200:]))
                check(b"is damaged" not in r.stderr, "%s: %r" % (what, r.stderr))
                left = [f for f in os.listdir(disk) if f.startswith(".tavro-")]
                check(not left, "%s: left %s" % (what, left))
        check(outcomes == {"old", "new"}, "ext2: the fill levels gave only %s" % outcomes)
    finally:
        subprocess.run(["umount", disk])


def export_failures(work):
    """Exports and snapshots that cannot be written: the reason the system gave and exit code 3."""
    folder = os.path.join(work, "failing")
    os.makedirs(folder)
    long_name = "n" * 248 + ".gif"  # its export's name would pass 255 bytes
    make_gif(os.path.join(folder, long_name), 1)
    out = os.path.join(folder, "out")
    os.makedirs(out)
    r = subprocess.run([BINARY, "--display=none", "--export=" + out, long_name], cwd=folder, capture_output=True,
                       timeout=120)
    check(r.returncode == 3 and b"File name too long" in r.stderr, "export of a long name: %d %r" % (r.returncode, r.stderr))
    if os.geteuid() == 0 and shutil.which("setpriv"):
        make_gif(os.path.join(folder, "a.gif"), 2)
        locked = os.path.join(folder, "locked")
        os.makedirs(locked)
        os.chmod(locked, 0o555)
        os.chmod(folder, 0o755)
        for option, reason in (("--export=", b"Permission denied"), ("--snapshot=", b"Permission denied")):
            r = subprocess.run(as_user(USER) + [BINARY, "--display=none", option + locked, "a.gif"], cwd=folder,
                               capture_output=True, timeout=120)
            check(r.returncode == 3 and reason in r.stderr, "%s a read-only folder: %d %r" % (option, r.returncode, r.stderr))
        check(os.listdir(locked) == [], "read-only folder: written %s" % os.listdir(locked))


def random_hostile_folders(work, seeds=24):
    """The property over random folders: a team folder (setgid, group-writable, not sticky) of
    pictures (some with a second link, some named by links), random W and Alt-D keys, and a
    neighbour of the same group who meanwhile plants links to the user's notes at every name a
    write could take, renames the user's files and makes files of tavro's hidden names. After
    every run: the notes are as they were (nothing written outside the folder), no temporary of
    the user's is left, every picture of the user's is whole, and the trash holds a file for every
    record."""
    import random
    home = os.path.join(work, "random-home")
    os.makedirs(home)
    owned(home, USER)
    notes = os.path.join(home, "notes")
    with open(notes, "w") as f:
        f.write("private")
    owned(notes, USER)
    os.chmod(notes, 0o600)
    script = """
import os, random, sys
folder, target, stop, seed = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
rng = random.Random(seed)
stems = ["a", "b", "c", "A", "B", "C"]
exts = [".gif", ".pcx", ".pic", ".img", ".bas", ".GIF", ".PCX", ".PIC", ".IMG", ".BAS", ".png", ".txt"]
n = 0
while not os.path.exists(stop):
    n += 1
    action = rng.randrange(4)
    name = rng.choice(stems) + rng.choice(exts)
    path = os.path.join(folder, name)
    try:
        if action == 0:
            os.symlink(target, path + ".new%d" % n)
            os.rename(path + ".new%d" % n, path)
        elif action == 1:
            entries = [e for e in os.listdir(folder) if not e.startswith(".")]
            if entries:
                # Under a name of the same kind: a picture stays what its name says.
                entry = rng.choice(entries)
                os.rename(os.path.join(folder, entry), os.path.join(folder, rng.choice(stems) + os.path.splitext(entry)[1]))
        elif action == 2:
            os.symlink(target, os.path.join(folder, ".tavro-%d-1-%d.tmp" % (rng.randrange(1, 99999), n)))
        else:
            for e in os.listdir(folder):
                if e.startswith(".tavro-") and rng.random() < 0.3:
                    os.rename(os.path.join(folder, e), os.path.join(folder, "stolen-%d" % n))
    except OSError:
        pass
"""
    for seed in range(1, seeds + 1):
        rng = random.Random(seed)
        team = os.path.join(work, "random-%d" % seed)
        os.makedirs(team)
        os.chown(team, 0, TEAM)
        os.chmod(team, 0o2770)
        names = []
        for i in range(rng.randrange(1, 4)):
            name = "abc"[i] + ".gif"
            make_gif(os.path.join(team, name), rng.randrange(1, 4), size=(rng.randrange(8, 80), rng.randrange(8, 60)))
            os.chown(os.path.join(team, name), USER, TEAM)
            os.chmod(os.path.join(team, name), rng.choice([0o600, 0o640, 0o660]))
            names.append(name)
            if rng.random() < 0.3:
                os.link(os.path.join(team, name), os.path.join(team, "link-" + name))
            if rng.random() < 0.3:
                os.symlink(name, os.path.join(team, "sym-" + name))
                names.append("sym-" + name)
        keys = " ".join(rng.choice(["w enter", "w up enter", "w up up enter", "w down enter", "alt-d", "space"])
                        for _ in range(rng.randrange(1, 5))) + " esc"
        stop = os.path.join(work, "random-stop-%d" % seed)
        neighbour = subprocess.Popen(as_user(NEIGHBOUR, [TEAM]) + [sys.executable, "-c", script, team, notes, stop,
                                                                    str(seed)])
        try:
            r = run_as_user(["/v:L"] + names, keys, team, home, groups=[TEAM], umask=0o002)
        finally:
            open(stop, "w").close()
            neighbour.wait(timeout=30)
        what = "random folder %d (%s)" % (seed, keys)
        check(content(notes) == b"private", "%s: the notes were written" % what)
        check(r.returncode in (0, 1, 3), "%s: exit %d %r" % (what, r.returncode, r.stderr[-300:]))
        for entry in os.listdir(team):
            path = os.path.join(team, entry)
            st = os.lstat(path)
            if st.st_uid != USER:
                continue
            check(not entry.startswith(".tavro-") or ".old" in entry, "%s: left %s" % (what, entry))
            if not os.path.islink(path) and entry.lower().endswith((".gif", ".pcx")):
                check(whole_picture(path), "%s: %s is not whole" % (what, entry))
        trash_consistent(os.path.join(home, ".local", "share"), what)


def live_children(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(c) for c in f.read().split()]
    except OSError:
        return []


def gone(pids, limit):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        alive = [p for p in pids if os.path.exists("/proc/%d" % p) and
                 not open("/proc/%d/stat" % p).read().split(")")[-1].split()[0] == "Z"]
        if not alive:
            return True
        time.sleep(0.02)
    return False


def jobs_signals(work, shim):
    """--jobs=2 ended by TERM, HUP, INT: every worker ends, the exit code is 128 + the signal, and
    every PNG written is whole."""
    folder = os.path.join(work, "jobs")
    os.makedirs(folder)
    names = []
    for i in range(12):
        names.append("p%02d.gif" % i)
        make_gif(os.path.join(folder, names[-1]), i % 4)
    for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        out = os.path.join(folder, "out-%d" % sig)
        os.makedirs(out)
        mark = os.path.join(work, "jobs-mark-%d" % sig)
        # Exports are not synced (a re-run makes them again): each is caught as it is given its
        # mode, in the middle of being made.
        env = dict(os.environ, LD_PRELOAD=shim, SLOW_FCHMOD_AT="0", SLOW_MS="300", SLOW_MARK=mark)
        p = subprocess.Popen([BINARY, "--display=none", "--jobs=2", "--export=" + out] + names, cwd=folder, env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        if not check(wait_for(mark, p), "--jobs: no export began"):
            p.kill()
            p.wait()
            continue
        workers = live_children(p.pid)
        check(len(workers) == 2, "--jobs=2: %d workers" % len(workers))
        p.send_signal(sig)
        try:
            p.wait(timeout=60)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
        # Each worker finishes the file it is writing and ends by itself: gone within a second of
        # the launcher (a generous limit, polled, for a loaded machine).
        check(gone(workers, 30), "--jobs: a worker outlived the signal %d" % sig)
        check(p.returncode == 128 + sig, "--jobs: exit %d after signal %d" % (p.returncode, sig))
        for f in os.listdir(out):
            check(not f.startswith(".") and whole_picture(os.path.join(out, f)), "--jobs: %s is cut" % f)


def main():
    if not os.access(BINARY, os.X_OK):
        print("SKIP: no tavro binary at " + BINARY)
        return 0
    with tempfile.TemporaryDirectory() as work:
        os.chmod(work, 0o755)
        shim = build_shim(work)
        if shim:
            terminated_writes(work, shim)
            jobs_signals(work, shim)
        else:
            print("SKIP: TERM during a slowed write and --jobs signals (no C compiler for the LD_PRELOAD shim)")
        size_limits(work)
        filled_rewrites(work)
        export_failures(work)
        if os.geteuid() != 0 or shutil.which("setpriv") is None:
            print("SKIP: a second user's links, group folder and trash (needs root and setpriv to drop to two users)")
        else:
            planted_links(work)
            group_folder(work)
            neighbour_trash(work)
            linked_home_trash(work)
            random_hostile_folders(work)
    for f in failures:
        print("FAIL: " + f)
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
