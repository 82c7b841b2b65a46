#!/usr/bin/env bash
# Counts the instructions per stereo frame inside QuandrelAudioProcessor::processBlock with
# callgrind: stereo, 48 kHz, defaults, a fixed noise input, at 512- and 64-frame blocks (the
# processBlockStereoDefaults benchmark). Machines are shared, so instruction counts are steadier
# than times; the benchmark itself reports ns per frame and the real-time factor.
#   usage: bench/processor-instructions.sh [path/to/quandrel_bench]
set -euo pipefail

bench="${1:-build/bench/quandrel_bench}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

function="QuandrelAudioProcessor::processBlock(juce::AudioBuffer<float>&"
benchmark="processBlockStereoDefaults"

for blockSize in 512 64; do
    out="$work/callgrind.out"
    valgrind --tool=callgrind --callgrind-out-file="$out" --collect-atstart=no \
        --toggle-collect="${function}*" "$bench" \
        --benchmark_filter="^${benchmark}/${blockSize}\$" --benchmark_min_time=1 \
        >/dev/null 2>&1
    # Caller lines ("<") precede the function's own line ("*"); the one from the benchmark
    # carries the inclusive cost and the call count.
    callgrind_annotate --inclusive=yes --tree=caller "$out" 2>/dev/null |
        awk -v f="$function" -v b="$benchmark" -v n="$blockSize" '
            index($0, "< ???:" b "(") { caller = $0 }
            !done && index($0, "*  ???:" f) && caller != "" && match(caller, /\(([0-9,]+)x\)/) {
                cost = caller; sub(/^ */, "", cost); sub(/ .*/, "", cost); gsub(",", "", cost)
                calls = substr(caller, RSTART + 1, RLENGTH - 3); gsub(",", "", calls)
                printf "processBlock, %3d-frame blocks: %8.1f instructions per stereo frame (%d blocks)\n", n, cost / (calls * n), calls
                done = 1
            }
            /^-/ { caller = "" }'
done
