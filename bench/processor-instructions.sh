#!/usr/bin/env bash
# Counts instructions per stereo frame with callgrind: stereo, 48 kHz, defaults, the same 60 s
# of noise programme at 512- and 64-frame blocks. Machines are shared, so instruction counts are
# steadier than times; the benchmarks themselves report ns per frame and the real-time factor.
#   1. inside QuandrelAudioProcessor::processBlock (the processBlockStereoDefaults benchmark);
#   2. the Quandrel LV2 bundle and a peer, Debian's lsp-plugins-lv2 stereo compressor, both
#      through the same JUCE LV2 host (bench/host), with the ratio Quandrel / peer.
#   usage: bench/processor-instructions.sh [build folder]
set -euo pipefail

build="${1:-build}"
bench="$build/bench/quandrel_bench"
host="$build/bench/host/quandrel_lv2_host_bench"
bundle="$(find "$build" -name Quandrel.lv2 -type d -path '*LV2*' | head -n 1)"
quandrelUri="$(sed -n 's/^set(QUANDREL_LV2_URI "\(.*\)")$/\1/p' "$(dirname "$0")/../CMakeLists.txt")"
peerFolder=/usr/lib/lv2
peerUri=http://lsp-plug.in/plugins/lv2/compressor_stereo
seconds=60

if [ ! -d "$peerFolder/lsp-plugins.lv2" ]; then
    if [ "$(id -u)" -eq 0 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends lsp-plugins-lv2 >/dev/null
    else
        echo "the peer is missing: sudo apt-get install lsp-plugins-lv2" >&2
        exit 1
    fi
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Inclusive cost of one function per call, from the line of its caller in callgrind_annotate's
# caller tree (caller lines "<" precede the function's own line "*").
costPerCall() { # <callgrind output> <function> <caller>
    callgrind_annotate --inclusive=yes --tree=caller "$1" 2>/dev/null |
        awk -v f="$2" -v c="$3" '
            index($0, "< ???:" c "(") || index($0, "< ???:" c " (") { caller = $0 }
            !done && index($0, "*  ???:" f) && caller != "" && match(caller, /\(([0-9,]+)x\)/) {
                cost = caller; sub(/^ */, "", cost); sub(/ .*/, "", cost); gsub(",", "", cost)
                calls = substr(caller, RSTART + 1, RLENGTH - 3); gsub(",", "", calls)
                printf "%.1f %d\n", cost / calls, calls
                done = 1
            }
            /^-/ { caller = "" }'
}

processBlock="QuandrelAudioProcessor::processBlock(juce::AudioBuffer<float>&"
benchmark="processBlockStereoDefaults"
hosted="processHostedBlock(juce::AudioPluginInstance&"

for blockSize in 512 64; do
    out="$work/direct-$blockSize.out"
    valgrind --tool=callgrind --callgrind-out-file="$out" --collect-atstart=no \
        --toggle-collect="${processBlock}*" "$bench" \
        --benchmark_filter="^${benchmark}/${blockSize}/" >/dev/null 2>&1
    read -r perBlock calls < <(costPerCall "$out" "$processBlock" "$benchmark")
    awk -v c="$perBlock" -v n="$blockSize" -v k="$calls" 'BEGIN {
        printf "processBlock,          %3d-frame blocks: %8.1f instructions per stereo frame (%d blocks)\n", n, c / n, k }'

    for plugin in quandrel peer; do
        if [ "$plugin" = quandrel ]; then folder="$(dirname "$bundle")"; uri="$quandrelUri"
        else folder="$peerFolder"; uri="$peerUri"; fi
        out="$work/$plugin-$blockSize.out"
        valgrind --tool=callgrind --callgrind-out-file="$out" --collect-atstart=no \
            --toggle-collect="${hosted}*" "$host" "$folder" "$uri" "$blockSize" "$seconds" \
            >/dev/null 2>&1
        read -r perBlock calls < <(costPerCall "$out" "$hosted" "main")
        echo "$perBlock" >"$work/$plugin-$blockSize.cost"
        awk -v c="$perBlock" -v n="$blockSize" -v p="$plugin" 'BEGIN {
            printf "LV2 host, %-8s     %3d-frame blocks: %8.1f instructions per stereo frame\n", p, n, c / n }'
    done
    awk -v q="$(cat "$work/quandrel-$blockSize.cost")" -v p="$(cat "$work/peer-$blockSize.cost")" \
        -v n="$blockSize" 'BEGIN { printf "ratio Quandrel / peer, %3d-frame blocks: %.2f\n", n, q / p }'
done
