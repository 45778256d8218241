#!/usr/bin/env bash
# Builds every libFuzzer target with clang (ASan + UBSan) into build-fuzz, replays its seed corpus
# and runs a fixed number of mutations from a fixed seed, so the check repeats exactly; any
# crash, leak or sanitizer report fails the script. The targets, their seed folders and their
# numbers of mutations are listed in tests/fuzz/targets.txt. Inputs that once failed are kept in
# tests/fuzz/regressions/SEEDS and replayed with the seeds. The runs of all targets together take
# about a minute; for longer hunts use scripts/fuzz-campaign.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
# The targets, their seeds and their runs: tests/fuzz/targets.txt.
source scripts/fuzz-targets.sh
mapfile -t targets < <(fuzz_targets)
[ ${#targets[@]} -eq 0 ] && { echo "no fuzzers"; exit 0; }
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTAVRO_FUZZ=ON -DTAVRO_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build build-fuzz -j2 --target "${targets[@]}"
out="$PWD/build-fuzz"  # absolute: some harnesses change directory
for t in "${targets[@]}"; do
  runs=${FUZZ_RUNS:-$(fuzz_smoke_runs "$t")}
  work=$(mktemp -d "${TMPDIR:-/tmp}/tavro-fuzz-smoke.XXXXXX")
  mapfile -t seeds < <(fuzz_seed_folders "$t")
  args=("$work" "${seeds[@]}")
  echo "== $t: corpus and $runs mutations"
  if ! "$out/$t" -seed=1 -runs="$runs" -max_len=65536 -max_total_time=60 -rss_limit_mb=2048 -timeout=10 \
       -artifact_prefix="$out/$t-" "${args[@]}" 2>"$out/$t.log"; then
    tail -40 "$out/$t.log"
    echo "$t failed; the input is kept under $out/$t-*"
    rm -rf "$work"
    exit 1
  fi
  grep -E '^#[0-9]+[[:space:]]+DONE' "$out/$t.log" | tail -1 || true
  rm -rf "$work"
done
