#!/usr/bin/env bash
# Builds every libFuzzer target with clang (ASan + UBSan) into build-fuzz, replays its seed corpus
# and runs a fixed number of mutations from a fixed seed, so the check repeats exactly; any
# crash, leak or sanitizer report fails the script. For longer hunts run a fuzzer by hand, e.g.
#   build-fuzz/fuzz_load_picture -max_total_time=3600 tests/fuzz/corpus/load_picture
set -euo pipefail
cd "$(dirname "$0")/.."
targets=()
for f in tests/fuzz/fuzz_*.cpp; do
  [ -e "$f" ] || continue
  targets+=("$(basename "$f" .cpp)")
done
[ ${#targets[@]} -eq 0 ] && { echo "no fuzzers"; exit 0; }
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTAVRO_FUZZ=ON -DTAVRO_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j2 --target "${targets[@]}"
out="$PWD/build-fuzz"  # absolute: some harnesses change directory
for t in "${targets[@]}"; do
  corpus="$PWD/tests/fuzz/corpus/${t#fuzz_}"
  case "$t" in
    fuzz_load_picture) runs=${FUZZ_RUNS:-6000} ;;
    fuzz_roundtrip) runs=${FUZZ_RUNS:-2000}; corpus="$PWD/tests/fuzz/corpus/load_picture" ;;
    *) runs=${FUZZ_RUNS:-2000} ;;
  esac
  work=$(mktemp -d)
  args=("$work")
  [ -d "$corpus" ] && args+=("$corpus")
  echo "== $t: corpus and $runs mutations"
  if ! "$out/$t" -seed=1 -runs="$runs" -max_total_time=240 -rss_limit_mb=2048 -timeout=10 \
       -artifact_prefix="$out/$t-" "${args[@]}" 2>"$out/$t.log"; then
    tail -40 "$out/$t.log"
    echo "$t failed; the input is kept under $out/$t-*"
    rm -rf "$work"
    exit 1
  fi
  grep -E '^#[0-9]+[[:space:]]+DONE' "$out/$t.log" | tail -1 || true
  rm -rf "$work"
done
