#!/usr/bin/python3
"""tavro installed on a desktop, checked with the desktop's own clients.

The tree `cmake --install` makes (or, with TAVRO_PREFIX, a tree the Debian package was unpacked
into) is put on PATH and XDG_DATA_DIRS of a private home. Then: the installed tavro shows a
picture headless and loads its display modules from its private folder; desktop-file-validate
passes the entry; xdg-mime (through File::MimeInfo, as on a desktop without a session) gives the
new types to a PIC, a BSAVE and a CLP file and none of them to a BASIC program's text named .bas
or a GIF named .pic, and names tavro's entry as the default once it is made one; `man -l` renders
the page, which names every option --help names (as the README does); --thumbnail writes the
picture of the export scaled down, leaves no file for a bad picture and never changes the input;
and tumbler, over D-Bus in its own session bus, writes the thumbnails of a GIF, a PCX, a PIC, a
BSAVE and a CLP file into the cache with the pixels of the export scaled down, and a failure
record for a broken file."""
import glob
import hashlib
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageChops, ImageStat

from common import BINARY, SOURCE, check, report

DEMO = os.path.join(SOURCE, "demo")
PICTURES = {  # file: the type a desktop gives it
    "sunset.gif": "image/gif",
    "hercules.pcx": "image/vnd.zbrush.pcx",
    "plasma.pic": "image/x-dos-pic",
    "diamonds.bas": "image/x-bsave-screen",
    "bars.clp": "image/x-dos-clp",
}
TUMBLERD = glob.glob("/usr/lib/*/tumbler-1/tumblerd")


def missing(*tools):
    return [t for t in tools if shutil.which(t) is None]


def install_tree(work):
    """The prefix to test: TAVRO_PREFIX, else `cmake --install` of tavro's build into work."""
    given = os.environ.get("TAVRO_PREFIX")
    if given:
        return given
    prefix = os.path.join(work, "prefix")
    r = subprocess.run(["cmake", "--install", os.path.dirname(BINARY), "--prefix", prefix], capture_output=True, timeout=120)
    check(r.returncode == 0, "cmake --install: %r" % r.stderr[-300:])
    return prefix


def environment(work, prefix):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "DBUS_", "DESKTOP_")) and k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    home = os.path.join(work, "home")
    for d in ("home", "home/config/tumbler", "home/cache", "home/data"):
        os.makedirs(os.path.join(work, d), exist_ok=True)
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(work, "home/config"), XDG_CACHE_HOME=os.path.join(work, "home/cache"),
               XDG_DATA_HOME=os.path.join(work, "home/data"), XDG_DATA_DIRS=os.path.join(prefix, "share") + ":/usr/share",
               PATH=os.path.join(prefix, "bin") + ":" + env.get("PATH", "/usr/bin:/bin"), MANWIDTH="100", LC_ALL="C.UTF-8")
    # What a package's trigger does on installation.
    subprocess.run(["update-mime-database", os.path.join(prefix, "share", "mime")], capture_output=True, env=env, timeout=120)
    return env


def installed_binary(work, prefix, env):
    tavro = os.path.join(prefix, "bin", "tavro")
    if not check(os.access(tavro, os.X_OK), "installed: %s" % tavro):
        return
    check(not glob.glob(os.path.join(prefix, "bin", "*.so")), "installed: no module beside the binary")
    modules = glob.glob(os.path.join(prefix, "lib", "**", "tavro", "tavro-*.so"), recursive=True)
    check(len(modules) == 2, "installed: both modules in a private library folder, not %s" % modules)
    shots = os.path.join(work, "shots")
    r = subprocess.run([tavro, "--display=none", "--snapshot=" + shots, "--keys=esc", os.path.join(DEMO, "wheel.gif")],
                       capture_output=True, env=env, timeout=120)
    pngs = [f for f in glob.glob(os.path.join(shots, "*.png")) if not os.path.exists(f[:-4] + ".txt")]
    check(r.returncode == 0 and pngs, "installed: the headless tavro shows a picture (%d, %r)" % (r.returncode, r.stderr[-200:]))
    # The terminal display is a module: a pseudo-terminal makes tavro load it.
    master, slave = os.openpty()
    r = subprocess.run([tavro, "--display=terminal", "--term=symbols", "--keys=esc", os.path.join(DEMO, "wheel.gif")],
                       stdin=slave, stdout=slave, stderr=subprocess.PIPE, env=dict(env, TERM="xterm-256color"), timeout=120)
    os.close(slave)
    os.close(master)
    check(r.returncode == 0 and b"missing" not in r.stderr, "installed: the terminal module is found and runs (%d, %r)" % (r.returncode, r.stderr[-300:]))
    r = subprocess.run([tavro, "--version"], capture_output=True, env=env, timeout=60)
    check(r.returncode == 0 and re.match(rb"tavro \(TAVRO for Linux\) \d+\.\d+\n", r.stdout), "--version as GNU and Debian tools: %r" % r.stdout)


def desktop_entry(prefix, env):
    entry = os.path.join(prefix, "share", "applications", "tavro.desktop")
    r = subprocess.run(["desktop-file-validate", entry], capture_output=True, env=env, timeout=60)
    check(r.returncode == 0 and not r.stdout.strip(), "desktop-file-validate: %r" % r.stdout)
    text = open(entry).read()
    check(re.search(r"^Exec=tavro --display=window %F$", text, re.M), "the entry opens the files given, in a window")
    mime = re.search(r"^MimeType=(.*)$", text, re.M).group(1).split(";")
    check(set(PICTURES.values()) <= set(mime), "the entry lists %s" % sorted(PICTURES.values()))


def mime_types(work, env):
    folder = os.path.join(work, "types")
    os.makedirs(folder)
    for name in PICTURES:
        shutil.copy(os.path.join(DEMO, name), folder)
    # A BASIC program's text, one with a line starting with what a CLP header holds, and a GIF
    # named as a PIC.
    with open(os.path.join(folder, "prog.bas"), "w") as f:
        f.write('10 REM A BASIC PROGRAM\r\n20 PRINT "HELLO"\r\n1 GOTO 20\r\n')
    with open(os.path.join(folder, "lines.bas"), "wb") as f:
        f.write(b"10 CLS\r\n\x01\xfd\x00\x00\x00\x00\x40\r\n")
    shutil.copy(os.path.join(DEMO, "wheel.gif"), os.path.join(folder, "x.pic"))
    expected = dict(PICTURES, **{"prog.bas": None, "lines.bas": None, "x.pic": "image/gif"})
    ours = {"image/x-dos-pic", "image/x-bsave-screen", "image/x-dos-clp"}
    for name, want in expected.items():
        r = subprocess.run(["xdg-mime", "query", "filetype", os.path.join(folder, name)], capture_output=True, env=env, timeout=60)
        got = r.stdout.decode().strip()
        if want is None:
            check(r.returncode == 0 and got and got not in ours, "xdg-mime: %s is not taken for a picture (%r)" % (name, got))
        else:
            check(got == want, "xdg-mime: %s is %s, not %r" % (name, want, got))
    for mime in PICTURES.values():
        subprocess.run(["xdg-mime", "default", "tavro.desktop", mime], env=env, timeout=60)
        r = subprocess.run(["xdg-mime", "query", "default", mime], capture_output=True, env=env, timeout=60)
        check(r.stdout.decode().strip() == "tavro.desktop", "xdg-mime: the default for %s is tavro's entry, not %r" % (mime, r.stdout))


def options_of(text):
    return set(re.findall(r"(?<![\w-])--[a-z][a-z-]+", text)) - {"--options"}


def manual(prefix, env):
    page = glob.glob(os.path.join(prefix, "share", "man", "man1", "tavro.1*"))
    if not check(len(page) == 1, "the manual page is installed: %s" % page):
        return
    r = subprocess.run(["man", "-l", page[0]], capture_output=True, env=dict(env, MANPAGER="cat", PAGER="cat"), timeout=60)
    rendered = re.sub(r".\x08", "", r.stdout.decode("utf-8", "replace"))
    check(r.returncode == 0 and "tavro" in rendered and "EXIT" not in r.stderr.decode(), "man -l renders the page: %r" % r.stderr[-200:])
    help_text = subprocess.run([BINARY, "--help"], capture_output=True, timeout=60).stdout.decode()
    wanted = options_of(help_text)
    check(len(wanted) > 10, "--help names the options: %s" % sorted(wanted))
    check(not wanted - options_of(rendered), "the manual names every option of --help; missing %s" % sorted(wanted - options_of(rendered)))
    readme = open(os.path.join(SOURCE, "README.md")).read()
    check(not wanted - options_of(readme), "the README names every option of --help; missing %s" % sorted(wanted - options_of(readme)))
    # man justifies its lines by widening the blanks between words.
    flowing = re.sub(r"\s+", " ", rendered)
    for heading in ("FILES", "Keys while a picture is shown", "Exit code"):
        check(heading in flowing, "the manual has %r" % heading)


def area_scaled(picture, size):
    """The picture scaled down to fit `size` (never up), each pixel the mean of the area it
    covers: an exact nearest-neighbour enlargement to a common multiple of both sizes, then
    Pillow's integer box reduction, one axis at a time."""
    width, height = picture.size
    longer = max(width, height)
    if longer <= size:
        return picture
    w, h = max(1, (width * size + longer // 2) // longer), max(1, (height * size + longer // 2) // longer)
    g = math.gcd(width, w)
    picture = picture.resize((width * (w // g), height), Image.NEAREST).reduce((width // g, 1))
    g = math.gcd(height, h)
    return picture.resize((w, height * (h // g)), Image.NEAREST).reduce((1, height // g))


def scaled_export(work, env, tavro, name, size):
    """The export of the demo picture on the default machine, scaled down to fit `size`."""
    out = os.path.join(work, "export-" + name)
    if not os.path.isdir(out):
        subprocess.run([tavro, "--display=none", "--export=" + out, "--keys=esc", os.path.join(DEMO, name)],
                       capture_output=True, env=env, timeout=120)
    return area_scaled(Image.open(os.path.join(out, name + ".png")).convert("RGB"), size)


def close_to(a, b):
    """The same size and colours (within the rounding of the oracle's two passes)."""
    if a.size != b.size:
        return False
    difference = ImageChops.difference(a.convert("RGB"), b.convert("RGB"))
    return max(ImageStat.Stat(difference).mean) < 0.5 and max(high for _, high in difference.getextrema()) <= 2


def thumbnail_option(work, prefix, env):
    tavro = os.path.join(prefix, "bin", "tavro")
    folder = os.path.join(work, "thumbs")
    os.makedirs(folder)
    for name in PICTURES:
        source = os.path.join(DEMO, name)
        before = (open(source, "rb").read(), os.stat(source).st_mtime_ns)
        out = os.path.join(folder, name + ".png")
        r = subprocess.run([tavro, "--thumbnail=64", source, out], capture_output=True, env=env, timeout=120)
        if not check(r.returncode == 0 and os.path.exists(out), "--thumbnail of %s: %d %r" % (name, r.returncode, r.stderr[-200:])):
            continue
        got = Image.open(out)
        check(max(got.size) == 64, "--thumbnail=64 of %s: 64 on the longer side, not %s" % (name, got.size))
        check(close_to(got, scaled_export(work, env, tavro, name, 64)), "--thumbnail of %s: the export's pixels scaled down" % name)
        check((open(source, "rb").read(), os.stat(source).st_mtime_ns) == before, "--thumbnail leaves %s as it was" % name)
    # Never scaled up.
    small = os.path.join(folder, "small.gif")
    Image.new("P", (20, 10), 1).save(small)
    out = os.path.join(folder, "small.png")
    r = subprocess.run([tavro, "--thumbnail=256", small, out], capture_output=True, env=env, timeout=120)
    check(r.returncode == 0 and Image.open(out).size == (20, 10), "--thumbnail keeps a small picture's size")
    # Bad inputs: a broken picture, a folder, a missing file, a missing output folder.
    broken = os.path.join(folder, "broken.gif")
    with open(broken, "wb") as f:
        f.write(b"GIF89a\x10\x00\x10\x00garbage")
    for what, args in [("a broken picture", [broken, os.path.join(folder, "broken.png")]),
                       ("a folder", [folder, os.path.join(folder, "folder.png")]),
                       ("a missing file", [os.path.join(folder, "none.gif"), os.path.join(folder, "none.png")]),
                       ("an output folder that does not exist", [small, os.path.join(folder, "no", "x.png")]),
                       ("one name", [small])]:
        r = subprocess.run([tavro, "--thumbnail=64"] + args, capture_output=True, env=env, timeout=120)
        check(r.returncode != 0 and (len(args) < 2 or not os.path.exists(args[1])),
              "--thumbnail of %s: exit %d and no output file" % (what, r.returncode))


def tumbler(work, prefix, env):
    if not TUMBLERD or missing("dbus-run-session", "dbus-monitor", "gdbus"):
        print("SKIP: tumbler or D-Bus tools are missing; thumbnails over D-Bus not checked")
        return
    folder = os.path.join(work, "tumbler")
    os.makedirs(folder)
    uris, types = [], []
    for name, mime in list(PICTURES.items()) + [("broken.gif", "image/gif")]:
        path = os.path.join(folder, name)
        if name == "broken.gif":
            with open(path, "wb") as f:
                f.write(b"GIF89a\x10\x00\x10\x00garbage")
        else:
            shutil.copy(os.path.join(DEMO, name), path)
        uris.append("file://" + path)
        types.append(mime)
    # tumbler prefers gdk-pixbuf for GIF: off here, so that every file is tavro's.
    with open(os.path.join(env["XDG_CONFIG_HOME"], "tumbler", "tumbler.rc"), "w") as f:
        f.write("[PixbufThumbnailer]\nDisabled=true\n[DesktopThumbnailer]\nDisabled=false\nPriority=9\nLocations=\nExcludes=\nMaxFileSize=0\n")
    # In the session: tumblerd, then the request, then wait for its Finished signal.
    session = """
%(tumblerd)s >/dev/null 2>&1 &
gdbus wait --session --timeout 120 org.freedesktop.thumbnails.Thumbnailer1 || exit 3
dbus-monitor --session "type='signal',interface='org.freedesktop.thumbnails.Thumbnailer1'" > "$1/signals" &
# Its own NameLost: it has become a monitor and hears every signal from here on.
for i in $(seq 600); do grep -q member=NameLost "$1/signals" && break; sleep 0.2; done
gdbus call --session --dest org.freedesktop.thumbnails.Thumbnailer1 --object-path /org/freedesktop/thumbnails/Thumbnailer1 \
  --method org.freedesktop.thumbnails.Thumbnailer1.Queue "%(uris)s" "%(types)s" normal default 0 >/dev/null || exit 4
for i in $(seq 600); do grep -q member=Finished "$1/signals" && exit 0; sleep 0.5; done
exit 5
""" % {"tumblerd": TUMBLERD[0], "uris": repr(uris), "types": repr(types)}
    r = subprocess.run(["dbus-run-session", "--", "sh", "-c", session, "sh", folder], capture_output=True, env=env, timeout=400)
    if not check(r.returncode == 0, "tumbler finished the request (%d, %r)" % (r.returncode, r.stderr[-300:])):
        return
    cache = os.path.join(env["XDG_CACHE_HOME"], "thumbnails")
    signals = open(os.path.join(folder, "signals")).read()
    tavro = os.path.join(prefix, "bin", "tavro")
    for uri in uris:
        digest = hashlib.md5(uri.encode()).hexdigest() + ".png"
        name = os.path.basename(uri)
        normal = os.path.join(cache, "normal", digest)
        failed = glob.glob(os.path.join(cache, "fail", "*", digest))
        if name == "broken.gif":
            # tumbler 4.18 keeps its failures in memory and says so in an Error signal naming
            # the file, where GNOME's thumbnail factory writes fail/ records.
            check(not os.path.exists(normal), "tumbler: no thumbnail of the broken file")
            check(failed or re.search(r"member=Error.*?string \"%s\"" % re.escape(uri), signals, re.S),
                  "tumbler: a failure for the broken file (in fail/ or an Error signal)")
            continue
        if not check(os.path.exists(normal), "tumbler: a thumbnail of %s in the cache" % name):
            continue
        got = Image.open(normal)
        check(got.info.get("Thumb::URI") == uri, "tumbler: the thumbnail of %s names its file" % name)
        check(close_to(got.convert("RGB"), scaled_export(work, env, tavro, name, 128)),
              "tumbler: the thumbnail of %s is the export's pixels scaled down" % name)


def main():
    lacking = missing("desktop-file-validate", "xdg-mime", "mimetype", "man", "update-mime-database")
    if lacking:
        print("SKIP: %s missing (scripts/deps.sh test installs them)" % ", ".join(lacking))
        return 0
    work = tempfile.mkdtemp(prefix="tavro-desktop-")
    try:
        prefix = install_tree(work)
        env = environment(work, prefix)
        installed_binary(work, prefix, env)
        desktop_entry(prefix, env)
        mime_types(work, env)
        manual(prefix, env)
        thumbnail_option(work, prefix, env)
        tumbler(work, prefix, env)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return report()


if __name__ == "__main__":
    sys.exit(main())
