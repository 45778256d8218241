#!/usr/bin/env python3
"""The line between the three trees, tried with the build's own compile commands.

Each case is a small file compiled exactly as a file of one library is (its flags taken from
compile_commands.json): the controls must compile, and every file that crosses the line must
fail for the reason the build gives (a poisoned call, a stand-in header, a header the library's
include root does not hold). A control that fails means the cases prove nothing.
"""
import json, os, shlex, subprocess, sys, tempfile

CASES = [
    # library, expect, what the file says, the compiler's reason
    ("viewer", "ok", '#include "viewer/program.h"\n#include <string>\n#include <vector>\n'
                     '#include <algorithm>\n#include <sstream>\nint f() { return 0; }\n', None),
    ("viewer", "fail", "#include <SDL.h>\n", "host facility"),
    ("viewer", "fail", "#include <SDL2/SDL.h>\n", "host facility"),
    ("viewer", "fail", "#include <png.h>\n", "host facility"),
    ("viewer", "fail", "#include <cstdio>\n", "host facility"),
    ("viewer", "fail", "#include <stdio.h>\n", "host facility"),
    ("viewer", "fail", "#include <unistd.h>\n", "host facility"),
    ("viewer", "fail", "#include <fcntl.h>\n", "host facility"),
    ("viewer", "fail", "#include <iostream>\n", "host facility"),
    ("viewer", "fail", "#include <fstream>\n", "host facility"),
    ("viewer", "fail", "#include <filesystem>\n", "host facility"),
    ("viewer", "fail", 'int f() { return printf("x"); }\n', "poisoned"),
    ("viewer", "fail", 'int f() { return std::printf("x"); }\n', "poisoned"),
    ("viewer", "fail", 'void* f() { return fopen("x", "r"); }\n', "poisoned"),
    ("viewer", "fail", "void f() { std::exit(1); }\n", "poisoned"),
    ("viewer", "fail", 'const char* f() { return std::getenv("HOME"); }\n', "poisoned"),
    ("viewer", "fail", 'int f() { return puts("x"); }\n', "poisoned"),
    ("pc", "ok", '#include "pc/machine.h"\nint f() { return 0; }\n', None),
    ("pc", "fail", '#include "viewer/program.h"\n', "viewer/program.h"),
    ("pc", "fail", '#include "host/launcher.h"\n', "host/launcher.h"),
    ("host", "ok", '#include "host/launcher.h"\n#include "pc/machine.h"\nint f() { return 0; }\n', None),
    ("host", "fail", '#include "viewer/program.h"\n', "viewer/program.h"),
    ("host", "fail", '#include "viewer/formats/picture.h"\n', "viewer/formats/picture.h"),
]

# A file of each library whose compile command stands for the library's.
SAMPLES = {"viewer": "/src/viewer/program.cpp", "pc": "/src/pc/bus.cpp", "host": "/src/host/launcher.cpp"}


def command_for(entries, library):
    for e in entries:
        if e["file"].endswith(SAMPLES[library]):
            args = e.get("arguments") or shlex.split(e["command"])
            return e["directory"], args, e["file"]
    sys.exit(f"no compile command for {SAMPLES[library]}")


def main():
    entries = json.load(open(sys.argv[1]))
    passed = failed = 0
    with tempfile.TemporaryDirectory(prefix="tavro-boundary-") as tmp:
        for number, (library, expect, text, reason) in enumerate(CASES):
            directory, args, sample = command_for(entries, library)
            source = os.path.join(tmp, f"case{number}.cpp")
            with open(source, "w") as f:
                f.write(text)
            run = []
            skip = False
            for i, a in enumerate(args):
                if skip:
                    skip = False
                    continue
                if a in ("-o", "-MF", "-MT", "-MQ"):
                    skip = True
                    continue
                if a in ("-MD", "-MMD"):
                    continue
                run.append(source if a == sample or a.endswith(SAMPLES[library]) else a)
            run += ["-o", os.devnull]
            result = subprocess.run(run, cwd=directory, capture_output=True, text=True)
            out = result.stdout + result.stderr
            if expect == "ok":
                good = result.returncode == 0
            else:
                good = result.returncode != 0 and reason in out
            label = f"{library}: {text.strip().splitlines()[0]}"
            if good:
                passed += 1
            else:
                failed += 1
                print(f"FAILED {label} (expected {expect}{', ' + reason if reason else ''})\n{out[-1500:]}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
