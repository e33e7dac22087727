#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer, libFuzzer)
# in their own build folder, writes the seed corpora, and runs each target for SECONDS (default 60)
# on its corpus. Fails when any target finds a fault; the input that caused it is left in
# the build folder's fuzz/findings. As many targets run at once as there are cores.
#
#   fuzz/run.sh [SECONDS]
#
# Needs clang and libclang-rt-dev (./dev.sh install clang libclang-rt-dev) beside the packages
# of the normal build. FUZZ_BUILD_DIR names another build folder (default: build-fuzz).
set -euo pipefail

seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
targets=(sender reply zip rar bank)
# The longest input each target makes up. Presets and banks stay at 4 KB, which keeps a run
# fast while still holding dozens of messages, and several presets for a bank.
declare -A max_len=([sender]=4096 [reply]=512 [zip]=16384 [rar]=16384 [bank]=4096)

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTONEFERRY_WERROR=ON -DTONEFERRY_BUILD_TESTS=OFF -DTONEFERRY_BUILD_BENCH=OFF \
    -DTONEFERRY_BUILD_FUZZ=ON >/dev/null
cmake --build "$build" --target toneferry_fuzz -j"$(nproc)"

out=$build/fuzz
rm -rf "$out/seeds"
"$out/fuzz_make_corpus" "$out/seeds"
mkdir -p "$out/findings" "$out/logs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# One target: its log, and a status file that says whether it ended without a finding.
fuzz_one() {
    local target=$1 corpus=$out/corpus/$1 log=$out/logs/$1.log
    mkdir -p "$corpus"
    # The corpus grows in its own folder; the seeds are read each time but never written.
    if "$out/${target}_fuzz" -max_total_time="$seconds" -max_len="${max_len[$target]}" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$out/findings/$target-" "$corpus" "$out/seeds/$target" >"$log" 2>&1; then
        echo passed >"$out/logs/$target.status"
    else
        echo failed >"$out/logs/$target.status"
    fi
}

# The targets run side by side, one per core, each for the whole time it is given.
running=0
for target in "${targets[@]}"; do
    rm -f "$out/logs/$target.status"
    if [ "$running" -ge "$(nproc)" ]; then
        wait -n
        running=$((running - 1))
    fi
    echo "=== ${target}_fuzz for ${seconds} s ==="
    fuzz_one "$target" &
    running=$((running + 1))
done
wait

failed=0
for target in "${targets[@]}"; do
    log=$out/logs/$target.log
    if [ "$(cat "$out/logs/$target.status" 2>/dev/null)" != passed ]; then
        tail -n 60 "$log" >&2
        echo "error: ${target}_fuzz found a fault (log: $log, input: $out/findings/)" >&2
        failed=1
        continue
    fi
    echo "--- ${target}_fuzz"
    grep -E '^#[0-9]+[[:space:]]+DONE|^stat::number_of_executed_units|^stat::average_exec_per_sec' "$log"
done
[ "$failed" = 0 ] || exit 1
echo "=== No finding in ${#targets[@]} targets ==="
