# Sourced by fuzz-smoke.sh and fuzz-campaign.sh: the fuzz targets from tests/fuzz/targets.txt,
# followed by any tests/fuzz/fuzz_*.cpp the list does not name (with default settings).
#
#   fuzz_targets                 the target names, one a line
#   fuzz_seed_folders TARGET     its seed folders that exist, absolute, one a line
#   fuzz_smoke_runs TARGET       the smoke run's number of mutations
# FUZZ_TARGETS_ROOT is the checkout (the caller's working folder).

FUZZ_TARGETS_ROOT=${FUZZ_TARGETS_ROOT:-$PWD}

# The list's line of a target: "TARGET SEEDS RUNS [EXTRA...]", defaults when it has none.
fuzz_target_line() {
  local line
  line=$(awk -v t="$1" '$1 == t && $1 !~ /^#/ { print; exit }' "$FUZZ_TARGETS_ROOT/tests/fuzz/targets.txt")
  [ -n "$line" ] || line="$1 ${1#fuzz_} 2000"
  echo "$line"
}

fuzz_targets() {
  awk '$1 !~ /^#/ && NF >= 3 { print $1 }' "$FUZZ_TARGETS_ROOT/tests/fuzz/targets.txt" |
    while read -r t; do [ -e "$FUZZ_TARGETS_ROOT/tests/fuzz/$t.cpp" ] && echo "$t"; done
  local f t
  for f in "$FUZZ_TARGETS_ROOT"/tests/fuzz/fuzz_*.cpp; do
    [ -e "$f" ] || continue
    t=$(basename "$f" .cpp)
    awk -v t="$t" '$1 == t { found = 1 } END { exit !found }' "$FUZZ_TARGETS_ROOT/tests/fuzz/targets.txt" || echo "$t"
  done
}

fuzz_seed_folders() {
  local -a fields
  read -r -a fields <<<"$(fuzz_target_line "$1")"
  local d
  for d in "tests/fuzz/corpus/${fields[1]}" "tests/fuzz/regressions/${fields[1]}" "${fields[@]:3}"; do
    [ -d "$FUZZ_TARGETS_ROOT/$d" ] && echo "$FUZZ_TARGETS_ROOT/$d"
  done
  return 0
}

fuzz_smoke_runs() {
  local -a fields
  read -r -a fields <<<"$(fuzz_target_line "$1")"
  echo "${fields[2]}"
}
