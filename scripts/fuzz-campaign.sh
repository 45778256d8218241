#!/usr/bin/env bash
# A longer fuzzing campaign: builds the libFuzzer targets as the smoke run does, then runs each
# target in turn for the given time, keeping its growing corpus under build-fuzz/campaign/TARGET/
# (so a second campaign goes on from the first), inputs up to 64 KB. Prints executions, exec/s,
# coverage features and the inputs that failed (build-fuzz/campaign/TARGET/crash-*, timeout-*,
# oom-*, leak-*). Exit status 1 when any target found something.
#
#   scripts/fuzz-campaign.sh [SECONDS_PER_TARGET] [TARGET...]      default: 1200 s, all targets
#
# With COVERAGE=1 it afterwards builds the targets with clang's source coverage
# (build-fuzz-cov), replays every corpus and prints line coverage of src/ by folder, and of
# src/screen, src/video and src/control by file.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-1200}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in tests/fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

configure() {  # dir, extra flags
  CC=clang CXX=clang++ cmake -S . -B "$1" -G Ninja -DTAVRO_FUZZ=ON -DTAVRO_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER_LAUNCHER=ccache \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "${@:2}" >/dev/null
}
configure build-fuzz
cmake --build build-fuzz -j2 --target "${targets[@]}"

# The seed folders of a target (see fuzz-smoke.sh, which uses the same ones).
seeds() {
  local name=${1#fuzz_}
  case "$name" in
    roundtrip) name=load_picture ;;
  esac
  [ -d "tests/fuzz/corpus/$name" ] && echo "$PWD/tests/fuzz/corpus/$name"
  [ -d "tests/fuzz/regressions/$name" ] && echo "$PWD/tests/fuzz/regressions/$name"
  case "$name" in
    load_picture) echo "$PWD/demo" ;;
  esac
  return 0
}

found=0
for t in "${targets[@]}"; do
  dir="$PWD/build-fuzz/campaign/$t"
  mkdir -p "$dir/corpus"
  mapfile -t extra < <(seeds "$t")
  echo "== $t: $seconds s"
  set +e
  "build-fuzz/$t" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$dir/" "$dir/corpus" "${extra[@]}" >"$dir/log" 2>&1
  status=$?
  set -e
  grep -E '^#[0-9]+[[:space:]]+DONE' "$dir/log" | tail -1 || true
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$dir/log" || true
  if [ $status -ne 0 ] || ls "$dir"/crash-* "$dir"/timeout-* "$dir"/oom-* "$dir"/leak-* >/dev/null 2>&1; then
    echo "$t found something: see $dir/log and the inputs in $dir/"
    found=1
  fi
done

if [ "${COVERAGE:-0}" = 1 ]; then
  flags="-fprofile-instr-generate -fcoverage-mapping"
  configure build-fuzz-cov "-DCMAKE_CXX_FLAGS=$flags" "-DCMAKE_C_FLAGS=$flags" \
    "-DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate"
  cmake --build build-fuzz-cov -j2 --target "${targets[@]}"
  rm -f build-fuzz-cov/*.profraw
  objects=()
  for t in "${targets[@]}"; do
    mapfile -t extra < <(seeds "$t")
    LLVM_PROFILE_FILE="$PWD/build-fuzz-cov/$t.profraw" "build-fuzz-cov/$t" -runs=0 -max_len=65536 \
      -rss_limit_mb=4096 "$PWD/build-fuzz/campaign/$t/corpus" "${extra[@]}" >/dev/null 2>&1 || true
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
  awk '$1 ~ /(^|\/)src\/(screen|video|control)\// { f = $1; sub(/.*src\//, "src/", f); printf "%-32s %s of %d lines\n", f, $10, $8 }' \
    build-fuzz-cov/report.txt
fi
exit $found
