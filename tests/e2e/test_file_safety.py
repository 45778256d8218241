#!/usr/bin/python3
"""No user file lost or mixed up: DOS aliases that keep their files for the whole run, names
differing only in case, long folder paths, every step of a write failing in turn (planned DOS
faults through TAVRO_DOS_FAULT), the process killed at each step of a write, the trash, and, as an ordinary user, protected files, modes,
links and FIFOs. Pictures are made and read back with Pillow."""
import configparser
import datetime
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import urllib.parse

from PIL import Image

SOURCE = os.environ.get("TAVRO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BINARY = os.environ.get("TAVRO_BINARY", os.path.join(SOURCE, "build", "tavro"))

failures = []

# Colours by palette index: what the centre of the screen shows tells which picture is on it.
PALETTE = [0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0, 255, 0, 255]


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def make_gif(path, index, size=(32, 20)):
    im = Image.new("P", size, index)
    im.putpalette(PALETTE + [0] * (768 - len(PALETTE)))
    im.save(path)


def colour_of(index):
    return tuple(PALETTE[3 * index:3 * index + 3])


def run(words, keys, cwd, snaps=None, env=None, user=None, timeout=60):
    """Runs the viewer headless; the result, the graphics snapshots and the centre colours."""
    command = [BINARY, "--display=none", "--keys=" + keys] + words
    if snaps:
        shutil.rmtree(snaps, ignore_errors=True)
        os.makedirs(snaps)
        os.chmod(snaps, 0o777)
        command.insert(2, "--snapshot=" + snaps)
    if user:
        command = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"] + command
    full_env = dict(os.environ)
    full_env.update(env or {})
    r = subprocess.run(command, cwd=cwd, capture_output=True, timeout=timeout, env=full_env)
    centres = []
    if snaps:
        for f in sorted(glob.glob(os.path.join(snaps, "*.png"))):
            if os.path.exists(f[:-4] + ".txt"):
                continue
            im = Image.open(f).convert("RGB")
            centres.append(im.getpixel((im.width // 2, im.height // 2)))
    return r, centres


def content(path):
    with open(path, "rb") as f:
        return f.read()


def listing(folder):
    return sorted(os.listdir(folder))


def trash_records(data_home, orphans=False):
    """(original path, trashed file's content) for every entry of the trash, checking each record.
    `orphans`: a record without its file is allowed (a kill between writing the record and moving
    the file, which no trash can make one step)."""
    info_dir = os.path.join(data_home, "Trash", "info")
    out = []
    for name in sorted(os.listdir(info_dir)) if os.path.isdir(info_dir) else []:
        parser = configparser.ConfigParser(interpolation=None)
        parser.optionxform = str
        with open(os.path.join(info_dir, name)) as f:
            text = f.read()
        check(text.startswith("[Trash Info]\n"), "trash: %s does not start with [Trash Info]" % name)
        parser.read_string(text)
        record = parser["Trash Info"]
        try:
            datetime.datetime.strptime(record["DeletionDate"], "%Y-%m-%dT%H:%M:%S")
        except (KeyError, ValueError):
            check(False, "trash: %s has no valid DeletionDate" % name)
        path = urllib.parse.unquote(record.get("Path", ""))
        check(os.path.isabs(path), "trash: %s Path is not absolute: %r" % (name, path))
        trashed = os.path.join(data_home, "Trash", "files", name[:-len(".trashinfo")])
        check(orphans or os.path.isfile(trashed), "trash: %s has no file" % name)
        out.append((path, content(trashed) if os.path.isfile(trashed) else None))
    return out


def aliases_keep_their_files(work, snaps, data):
    env = {"XDG_DATA_HOME": data}
    # Same format: the picture is written over its own file, the neighbour stays.
    make_gif(os.path.join(work, "holiday_beach.gif"), 1)
    make_gif(os.path.join(work, "holiday_hotel.gif"), 2)
    beach, hotel = content(os.path.join(work, "holiday_beach.gif")), content(os.path.join(work, "holiday_hotel.gif"))
    r, centres = run(["/v:L", "HOLIDA~1.GIF"], "w enter esc", work, snaps, env)
    check(r.returncode == 0 and b"Cannot write" not in r.stderr, "holiday: write failed: %r" % r.stderr)
    check(listing(work) == ["holiday_beach.gif", "holiday_hotel.gif"], "holiday: files now %s" % listing(work))
    check(content(os.path.join(work, "holiday_hotel.gif")) == hotel, "holiday: the neighbour changed")
    with Image.open(os.path.join(work, "holiday_beach.gif")) as im:
        check(im.convert("RGB").getpixel((0, 0)) == colour_of(1), "holiday: the written picture is not the beach")
    check(trash_records(data) == [(os.path.join(work, "holiday_beach.gif"), beach)], "holiday: old file not in the trash")

    # Another format: the long name keeps its stem; a file sharing six characters is not touched.
    for name in os.listdir(work):
        os.unlink(os.path.join(work, name))
    make_gif(os.path.join(work, "vacation_photo.gif"), 3)
    with open(os.path.join(work, "vacation_other.pcx"), "wb") as f:
        f.write(b"other")
    with open(os.path.join(work, "long_name_a.pcx"), "wb") as f:
        f.write(b"a as pcx")
    with open(os.path.join(work, "long_name_x.pcx"), "wb") as f:
        f.write(b"x as pcx")
    make_gif(os.path.join(work, "long_name_a.gif"), 4)
    r, _ = run(["/v:L", "VACATI~2.GIF"], "w up enter esc", work, None, env)
    check(content(os.path.join(work, "vacation_other.pcx")) == b"other", "vacation: vacation_other.pcx changed")
    check(os.path.exists(os.path.join(work, "vacation_photo.pcx")), "vacation: no vacation_photo.pcx: %s" % listing(work))
    r, _ = run(["/v:L", "LONG_N~1.GIF"], "w up enter esc", work, None, env)
    check(content(os.path.join(work, "long_name_x.pcx")) == b"x as pcx", "long names: long_name_x.pcx changed")
    check(content(os.path.join(work, "long_name_a.pcx"))[:1] == b"\x0a", "long names: long_name_a.pcx not written")
    check(listing(work) == ["long_name_a.gif", "long_name_a.pcx", "long_name_x.pcx", "vacation_other.pcx",
                            "vacation_photo.gif", "vacation_photo.pcx"], "across formats: files now %s" % listing(work))

    # Deleting the first of a wildcard list shows the second next, then the third.
    for name in os.listdir(work):
        os.unlink(os.path.join(work, name))
    for letter, index in (("a", 1), ("b", 2), ("c", 3)):
        make_gif(os.path.join(work, "long_name_%s.gif" % letter), index)
    r, centres = run(["/v:L", "LONG*.GIF"], "alt-d enter esc", work, snaps, env)
    check(r.returncode == 0, "wildcard: exit %d, %r" % (r.returncode, r.stdout + r.stderr))
    check(centres == [colour_of(1), colour_of(2), colour_of(3)], "wildcard: pictures shown %s" % centres)
    check(listing(work) == ["long_name_b.gif", "long_name_c.gif"], "wildcard: files now %s" % listing(work))


def case_clash(work, snaps, data):
    make_gif(os.path.join(work, "photo.gif"), 1)
    make_gif(os.path.join(work, "PHOTO.GIF"), 2)
    upper = content(os.path.join(work, "PHOTO.GIF"))
    for name, index in (("photo.gif", 1), ("PHOTO.GIF", 2)):
        r, centres = run(["/v:L", name], "esc", work, snaps, {"XDG_DATA_HOME": data})
        check(centres[:1] == [colour_of(index)], "case clash: %s shows %s" % (name, centres))
    run(["/v:L", "photo.gif"], "alt-d", work, None, {"XDG_DATA_HOME": data})
    check(listing(work) == ["PHOTO.GIF"] and content(os.path.join(work, "PHOTO.GIF")) == upper,
          "case clash: after Alt-D on photo.gif: %s" % listing(work))


def long_folder(work, snaps, data):
    """A picture in a folder of a 120-character path (given in a list file, past the command
    line's 126 characters) is written in all five formats; IMG takes two colours, so mode C."""
    relative = "/".join(["f" * 29] * 3 + ["x" * 30])
    check(len(relative) == 120, "long folder: path of %d characters" % len(relative))
    folder = os.path.join(work, relative)
    os.makedirs(folder)
    Image.new("1", (64, 40), 1).save(os.path.join(folder, "p.gif"))
    with open(os.path.join(work, "list"), "w") as f:
        f.write("/v:C\n" + relative + "/p.gif\n")
    keys = "w up up up enter w down enter w down enter w down enter w down enter esc"
    r, _ = run(["@list"], keys, work, None, {"XDG_DATA_HOME": data})
    check(b"Cannot write" not in r.stderr, "long folder: %r" % r.stderr)
    check(listing(folder) == ["p.bas", "p.gif", "p.img", "p.pcx", "p.pic"], "long folder: files %s" % listing(folder))


def faults(work, snaps, data):
    """Each file-changing DOS call of a write fails in turn: the old file stays as it was and no
    other file is left; then the same with a full disk."""
    make_gif(os.path.join(work, "X.GIF"), 1)
    with open(os.path.join(work, "X.PCX"), "wb") as f:
        f.write(b"precious old file")
    os.chmod(os.path.join(work, "X.PCX"), 0o640)
    before = listing(work)
    r, _ = run(["/v:L", "X.GIF"], "w up enter esc", work, None, {"XDG_DATA_HOME": data, "TAVRO_DOS_FAULT": "40h:1:full"})
    check(content(os.path.join(work, "X.PCX")) == b"precious old file" and listing(work) == before,
          "full disk: the old file changed or files were left: %s" % listing(work))
    check(b"Cannot write X.PCX" in r.stderr, "full disk: no message on standard error: %r" % r.stderr)
    steps = 0
    for n in range(1, 200):
        r, _ = run(["/v:L", "X.GIF"], "w up enter esc", work, None,
                   {"XDG_DATA_HOME": data, "TAVRO_DOS_FAULT": "change:%d" % n})
        if b"injected DOS fault" not in r.stderr:
            break  # no call failed: this write went through
        steps += 1
        check(content(os.path.join(work, "X.PCX")) == b"precious old file", "fault %d: the old file changed" % n)
        check(listing(work) == before, "fault %d: files left %s" % (n, listing(work)))
        check(b"Cannot write X.PCX" in r.stderr, "fault %d: no message on standard error: %r" % (n, r.stderr))
        check(r.returncode == 3, "fault %d: exit code %d (a failed write is no success)" % (n, r.returncode))
    # Create, at least one write, close and rename.
    check(steps >= 4, "faults: only %d file-changing calls in a write" % steps)
    # The write that went through keeps the mode and trashes the old content.
    check(listing(work) == before, "faults: files after the write %s" % listing(work))
    check(content(os.path.join(work, "X.PCX"))[:1] == b"\x0a", "faults: the last write did not replace X.PCX")
    check(os.stat(os.path.join(work, "X.PCX")).st_mode & 0o777 == 0o640, "faults: the mode changed")
    check(trash_records(data) == [(os.path.join(work, "X.PCX"), b"precious old file")], "faults: trash %s" % trash_records(data))


def killed_mid_write(work, snaps, data):
    """The process killed (SIGKILL, nothing can be tidied) at each step of a replacing write: at a
    write, at the flush, at the swap of names, at the move to the trash. The picture's name always
    holds a whole picture, the old one byte for byte unless the new one took its place complete,
    and never gains a second link (which would have the next write rewrite it in place, where a
    kill tears it). strace stops the run at the chosen system call."""
    if shutil.which("strace") is None:
        print("SKIP: killed_mid_write needs strace")
        return
    old = os.path.join(work, "photo.gif")
    # Noise, so that the file is large enough (some 300 KB) to be killed in the middle of.
    im = Image.effect_noise((640, 480), 64).convert("P")
    im.save(old)
    original = content(old)
    probe = subprocess.run(["strace", "-qq", "-o", "/dev/null", "true"], capture_output=True)
    if probe.returncode != 0:
        print("SKIP: killed_mid_write: strace cannot trace here: %r" % probe.stderr)
        return
    calls = "write,pwrite64,fsync,fdatasync,rename,renameat,renameat2,link,linkat,unlink,unlinkat"
    # In the order a write makes them: the new file's data and flush, the names swapped, the old
    # file moved to the trash; then a write after each of those kills (the contrast raised each
    # time, so that every write changes the file).
    points = ["write:when=3", "fsync", "renameat2", "rename", "link", "linkat", "pwrite64:when=2", "unlink",
              "fsync:when=2"]
    killed = 0
    versions = [original]
    for point in points:
        name, _, when = point.partition(":")
        inject = "inject=%s:signal=KILL" % name + (":" + when if when else "")
        command = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + calls, "-e", inject,
                   BINARY, "--display=none", "--keys=+ w enter esc", "photo.gif"]
        r = subprocess.run(command, cwd=work, capture_output=True, timeout=60,
                           env=dict(os.environ, XDG_DATA_HOME=data))
        if r.returncode in (-9, 137):
            killed += 1
        now = content(old)
        if now != original:
            # Only a complete picture may have taken the name.
            try:
                with Image.open(old) as im:
                    im.load()
                    whole = im.size == (640, 480)
            except Exception:
                whole = False
            check(whole, "killed at %s: photo.gif holds neither the old picture nor a whole new one" % point)
            original = now
            versions.append(now)
        check(os.stat(old).st_nlink == 1, "killed at %s: photo.gif has %d links" % (point, os.stat(old).st_nlink))
        others = [n for n in listing(work) if n != "photo.gif"]
        # What a kill cannot tidy is a file under a hidden name of the program's (the new one
        # before the swap, the old one after it): never under a picture's name.
        check(all(n.startswith(".tavro-") for n in others), "killed at %s: files left under other names %s" % (point, others))
    check(killed >= 5, "killed_mid_write: only %d of the kill points were reached" % killed)
    # The next run in the folder tidies: no hidden name is left, and every picture the name held
    # is still there or in the trash.
    run(["photo.gif"], "esc", work, None, {"XDG_DATA_HOME": data})
    check(listing(work) == ["photo.gif"], "killed_mid_write: the next run left %s" % listing(work))
    kept = [c for _, c in trash_records(data, orphans=True)] + [content(old)]
    check(all(v in kept for v in versions), "killed_mid_write: %d of %d pictures lost" %
          (len([v for v in versions if v not in kept]), len(versions)))


def trash_and_no_trash(work, snaps, data):
    make_gif(os.path.join(work, "gone.gif"), 1)
    old = content(os.path.join(work, "gone.gif"))
    run(["/v:L", "gone.gif"], "alt-d", work, None, {"XDG_DATA_HOME": data})
    check(trash_records(data) == [(os.path.join(work, "gone.gif"), old)], "Alt-D: not in the trash")
    make_gif(os.path.join(work, "gone.gif"), 2)
    r, _ = run(["--no-trash", "/v:L", "gone.gif"], "alt-d", work, None, {"XDG_DATA_HOME": data})
    check(not os.path.exists(os.path.join(work, "gone.gif")) and len(trash_records(data)) == 1,
          "--no-trash: the file went to the trash or stayed")
    check(r.stderr == b"", "--no-trash: %r" % r.stderr)


def other_file_system(work, snaps, data):
    """On a file system the home trash is not on, the file system's own .Trash-UID takes the
    file; where no trash can be made the file is kept, with a line saying so."""
    if os.geteuid() != 0 or shutil.which("mount") is None:
        print("SKIP: trash on another file system (needs root to mount a tmpfs)")
        return
    disk = tempfile.mkdtemp(dir=work)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", disk], capture_output=True).returncode != 0:
        print("SKIP: trash on another file system (tmpfs cannot be mounted here)")
        return
    try:
        make_gif(os.path.join(disk, "a.gif"), 1)
        old = content(os.path.join(disk, "a.gif"))
        r, _ = run(["/v:L", "a.gif"], "alt-d", disk, None, {"XDG_DATA_HOME": data})
        own = os.path.join(disk, ".Trash-%d" % os.getuid())
        check(os.path.isfile(os.path.join(own, "files", "a.gif")) and content(os.path.join(own, "files", "a.gif")) == old,
              "other file system: a.gif not in %s" % own)
        info = os.path.join(own, "info", "a.gif.trashinfo")
        check(os.path.isfile(info) and "\nPath=a.gif\n" in open(info).read(), "other file system: bad record")
        check(r.stderr == b"", "other file system: %r" % r.stderr)
        shutil.rmtree(own)
        with open(own, "w") as f:
            f.write("not a folder")
        make_gif(os.path.join(disk, "b.gif"), 2)
        r, _ = run(["/v:L", "b.gif"], "alt-d", disk, None, {"XDG_DATA_HOME": data})
        check(os.path.exists(os.path.join(disk, "b.gif")), "no trash: b.gif deleted")
        check(r.stderr == b"tavro: b.gif was not deleted: no trash can take it\n", "no trash: %r" % r.stderr)
    finally:
        subprocess.run(["umount", disk])


def fifo(work, snaps, data):
    os.mkfifo(os.path.join(work, "a.gif"))
    os.mkfifo(os.path.join(work, "list.txt"))
    for words, message in ((["a.gif"], b"Cannot open inputfile"), (["@list.txt"], b"CANNOT FIND '@' FILE!")):
        try:
            r, _ = run(words, "esc", work, None, {"XDG_DATA_HOME": data}, timeout=20)
        except subprocess.TimeoutExpired:
            check(False, "fifo: %s blocks" % words)
            continue
        check(r.returncode == 1 and message in r.stdout, "fifo: %s gave %d %r" % (words, r.returncode, r.stdout))


def graphics_only_messages(work, snaps, data):
    """What only a graphics screen shows also reaches standard error, one line each: the end's
    messages under /e, which leaves the picture on the screen."""
    make_gif(os.path.join(work, "good.gif"), 1)
    with open(os.path.join(work, "bad.gif"), "wb") as f:
        f.write(b"GIF89a-not-really")
    for second, line in (("missing.gif", b'Cannot open inputfile "MISSING.GIF"\n'),
                         ("bad.gif", b'Not a valid picture file "BAD.GIF"\n')):
        r, _ = run(["/e", "/v:L", "good.gif", second], "enter", work, None, {"XDG_DATA_HOME": data})
        check(r.returncode == 1 and r.stderr == line, "/e %s: exit %d, standard error %r" % (second, r.returncode, r.stderr))
        r, _ = run(["/v:L", "good.gif", second], "enter", work, None, {"XDG_DATA_HOME": data})
        check(line.rstrip() in r.stdout and r.stderr == b"", "%s without /e: %r %r" % (second, r.stdout, r.stderr))


def picker_leaves_room_to_view(work, snaps, data):
    """The longest list the picker takes can be viewed in the tallest mode, test pattern and
    write menu included; a longer one ends with the program's message."""
    base = os.path.join(work, "base.gif")
    make_gif(base, 1)
    folder = os.path.join(work, "many")
    os.makedirs(folder)

    def fill(n):
        for name in os.listdir(folder):
            os.unlink(os.path.join(folder, name))
        for i in range(n):
            os.link(base, os.path.join(folder, "P%04d.GIF" % i))

    def too_many(n):
        fill(n)
        r, _ = run(["/v:Z"], "esc", folder, None, {"XDG_DATA_HOME": data})
        return b"TO MANY PICTURE NAMES!" in r.stdout

    lo, hi = 1, 5000
    check(too_many(hi), "picker: %d names did not end with the message" % hi)
    while lo < hi:
        mid = (lo + hi + 1) // 2
        if too_many(mid):
            hi = mid - 1
        else:
            lo = mid
    fill(lo)
    # The picture is written over itself: a new name would make the next picker round too long.
    r, _ = run(["--no-trash", "/v:Z"], "enter backspace esc w enter esc esc", folder, None, {"XDG_DATA_HOME": data})
    check(r.returncode == 0 and b"overflow" not in r.stdout and b"Cannot write" not in r.stderr,
          "picker: viewing one of %d names: %r %r" % (lo, r.stdout, r.stderr))
    check(content(os.path.join(folder, "P0000.GIF"))[:6] == b"GIF87a", "picker: the write from the list did not happen")


def as_ordinary_user(work, snaps, data):
    """Protected files refused, modes, symlinks and hard links kept: as nobody, not as root."""
    if os.geteuid() != 0 and os.access("/", os.W_OK):
        print("SKIP: ordinary user cases (running with root's rights but cannot drop them)")
        return
    if os.geteuid() == 0:
        if shutil.which("setpriv") is None:
            print("SKIP: ordinary user cases (no setpriv to drop root's rights)")
            return
        user = True
        os.chmod(os.path.dirname(work), 0o755)
        shutil.chown(work, "nobody", "nogroup")
        shutil.chown(data, "nobody", "nogroup")
    else:
        user = False

    def own(path):
        if user:
            shutil.chown(path, "nobody", "nogroup")

    env = {"XDG_DATA_HOME": data, "HOME": data}
    make_gif(os.path.join(work, "P.GIF"), 1)
    own(os.path.join(work, "P.GIF"))
    cases = {"ro": 0o444, "private": 0o600}
    for stem, mode in cases.items():
        path = os.path.join(work, stem + ".pcx")
        with open(path, "wb") as f:
            f.write(b"old " + stem.encode())
        own(path)
        os.chmod(path, mode)
    for stem, mode in cases.items():
        shutil.copy(os.path.join(work, "P.GIF"), os.path.join(work, stem + ".gif"))
        own(os.path.join(work, stem + ".gif"))
        r, _ = run(["/v:L", stem + ".gif"], "w up enter esc", work, None, env, user)
        path = os.path.join(work, stem + ".pcx")
        check(os.stat(path).st_mode & 0o777 == mode, "user: %s.pcx mode now %o" % (stem, os.stat(path).st_mode & 0o777))
        if stem == "ro":
            check(content(path) == b"old ro", "user: a file the user could not write was replaced")
            check(b"Cannot write RO.PCX" in r.stderr, "user: no message for the protected file: %r" % r.stderr)
        else:
            check(content(path)[:1] == b"\x0a", "user: the 0600 file was not written")
    # A picture written over itself keeps its mode too.
    os.chmod(os.path.join(work, "private.gif"), 0o600)
    run(["/v:L", "private.gif"], "w enter esc", work, None, env, user)
    check(os.stat(os.path.join(work, "private.gif")).st_mode & 0o777 == 0o600, "user: a 0600 picture written over itself")
    # Alt-D refuses a file the user could not delete.
    os.chmod(os.path.join(work, "ro.gif"), 0o444)
    r, _ = run(["/v:L", "ro.gif"], "alt-d", work, None, env, user)
    check(os.path.exists(os.path.join(work, "ro.gif")), "user: Alt-D deleted a read-only file")
    # Links: the link stays and its target is replaced; a second hard link sees the new content.
    os.makedirs(os.path.join(work, "real"))
    own(os.path.join(work, "real"))
    shutil.copy(os.path.join(work, "P.GIF"), os.path.join(work, "real", "target.gif"))
    own(os.path.join(work, "real", "target.gif"))
    os.symlink("real/target.gif", os.path.join(work, "link.gif"))
    shutil.copy(os.path.join(work, "P.GIF"), os.path.join(work, "one.gif"))
    own(os.path.join(work, "one.gif"))
    os.link(os.path.join(work, "one.gif"), os.path.join(work, "two.gif"))
    inode = os.stat(os.path.join(work, "one.gif")).st_ino
    for name in ("link.gif", "one.gif"):
        r, _ = run(["/v:L", name], "tab w enter esc", work, None, env, user)
        check(b"Cannot write" not in r.stderr, "user: writing %s: %r" % (name, r.stderr))
    check(os.path.islink(os.path.join(work, "link.gif")), "user: the symlink became a file")
    with Image.open(os.path.join(work, "real", "target.gif")) as im:
        check(im.size == (320, 200), "user: the symlink's target was not replaced (size %s)" % (im.size,))
    check(os.stat(os.path.join(work, "one.gif")).st_ino == inode, "user: the hard link was broken")
    check(content(os.path.join(work, "one.gif")) == content(os.path.join(work, "two.gif")), "user: the other link differs")
    with Image.open(os.path.join(work, "two.gif")) as im:
        check(im.size == (320, 200), "user: the hard link was not rewritten (size %s)" % (im.size,))
    fifo_path = os.path.join(work, "f.gif")
    os.mkfifo(fifo_path)
    try:
        r, _ = run(["f.gif"], "esc", work, None, env, user, timeout=20)
        check(r.returncode == 1, "user: a FIFO gave exit %d" % r.returncode)
    except subprocess.TimeoutExpired:
        check(False, "user: a FIFO blocks")


def main():
    if not os.access(BINARY, os.X_OK):
        print("SKIP: no tavro binary at " + BINARY)
        return 0
    with tempfile.TemporaryDirectory() as root:
        os.chmod(root, 0o755)
        snaps = os.path.join(root, "snaps")
        for case in [aliases_keep_their_files, case_clash, long_folder, faults, killed_mid_write, trash_and_no_trash, other_file_system, fifo,
                     graphics_only_messages, picker_leaves_room_to_view, as_ordinary_user]:
            work = os.path.join(root, case.__name__)
            data = os.path.join(root, case.__name__ + "-data")
            os.makedirs(work)
            os.makedirs(data)
            case(work, snaps, data)
    for f in failures:
        print("FAIL: " + f)
    print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
