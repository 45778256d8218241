#!/usr/bin/env bash
# A longer fuzzing campaign: builds the libFuzzer targets as the smoke run does, then runs each
# target in turn for the given time, keeping its growing corpus under build-fuzz/campaign/TARGET/
# (so a second campaign goes on from the first), inputs up to 64 KB. Prints executions, exec/s,
# coverage features and the inputs that failed (build-fuzz/campaign/TARGET/crash-*, timeout-*,
# oom-*, leak-*), then a table of every target's inputs, inputs a second (of wall time, and of
# the target's processor time), peak memory and findings. Exit status 1 when any target found something. The targets and their seed folders
# are listed in tests/fuzz/targets.txt.
#
#   scripts/fuzz-campaign.sh [SECONDS_PER_TARGET] [TARGET...]      default: 1200 s, all targets
#
# JOBS=2 runs two targets at a time (one a core); the default is one. TIMEOUT: see below.
#
# With COVERAGE=1 it afterwards runs scripts/fuzz-coverage.sh over the corpora.
set -euo pipefail
cd "$(dirname "$0")/.."
# The targets and their seed folders: tests/fuzz/targets.txt.
source scripts/fuzz-targets.sh
seconds=${1:-1200}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && mapfile -t targets < <(fuzz_targets)

configure() {  # dir, extra flags
  CC=clang CXX=clang++ cmake -S . -B "$1" -G Ninja -DTAVRO_FUZZ=ON -DTAVRO_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER_LAUNCHER=ccache \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "${@:2}" >/dev/null
}
configure build-fuzz
cmake --build build-fuzz -j2 --target "${targets[@]}"

# One target's run; its row of the table goes to build-fuzz/campaign/TARGET/row, its status to
# .../status (0, or 1 when it found something).
run_target() {
  local t=$1 dir="$PWD/build-fuzz/campaign/$1" status findings inputs cpu per_cpu
  mkdir -p "$dir/corpus"
  rm -f "$dir/row" "$dir/status"
  mapfile -t extra < <(fuzz_seed_folders "$t")
  echo "== $t: $seconds s"
  set +e
  # The target's processor time too: on a shared machine its inputs a second of wall time say
  # little about its speed.
  TIMEFORMAT='%U %S'
  # An input that runs longer than TIMEOUT seconds (default 30) counts as a hang. Some legitimate
  # runs are long under the sanitizers: a screen of 14 million pixels that a /v option declares,
  # drawn pixel by pixel in the InColor layout, takes 8 s here (1.5 s in a release build).
  { time "build-fuzz/$t" -max_total_time="$seconds" -max_len=65536 -timeout="${TIMEOUT:-30}" -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$dir/" "$dir/corpus" "${extra[@]}" >"$dir/log" 2>&1; } 2>"$dir/cpu"
  status=$?
  set -e
  grep -E '^#[0-9]+[[:space:]]+DONE' "$dir/log" | tail -1 | sed "s/^/$t: /" || true
  stat() { awk -v k="stat::$1:" '$1 == k { print $2 }' "$dir/log" | tail -1; }
  findings=$(find "$dir" -maxdepth 1 \( -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' -o -name 'leak-*' \) | wc -l)
  [ $status -ne 0 ] && [ "$findings" -eq 0 ] && findings="exit $status"
  inputs=$(stat number_of_executed_units)
  cpu=$(awk '{ printf "%.0f", $1 + $2 }' "$dir/cpu")
  per_cpu=$(awk -v n="${inputs:-0}" -v c="$cpu" 'BEGIN { if (c > 0) printf "%.0f", n / c; else print "-" }')
  printf '%-20s %12s %10s %12s %8s  %s\n' "$t" "${inputs:--}" "$(stat average_exec_per_sec)" "$per_cpu" \
    "$(stat peak_rss_mb)" "$findings" >"$dir/row"
  if [ $status -ne 0 ] || [ "$findings" != 0 ]; then
    echo "$t found something: see $dir/log and the inputs in $dir/"
    echo 1 >"$dir/status"
  else
    echo 0 >"$dir/status"
  fi
}

# JOBS targets at a time (one a core).
jobs_max=${JOBS:-1}
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do wait -n || true; done
  run_target "$t" &
done
wait
found=0
echo "== campaign: $seconds s a target, $jobs_max at a time"
printf '%-20s %12s %10s %12s %8s  %s\n' target inputs "inputs/s" "per CPU s" "peak MB" findings
for t in "${targets[@]}"; do
  cat "build-fuzz/campaign/$t/row"
  [ "$(cat "build-fuzz/campaign/$t/status")" = 0 ] || found=1
done

if [ "${COVERAGE:-0}" = 1 ]; then
  scripts/fuzz-coverage.sh "${targets[@]}"
fi
exit $found
