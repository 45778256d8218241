#!/usr/bin/python3
"""Host names that DOS or the viewer would read as something else: each command word naming a
file is that file, shown, deleted (Alt-D) and written (W) as itself, never a file it resembles.
Names like paths, drives, wildcards, list files, options, ranges, a trailing dot, a newline;
quoted wildcards (one that matches nothing is an error, 'dir/*' is every picture); list files
as ls and find write them; and targets of W in another format beside names that share their
DOS name. Runs as an ordinary user when the test runs as root. Pictures are made with Pillow
and told apart by the colour in the middle of the screen."""
import configparser
import glob
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import urllib.parse

from PIL import Image

SOURCE = os.environ.get("TAVRO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BINARY = os.environ.get("TAVRO_BINARY", os.path.join(SOURCE, "build", "tavro"))

failures = []
PALETTE = [0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0, 255, 0, 255, 0, 255, 255, 255, 255, 255]
USER = None  # (uid, gid) of the ordinary user the runs use, when the test runs as root


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def colour_of(index):
    return tuple(PALETTE[3 * index:3 * index + 3])


def make_gif(path, index):
    """A 320 x 200 picture of one colour: it fills the screen of mode L."""
    im = Image.new("P", (320, 200), index)
    im.putpalette(PALETTE + [0] * (768 - len(PALETTE)))
    im.save(path, format="GIF")
    give(path)


def give(path):
    if USER:
        os.chown(path, *USER)


def content(path):
    with open(path, "rb") as f:
        return f.read()


class Folder:
    """A fresh folder with its own trash, owned by the user the runs use."""

    def __init__(self, root, name):
        self.path = os.path.join(root, name)
        self.data = os.path.join(root, name + "-data")
        self.snaps = os.path.join(root, name + "-snaps")
        for d in (self.path, self.data):
            os.makedirs(d)
            give(d)

    def __truediv__(self, name):
        return os.path.join(self.path, name)

    def files(self):
        return sorted(os.listdir(self.path))

    def run(self, words, keys, cwd=None):
        """The viewer in mode L with `keys`: the result and the colour of each picture shown."""
        shutil.rmtree(self.snaps, ignore_errors=True)
        os.makedirs(self.snaps)
        give(self.snaps)
        command = [BINARY, "--display=none", "--snapshot=" + self.snaps, "--keys=" + keys, "/v:l"] + words
        if USER:
            command = ["setpriv", "--reuid=%d" % USER[0], "--regid=%d" % USER[1], "--clear-groups", "--"] + command
        env = dict(os.environ, XDG_DATA_HOME=self.data, HOME=self.data)
        r = subprocess.run(command, cwd=cwd or self.path, capture_output=True, timeout=60, env=env)
        colours = []
        for f in sorted(glob.glob(os.path.join(self.snaps, "*.png"))):
            if os.path.exists(f[:-4] + ".txt"):
                continue
            im = Image.open(f).convert("RGB")
            colours.append(im.getpixel((im.width // 2, im.height // 2)))
        return r, colours

    def trashed(self):
        """The original paths of what is in the trash."""
        info = os.path.join(self.data, "Trash", "info")
        out = []
        for name in sorted(os.listdir(info)) if os.path.isdir(info) else []:
            parser = configparser.ConfigParser(interpolation=None)
            parser.optionxform = str
            parser.read(os.path.join(info, name))
            out.append(urllib.parse.unquote(parser["Trash Info"]["Path"]))
        return out


def deleted_alone(folder, word, index, what):
    """`word` names a file of the folder: the viewer shows it, and Alt-D takes that file alone."""
    before, trash = folder.files(), folder.trashed()
    r, colours = folder.run([word], "alt-d esc")
    check(colours[:1] == [colour_of(index)], "%s: shown %s, expected %s" % (what, colours[:1], colour_of(index)))
    check(folder.files() == [f for f in before if f != os.path.basename(word)],
          "%s: files after Alt-D %s" % (what, folder.files()))
    added = [t for t in folder.trashed() if t not in trash]
    check(added == [os.path.realpath(folder / word)], "%s: the trash gained %s" % (what, added))


def names_as_typed(root):
    """Each hard name from a shell glob (or typed) is itself: shown, and Alt-D moves it alone."""
    f = Folder(root, "typed")
    outside = os.path.join(root, "victim.gif")
    make_gif(outside, 5)
    cases = [("..\\victim.gif", 1), ("c:x.gif", 2), ("what?.gif", 3), ("@x.gif", 4), ("-k.gif", 1),
             ("frame01+20", 2), ("photo.", 3), ("new\nline.gif", 4), ("two words.gif", 1)]
    # The files each of them would be taken for, if read the way DOS or the viewer reads them.
    for name, index in [("x.gif", 5), ("whatx.gif", 5), ("frame01.gif", 5), ("photo.gif", 5), ("line.gif", 5)]:
        make_gif(f / name, index)
    for name, index in cases:
        make_gif(f / name, index)
    for name, index in cases:
        deleted_alone(f, name, index, repr(name))
    check(f.files() == ["frame01.gif", "line.gif", "photo.gif", "whatx.gif", "x.gif"], "typed: left %s" % f.files())
    check(content(outside)[:6] == b"GIF87a", "typed: the picture outside the folder was touched")

    # A shell glob of every name shows each one once, in order, with no option turned on.
    g = Folder(root, "glob")
    names = sorted(name for name, _ in cases if not name.startswith("."))
    for i, name in enumerate(names):
        make_gif(g / name, 1 + i % 5)
    make_gif(g / "whatx.gif", 0)
    r, colours = g.run(names, " ".join(["space"] * len(names)))
    check(r.returncode == 0, "glob: exit %d %r" % (r.returncode, r.stdout))
    shown = [c for c in colours]
    # Neighbouring pictures of one colour make one screen: count changes of colour instead.
    expected = [colour_of(1 + i % 5) for i in range(len(names))]
    merged = [c for i, c in enumerate(expected) if i == 0 or c != expected[i - 1]]
    check(shown == merged, "glob: shown %s, expected %s" % (shown, merged))

    # A folder named "..\.." is a folder of this one, not two above.
    d = Folder(root, "dots")
    os.makedirs(d / "..\\..")
    give(d / "..\\..")
    make_gif(d / "..\\../in.gif", 2)
    make_gif(os.path.join(root, "in.gif"), 5)
    r, colours = d.run(["..\\../in.gif"], "alt-d esc")
    check(colours[:1] == [colour_of(2)], "..\\..: shown %s" % colours[:1])
    check(not os.path.exists(d / "..\\../in.gif") and os.path.exists(os.path.join(root, "in.gif")),
          "..\\..: Alt-D took the wrong file")


def folder_word_first(root):
    """A folder word before the names: the viewer looks for every name in that folder, so a file
    named beside it is handed over from there, and Alt-D takes that file, not its namesake."""
    f = Folder(root, "prefix")
    os.makedirs(f / "pics")
    give(f / "pics")
    make_gif(f / "a.gif", 1)
    make_gif(f / "pics/a.gif", 2)
    r, colours = f.run(["pics/", "a.gif"], "alt-d esc")
    check(colours[:1] == [colour_of(1)], "folder word: shown %s" % colours[:1])
    check(f.files() == ["pics"] and os.listdir(f / "pics") == ["a.gif"], "folder word: Alt-D took the wrong a.gif")


def quoted_wildcards(root):
    """A wildcard the shell left alone: DOS's pattern in a folder of DOS names. No match is an
    error; "*" alone is every picture; a file named like a list file is never read as one."""
    f = Folder(root, "wild")
    make_gif(f / "what?.gif", 3)
    make_gif(f / "whatx.gif", 4)
    r, colours = f.run(["what?.gif"], "alt-d esc")
    check(colours[:1] == [colour_of(3)] and f.files() == ["whatx.gif"], "what?.gif: shown %s, left %s" % (colours, f.files()))

    # "@list.gif" beside a list file "list.gif" that names a picture outside.
    make_gif(f / "@list.gif", 1)
    outside = os.path.join(root, "outside.gif")
    make_gif(outside, 5)
    with open(f / "list.gif", "w") as out:
        out.write(outside + "\n")
    give(f / "list.gif")
    r, colours = f.run(["*.gif"], "alt-d esc")
    check(colours[:1] == [colour_of(1)], "@list.gif: shown %s" % colours)
    check(colour_of(5) not in colours and os.path.exists(outside), "@list.gif: the picture outside was shown or taken")
    check(not os.path.exists(f / "@list.gif"), "@list.gif: Alt-D did not take it")

    r, _ = f.run(["*.pcx"], "esc")
    check(r.returncode == 2 and b"*.pcx" in r.stderr and not glob.glob(os.path.join(f.snaps, "*.png")),
          "no match: exit %d, %r" % (r.returncode, r.stderr))
    r, _ = f.run(["nofolder/*.gif"], "esc")
    check(r.returncode == 2, "no folder: exit %d" % r.returncode)

    p = Folder(root, "star")
    os.makedirs(p / "pics")
    give(p / "pics")
    for name, index in [("a.gif", 1), ("b.pcx", 2), ("c d.gif", 3)]:
        make_gif(p / ("pics/" + name), index)
    with open(p / "pics/notes.txt", "w") as out:
        out.write("not a picture")
    r, colours = p.run(["pics/*"], "space space space")
    check(r.returncode == 0 and colours == [colour_of(1), colour_of(2), colour_of(3)],
          "pics/*: exit %d, shown %s, %r" % (r.returncode, colours, r.stdout))


def list_files(root):
    """A list written by find or ls: names with blanks and UTF-8, CRLF or LF, one a line."""
    f = Folder(root, "lists")
    os.makedirs(f / "pics")
    give(f / "pics")
    for name, index in [("my photo.gif", 1), ("caf\u00e9.gif", 2), ("\u96ea.gif", 3), ("x.gif", 4)]:
        make_gif(f / ("pics/" + name), index)
    found = subprocess.run(["find", "pics", "-name", "*.gif"], cwd=f.path, capture_output=True, check=True).stdout
    with open(f / "found.txt", "wb") as out:
        out.write(found.replace(b"\n", b"\r\n"))
    give(f / "found.txt")
    names = found.decode().split("\n")[:-1]
    expected = [colour_of({"my photo.gif": 1, "caf\u00e9.gif": 2, "\u96ea.gif": 3, "x.gif": 4}[os.path.basename(n)])
                for n in names]
    r, colours = f.run(["@found.txt"], "space space space space")
    check(r.returncode == 0 and colours == expected, "find list: exit %d, shown %s, expected %s, %r" %
          (r.returncode, colours, expected, r.stdout))
    # ls names the files of its folder: the list is read from there, as the viewer reads one.
    listed = subprocess.run(["ls", "-1"], cwd=f / "pics", capture_output=True, check=True).stdout
    with open(f / "ls.txt", "wb") as out:
        out.write(listed)
    give(f / "ls.txt")
    expected = [colour_of({"my photo.gif": 1, "caf\u00e9.gif": 2, "\u96ea.gif": 3, "x.gif": 4}[n])
                for n in listed.decode().split("\n")[:-1]]
    r, colours = f.run(["@../ls.txt"], "space space space space", cwd=f / "pics")
    check(r.returncode == 0 and colours == expected, "ls list: exit %d, shown %s, expected %s" % (r.returncode, colours, expected))


def targets(root):
    """W in another format writes the picture's own name with the new extension; a file that
    only shares its DOS name (an alias-like real name, a case twin) is never touched."""
    f = Folder(root, "targets")
    make_gif(f / "my photo.gif", 1)
    with open(f / "MYPHOT~1.PCX", "wb") as out:
        out.write(b"unrelated")
    give(f / "MYPHOT~1.PCX")
    r, _ = f.run(["my photo.gif"], "w up enter esc")
    check(content(f / "MYPHOT~1.PCX") == b"unrelated", "my photo: MYPHOT~1.PCX was replaced")
    if check(os.path.exists(f / "my photo.pcx"), "my photo: no my photo.pcx, files %s" % f.files()):
        with Image.open(f / "my photo.pcx") as im:
            check(im.format == "PCX" and im.convert("RGB").getpixel((0, 0)) == colour_of(1), "my photo.pcx: not the picture")

    make_gif(f / "a.gif", 2)
    with open(f / "a.PcX", "wb") as out:
        out.write(b"case twin")
    give(f / "a.PcX")
    f.run(["a.gif"], "w up enter esc")
    check(content(f / "a.PcX") == b"case twin", "a.gif: a.PcX was replaced")
    check(os.path.exists(f / "a.pcx"), "a.gif: no a.pcx, files %s" % f.files())
    # Written again, the picture's own target is replaced (the old one goes to the trash).
    before = content(f / "a.pcx") if os.path.exists(f / "a.pcx") else None
    f.run(["a.gif"], "+ w up enter esc")
    check(before and content(f / "a.pcx") != before and content(f / "a.PcX") == b"case twin", "a.gif again: a.pcx not replaced")
    check(f.trashed() == [f / "a.pcx"], "a.gif again: trash holds %s" % f.trashed())
    check(f.files() == ["MYPHOT~1.PCX", "a.PcX", "a.gif", "a.pcx", "my photo.gif", "my photo.pcx"],
          "targets: files %s" % f.files())


def ordinary_user():
    """An ordinary user's uid and gid when running as root: nobody, or a user made for it."""
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        return None
    try:
        entry = pwd.getpwnam("nobody")
        return entry.pw_uid, entry.pw_gid
    except KeyError:
        return None


def main():
    global USER
    if not os.access(BINARY, os.X_OK):
        print("SKIP: no tavro binary at " + BINARY)
        return 0
    USER = ordinary_user()
    if USER is None and os.geteuid() == 0:
        print("note: no ordinary user to run as; running as root")
    with tempfile.TemporaryDirectory() as root:
        os.chmod(root, 0o755)
        for case in (names_as_typed, folder_word_first, quoted_wildcards, list_files, targets):
            case(root)
    for f in failures:
        print("FAIL: " + f)
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
