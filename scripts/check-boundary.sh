#!/usr/bin/env bash
# The program's folders reach the machine only through the emulated PC: no host I/O, no SDL,
# no libpng; and the lower folders reach the control layer only through src/viewer/services.h. Prints
# the offending lines and fails when one creeps in.
set -u
root=${1:-.}
hits=$(grep -nE '#include *<(cstdio|stdio\.h|iostream|fstream|SDL|png\.h|unistd\.h|filesystem)|std::(cout|cerr|printf|fopen)|\bfopen\(|\bprintf\(' \
  "$root"/src/viewer -r || true)
if [ -n "$hits" ]; then
  echo "host access from the program's folders:"; echo "$hits"; exit 1
fi
# The control layer sits on top: the lower folders reach it only through src/viewer/services.h.
upward=$(grep -nE '#include *"viewer/control/' "$root"/src/viewer/runtime "$root"/src/viewer/formats "$root"/src/viewer/video "$root"/src/viewer/screen -r || true)
if [ -n "$upward" ]; then
  echo "a lower folder includes control/ (use viewer/services.h):"; echo "$upward"; exit 1
fi
echo "2 passed, 0 failed"
