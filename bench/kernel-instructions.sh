#!/usr/bin/env bash
# Counts instructions per sample of the signal kernels and their framework or libm
# counterparts with callgrind, from the benchmark binary (machines are shared, so
# instruction counts are steadier than times).
#   usage: bench/kernel-instructions.sh [path/to/quandrel_bench]
set -euo pipefail

bench="${1:-build/bench/quandrel_bench}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# function to count | benchmark that drives it | samples per call
kernels=(
    "juce::dsp::Oversampling<float>::processSamplesUp|oversamplerUpDownJuce|512"
    "juce::dsp::Oversampling<float>::processSamplesDown|oversamplerUpDownJuce|512"
    "HalfBandOversampler::processUp|oversamplerUpDownHalfBand|512"
    "HalfBandOversampler::processDown|oversamplerUpDownHalfBand|512"
    "IntegerDelay::process(|delayIntegerRing|512"
    "LevelConversion::levelsDbFromSamples|levelsDbBlock|1024"
    "LevelConversion::gainsFromDb(float const|gainsBlock|1024"
)

for entry in "${kernels[@]}"; do
    IFS='|' read -r function benchmark samplesPerCall <<<"$entry"
    out="$work/callgrind.out"
    valgrind --tool=callgrind --callgrind-out-file="$out" --collect-atstart=no \
        --toggle-collect="${function}*" "$bench" --benchmark_filter="^${benchmark}\$" \
        --benchmark_min_time=0.01 >/dev/null 2>&1
    # Caller lines ("<") precede the function's own line ("*"); the one from the benchmark
    # carries the inclusive cost and the call count.
    callgrind_annotate --inclusive=yes --tree=caller "$out" 2>/dev/null |
        awk -v f="$function" -v b="$benchmark" -v n="$samplesPerCall" '
            index($0, "< ???:" b "(") { caller = $0 }
            index($0, "*  ???:" f) && caller != "" && match(caller, /\(([0-9,]+)x\)/) {
                cost = caller; sub(/^ */, "", cost); sub(/ .*/, "", cost); gsub(",", "", cost)
                calls = substr(caller, RSTART + 1, RLENGTH - 3); gsub(",", "", calls)
                printf "%-55s %8.1f instructions per sample\n", f, cost / (calls * n)
                exit
            }
            /^-/ { caller = "" }'
done
