#!/usr/bin/env bash
# Builds every libFuzzer target with clang (ASan + UBSan) into build-fuzz, replays its seed corpus
# and runs a fixed number of mutations from a fixed seed, so the check repeats exactly; any
# crash, leak or sanitizer report fails the script. Inputs that once failed are kept in
# tests/fuzz/regressions/TARGET and replayed with the seeds. The runs of all targets together
# take well under two minutes on two cores; for longer hunts use scripts/fuzz-campaign.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
targets=()
for f in tests/fuzz/fuzz_*.cpp; do
  [ -e "$f" ] || continue
  targets+=("$(basename "$f" .cpp)")
done
[ ${#targets[@]} -eq 0 ] && { echo "no fuzzers"; exit 0; }
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTAVRO_FUZZ=ON -DTAVRO_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build build-fuzz -j2 --target "${targets[@]}"
out="$PWD/build-fuzz"  # absolute: some harnesses change directory
for t in "${targets[@]}"; do
  name=${t#fuzz_}
  # Runs per target: about ten seconds each at the target's speed under the sanitizers.
  case "$t" in
    fuzz_load_picture) runs=${FUZZ_RUNS:-4000} ;;
    fuzz_roundtrip) runs=${FUZZ_RUNS:-300}; name=load_picture ;;
    fuzz_whole_path) runs=${FUZZ_RUNS:-60} ;;
    fuzz_terminal_keys) runs=${FUZZ_RUNS:-50000} ;;
    fuzz_launcher) runs=${FUZZ_RUNS:-20000} ;;
    fuzz_host_boundary) runs=${FUZZ_RUNS:-300} ;;
    *) runs=${FUZZ_RUNS:-2000} ;;
  esac
  work=$(mktemp -d "${TMPDIR:-/tmp}/tavro-fuzz-smoke.XXXXXX")
  args=("$work")
  for seeds in "$PWD/tests/fuzz/corpus/$name" "$PWD/tests/fuzz/regressions/$name"; do
    [ -d "$seeds" ] && args+=("$seeds")
  done
  # The demo pictures are larger than the readers' and the LZW decoder's buffers.
  [ "$name" = load_picture ] && args+=("$PWD/demo")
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
