#!/usr/bin/env bash
# Builds the native fuzzers (fuzz/, clang with AddressSanitizer, UBSan and libFuzzer) and
# runs each for a given time, all at once:
#
#   scripts/fuzz.sh [--build-only | --no-build] [SECONDS] [zip|manifest ...]
#
# SECONDS defaults to 60, the fuzzers to both. Each starts from the seeds that
# scripts/fuzz_corpus.py writes and from the corpus that earlier runs kept
# ($FUZZ_BUILD_DIR, else build/fuzz: corpus/<name>/); what a fuzzer finds is written to
# findings/ there and fails the run, with the end of its log. Each run's closing line
# gives its executions per second and the edges reached (cov:).
set -euo pipefail
cd "$(dirname "$0")/.."

build=yes run=yes
case ${1:-} in
  --build-only) run=no; shift ;;
  --no-build) build=no; shift ;;
esac
seconds=60
if [[ ${1:-} =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
fuzzers=("$@")
((${#fuzzers[@]})) || fuzzers=(zip manifest)

dir=${FUZZ_BUILD_DIR:-build/fuzz}
if [[ $build == yes ]]; then
  if [[ ! -f $dir/build.ninja ]]; then
    cmake -S fuzz -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER="${FUZZ_CXX:-clang++-16}" >/dev/null
  fi
  cmake --build "$dir"
  /usr/bin/python3 scripts/fuzz_corpus.py "$dir/seeds"
fi
[[ $run == yes ]] || exit 0

# Zip inputs as long as inflate's second 256 KiB input chunk, the end-record search over
# the longest comment and stored entries read in many pieces need; the manifest fuzzer
# takes libFuzzer's bound from its seeds.
declare -A max_len=([zip]=320000 [manifest]=0)

pids=()
for name in "${fuzzers[@]}"; do
  mkdir -p "$dir/corpus/$name" "$dir/findings"
  "$dir/${name}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="${max_len[$name]}" -print_final_stats=1 -dict="fuzz/$name.dict" \
    -artifact_prefix="$dir/findings/$name-" \
    "$dir/corpus/$name" "$dir/seeds/$name" >"$dir/$name.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!fuzzers[@]}"; do
  name=${fuzzers[$i]}
  if wait "${pids[$i]}"; then
    done_line=$(grep -a 'DONE' "$dir/$name.log" | tail -n 1)
    speed=$(grep -a 'stat::average_exec_per_sec' "$dir/$name.log" | awk '{print $2}')
    echo "$name: ${done_line#*DONE   } (average exec/s: $speed)"
  else
    failed=1
    echo "$name: FAILED, findings in $dir/findings; the end of $dir/$name.log:"
    tail -n 40 "$dir/$name.log"
  fi
done
exit "$failed"
