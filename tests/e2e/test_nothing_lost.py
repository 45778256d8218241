#!/usr/bin/python3
"""Nothing a user had is lost, whatever fails: the process killed at each step of a replace (the
program's own TAVRO_HOST_STOP stops it there), a full disk, no home and so no trash, a picture
renamed by another program while it is shown, a read-only file and a read-only folder for Alt-D.
The cases that depend on permissions run as an ordinary user (nobody, through setpriv). Pictures
are made and read back with Pillow."""
import configparser
import glob
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

from PIL import Image

SOURCE = os.environ.get("TAVRO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BINARY = os.environ.get("TAVRO_BINARY", os.path.join(SOURCE, "build", "tavro"))

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def content(path):
    with open(path, "rb") as f:
        return f.read()


def listing(folder):
    return sorted(os.listdir(folder))


def make_gif(path, size=(320, 200), seed=0):
    """A picture of noise (so that every version differs), as a GIF."""
    im = Image.effect_noise(size, 40 + seed).convert("P")
    im.save(path)


def whole_picture(path, size):
    try:
        with Image.open(path) as im:
            im.load()
            return im.size == size
    except Exception:
        return False


def trash_contents(trash):
    """Contents of the files in a trash folder, with each record's original path."""
    out = []
    info = os.path.join(trash, "info")
    for name in sorted(os.listdir(info)) if os.path.isdir(info) else []:
        parser = configparser.ConfigParser(interpolation=None)
        parser.optionxform = str
        parser.read(os.path.join(info, name))
        path = urllib.parse.unquote(parser["Trash Info"]["Path"])
        f = os.path.join(trash, "files", name[:-len(".trashinfo")])
        if os.path.isfile(f):
            out.append((path, content(f)))
    return out


def can_drop_rights():
    return os.geteuid() == 0 and shutil.which("setpriv") is not None


def run(words, keys, cwd, env, user=False, timeout=60):
    command = [BINARY, "--display=none", "--keys=" + keys] + words
    if user:
        command = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"] + command
    return subprocess.run(command, cwd=cwd, capture_output=True, timeout=timeout, env=env)


def give_to_nobody(*paths):
    for p in paths:
        shutil.chown(p, "nobody", "nogroup")


def killed_at_each_step(work, data):
    """The run kills itself at step 1, 2, ... of a replacing write (temporary made, renamed once
    whole, names swapped, old file moved to the trash) until a run gets through. After every kill
    the picture's name holds a whole picture with one link and nothing else is visible; the next
    run in the folder tidies every hidden leftover, and every picture the name ever held is under
    it or in the trash."""
    env = dict(os.environ, XDG_DATA_HOME=data)
    photo = os.path.join(work, "photo.gif")
    make_gif(photo, (320, 200))
    versions = [content(photo)]
    kills = 0
    for step in range(1, 20):
        # Contrast raised by another amount each time, so that the writes make different pictures.
        r = run(["/v:L", "photo.gif"], "+ " * step + "w enter esc", work, dict(env, TAVRO_HOST_STOP=str(step)))
        if r.returncode != -9:
            check(r.returncode == 0 and r.stderr == b"", "step %d: the run that got through: %d %r" % (step, r.returncode, r.stderr))
            break
        kills += 1
        check(whole_picture(photo, (320, 200)), "killed at step %d: photo.gif is not a whole picture" % step)
        check(os.stat(photo).st_nlink == 1, "killed at step %d: photo.gif has %d links" % (step, os.stat(photo).st_nlink))
        if content(photo) not in versions:
            versions.append(content(photo))
        visible = [n for n in listing(work) if not n.startswith(".")]
        check(visible == ["photo.gif"], "killed at step %d: %s" % (step, visible))
        hidden = [n for n in listing(work) if n.startswith(".")]
        check(all(n.startswith(".tavro-") for n in hidden), "killed at step %d: hidden files %s" % (step, hidden))
        # What the killed run left, a new picture or an old one, is whole once the name swapped.
        for n in hidden:
            if ".old" in n and whole_picture(os.path.join(work, n), (320, 200)) and content(os.path.join(work, n)) not in versions:
                versions.append(content(os.path.join(work, n)))
    check(kills >= 5, "only %d steps of a replace were killed" % kills)
    versions.append(content(photo))
    run(["photo.gif"], "esc", work, env)
    check(listing(work) == ["photo.gif"], "the run after the kills left %s" % listing(work))
    kept = [c for _, c in trash_contents(os.path.join(data, "Trash"))] + [content(photo)]
    lost = [v for v in versions if v not in kept]
    check(not lost, "%d of %d pictures lost after the kills" % (len(lost), len(versions)))

    # A picture with a second link is rewritten in place: killed at each step, both names keep
    # the old picture whole (its copy already in the trash from the second step on).
    linked, other = os.path.join(work, "linked.gif"), os.path.join(work, "other.gif")
    make_gif(linked, (320, 200), seed=3)
    os.link(linked, other)
    old = content(linked)
    for step in range(1, 10):
        r = run(["/v:L", "linked.gif"], "+ w enter esc", work, dict(env, TAVRO_HOST_STOP=str(step)))
        if r.returncode != -9:
            break
        check(content(linked) == old and content(other) == old, "in place, killed at step %d: the picture changed" % step)
    check(step >= 3, "in place: only %d steps" % (step - 1))
    check(content(linked) != old and content(other) == content(linked), "in place: the run that got through did not rewrite")
    check(old in [c for _, c in trash_contents(os.path.join(data, "Trash"))], "in place: the old picture is not in the trash")


def full_disk(work, data):
    """A small file system filled up: a replacing W, Alt-D and the in-place rewrite of a hard-linked
    picture are refused, the old files stay byte for byte, nothing is left beside them, and each
    refusal is said. Needs root to mount a tmpfs."""
    if os.geteuid() != 0 or shutil.which("mount") is None:
        print("SKIP: full disk (needs root to mount a tmpfs)")
        return
    disk = os.path.join(work, "disk")
    os.makedirs(disk)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=512k", "tmpfs", disk], capture_output=True).returncode != 0:
        print("SKIP: full disk (a tmpfs cannot be mounted here)")
        return
    try:
        env = dict(os.environ, XDG_DATA_HOME=data)
        for name in ("a.gif", "b.gif", "one.gif"):
            make_gif(os.path.join(disk, name), (160, 100), seed=len(name))
        os.link(os.path.join(disk, "one.gif"), os.path.join(disk, "two.gif"))
        # The file system's own trash is made before the disk fills, so that only room is missing.
        run(["a.gif"], "esc", disk, env)
        os.makedirs(os.path.join(disk, ".Trash-0", "files"), exist_ok=True)
        os.makedirs(os.path.join(disk, ".Trash-0", "info"), exist_ok=True)
        before = {n: content(os.path.join(disk, n)) for n in ("a.gif", "b.gif", "one.gif", "two.gif")}
        fd = os.open(os.path.join(disk, "filler"), os.O_WRONLY | os.O_CREAT, 0o644)
        try:
            while os.write(fd, b"\0" * 4096) > 0:
                pass
        except OSError:
            pass
        os.close(fd)
        names = listing(disk)
        r1 = run(["/v:L", "a.gif"], "+ w enter z esc", disk, env)
        r2 = run(["b.gif"], "alt-d", disk, env)
        r3 = run(["/v:L", "one.gif"], "+ w enter z esc", disk, env)
        for n, c in before.items():
            check(content(os.path.join(disk, n)) == c, "full disk: %s changed" % n)
        check(listing(disk) == names, "full disk: files now %s" % listing(disk))
        check(listing(os.path.join(disk, ".Trash-0", "files")) == [], "full disk: something went to the trash")
        check(b"Cannot write A.GIF" in r1.stderr, "full disk: W said %r" % r1.stderr)
        check(r2.stderr == b"tavro: b.gif was not deleted: no trash can take it (the disk is full)\n",
              "full disk: Alt-D said %r" % r2.stderr)
        check(b"Cannot write ONE.GIF" in r3.stderr, "full disk: W of a hard link said %r" % r3.stderr)
    finally:
        subprocess.run(["umount", disk])


def no_home(work, data):
    """Neither HOME nor XDG_DATA_HOME, and a user whose home does not exist: no trash can take a
    file of the folder. Alt-D keeps the picture and a replacing W keeps the old one, each saying
    so; with --no-trash both go ahead."""
    if not can_drop_rights():
        print("SKIP: no home (needs root to run as nobody, whose home does not exist)")
        return
    give_to_nobody(work)
    for name in ("keep.gif", "old.gif"):
        make_gif(os.path.join(work, name))
        give_to_nobody(os.path.join(work, name))
    env = {k: v for k, v in os.environ.items() if k not in ("HOME", "XDG_DATA_HOME")}
    keep, old = content(os.path.join(work, "keep.gif")), content(os.path.join(work, "old.gif"))
    r = run(["keep.gif"], "alt-d", work, env, user=True)
    check(content(os.path.join(work, "keep.gif")) == keep, "no home: Alt-D deleted the picture")
    check(r.stderr == b"tavro: keep.gif was not deleted: no trash can take it\n", "no home: Alt-D said %r" % r.stderr)
    r = run(["/v:L", "old.gif"], "+ w enter z esc", work, env, user=True)
    check(content(os.path.join(work, "old.gif")) == old, "no home: W replaced the picture")
    check(b"old.gif was not replaced: the old file stays: no trash can take it\n" in r.stderr and b"Cannot write OLD.GIF" in r.stderr,
          "no home: W said %r" % r.stderr)
    check(listing(work) == ["keep.gif", "old.gif"], "no home: files now %s" % listing(work))
    r = run(["--no-trash", "keep.gif"], "alt-d", work, env, user=True)
    check(not os.path.exists(os.path.join(work, "keep.gif")) and r.stderr == b"", "no home: --no-trash Alt-D %r" % r.stderr)


def read_only(work, data):
    """Alt-D of a read-only file, and of a file in a read-only folder, as an ordinary user: the
    file stays, the viewer goes on, and standard error names the file and why."""
    if not can_drop_rights():
        print("SKIP: read-only file and folder (needs root to run as nobody)")
        return
    env = dict(os.environ, XDG_DATA_HOME=data, HOME=data)
    give_to_nobody(work, data)
    locked = os.path.join(work, "locked")
    os.makedirs(locked)
    make_gif(os.path.join(work, "ro.gif"))
    make_gif(os.path.join(locked, "in.gif"))
    give_to_nobody(os.path.join(work, "ro.gif"), locked, os.path.join(locked, "in.gif"))
    os.chmod(os.path.join(work, "ro.gif"), 0o444)
    os.chmod(locked, 0o555)
    r = run(["ro.gif", "locked/in.gif"], "alt-d alt-d", work, env, user=True)
    check(os.path.exists(os.path.join(work, "ro.gif")) and os.path.exists(os.path.join(locked, "in.gif")),
          "read-only: Alt-D deleted a file")
    check(r.stderr == b"tavro: ro.gif was not deleted: the file is read-only\n"
          b"tavro: locked/in.gif was not deleted: its folder is read-only\n", "read-only: %r" % r.stderr)
    check(r.returncode == 3, "read-only: exit %d (a refused delete is no success)" % r.returncode)
    os.chmod(locked, 0o755)


def renamed_while_shown(work, data):
    """Another program puts another file under the shown picture's name (and, once more, takes the
    name away) while the viewer waits for a key in a terminal: Alt-D leaves that file alone and
    says so. The snapshot of the picture's screen says when it is shown."""
    env = dict(os.environ, XDG_DATA_HOME=data, TERM="xterm-256color")
    snaps = os.path.join(work, "snaps")
    os.makedirs(snaps)
    for name in ("photo.gif", "gone.gif"):
        make_gif(os.path.join(work, name))
    with open(os.path.join(work, "other.gif"), "wb") as f:
        f.write(b"someone else's file")
    leader, follower = pty.openpty()
    proc = subprocess.Popen([BINARY, "--display=terminal", "--snapshot=" + snaps, "photo.gif", "gone.gif"], cwd=work,
                            stdin=follower, stdout=follower, stderr=subprocess.PIPE, env=env)
    os.close(follower)
    # The terminal's output is read as it comes, so that the viewer never waits on a full pty.
    seen = bytearray()

    def wait_for(name):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and proc.poll() is None:
            if glob.glob(os.path.join(snaps, "*-" + name + ".png")):
                return True
            ready, _, _ = select.select([leader], [], [], 0.05)
            if ready:
                try:
                    seen.extend(os.read(leader, 65536))
                except OSError:
                    break
        return False

    try:
        if not check(wait_for("photo.gif"), "renamed while shown: photo.gif never shown"):
            return
        os.replace(os.path.join(work, "other.gif"), os.path.join(work, "photo.gif"))
        os.write(leader, b"\x1bd")
        if not check(wait_for("gone.gif"), "renamed while shown: gone.gif never shown"):
            return
        os.rename(os.path.join(work, "gone.gif"), os.path.join(work, "moved.gif"))
        os.write(leader, b"\x1bd")
        while proc.poll() is None:
            ready, _, _ = select.select([leader], [], [], 0.5)
            if ready:
                try:
                    os.read(leader, 65536)
                except OSError:
                    break
        proc.wait(timeout=30)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        os.close(leader)
    err = proc.stderr.read()
    check(content(os.path.join(work, "photo.gif")) == b"someone else's file", "renamed while shown: the other file was deleted")
    check(os.path.exists(os.path.join(work, "moved.gif")), "renamed while shown: the moved picture was deleted")
    check(b"tavro: photo.gif was not deleted: it is no longer the file that was shown\n" in err and
          b"tavro: gone.gif was not deleted: it is no longer there\n" in err, "renamed while shown: %r" % err)
    check(trash_contents(os.path.join(data, "Trash")) == [], "renamed while shown: something went to the trash")


def main():
    if not os.access(BINARY, os.X_OK):
        print("SKIP: no tavro binary at " + BINARY)
        return 0
    with tempfile.TemporaryDirectory() as root:
        os.chmod(root, 0o755)
        for case in [killed_at_each_step, full_disk, no_home, read_only, renamed_while_shown]:
            work = os.path.join(root, case.__name__)
            data = os.path.join(root, case.__name__ + "-data")
            os.makedirs(work)
            os.makedirs(data)
            case(work, data)
    for f in failures:
        print("FAIL: " + f)
    print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
