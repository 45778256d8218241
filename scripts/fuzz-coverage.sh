#!/usr/bin/env bash
# Line coverage of the fuzz targets' corpora: builds the targets with clang's source coverage
# (build-fuzz-cov), replays each target's campaign corpus with its seed folders, and prints line
# coverage of src/ by folder, and of src/viewer/screen, src/viewer/video and src/viewer/control by file.
#
#   scripts/fuzz-coverage.sh [TARGET...]          default: every target
#
# The corpora are FUZZ_CORPORA/TARGET/corpus (default build-fuzz/campaign, where
# scripts/fuzz-campaign.sh keeps them); a target without one is measured on its seeds.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/fuzz-targets.sh
targets=("$@")
[ ${#targets[@]} -eq 0 ] && mapfile -t targets < <(fuzz_targets)
corpora=$(realpath -m "${FUZZ_CORPORA:-build-fuzz/campaign}")

configure() {  # dir, extra flags
  CC=clang CXX=clang++ cmake -S . -B "$1" -G Ninja -DTAVRO_FUZZ=ON -DTAVRO_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER_LAUNCHER=ccache \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "${@:2}" >/dev/null
}
flags="-fprofile-instr-generate -fcoverage-mapping"
configure build-fuzz-cov "-DCMAKE_CXX_FLAGS=$flags" "-DCMAKE_C_FLAGS=$flags" \
  "-DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate"
cmake --build build-fuzz-cov -j2 --target "${targets[@]}"
rm -f build-fuzz-cov/*.profraw
objects=()
for t in "${targets[@]}"; do
  mapfile -t folders < <(fuzz_seed_folders "$t")
  [ -d "$corpora/$t/corpus" ] && folders=("$corpora/$t/corpus" "${folders[@]}")
  LLVM_PROFILE_FILE="$PWD/build-fuzz-cov/$t.profraw" "build-fuzz-cov/$t" -runs=0 -max_len=65536 \
    -rss_limit_mb=4096 "${folders[@]}" >/dev/null 2>&1 || true
  objects+=(-object "build-fuzz-cov/$t")
done
llvm-profdata merge -sparse build-fuzz-cov/*.profraw -o build-fuzz-cov/all.profdata
llvm-cov report -instr-profile=build-fuzz-cov/all.profdata "${objects[@]:1}" >build-fuzz-cov/report.txt 2>/dev/null
# Per-file rows: name, regions (3 columns), functions (3), lines: total, missed, percent, ...
echo "== line coverage by folder (all targets' corpora together)"
# llvm-cov names files by their path less the part all share, which may still hold the
# checkout's folders: everything before src/ is dropped.
awk '$1 ~ /(^|\/)src\// {
       f = $1; sub(/.*src\//, "src/", f);
       n = split(f, part, "/"); folder = part[1] "/" part[2];
       if (part[2] == "platform") folder = folder "/" part[3];
       lines[folder] += $8; missed[folder] += $9 }
     END { for (f in lines) printf "%-18s %6.1f%% of %d lines\n", f, 100 * (lines[f] - missed[f]) / lines[f], lines[f] }' \
  build-fuzz-cov/report.txt | sort
echo "== by file"
awk '$1 ~ /(^|\/)src\/viewer\/(screen|video|control)\// { f = $1; sub(/.*src\//, "src/", f); printf "%-32s %s of %d lines\n", f, $10, $8 }' \
  build-fuzz-cov/report.txt
