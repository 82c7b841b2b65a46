#!/usr/bin/env bash
# What the report's meters cost: a defaults render (all figures of the report) against the same
# render with --no-meters, on 60 s of stereo 48 kHz programme, as two ratios:
#   instructions  callgrind's total instruction count of each run (every thread), and
#   wall time     the median of five runs of each, run alternately.
# The meters run on a thread of their own, so on two or more cores the wall-time ratio shows how
# much of their cost the processing hides.
#   usage: bench/render-meters.sh [build folder]
set -euo pipefail

build="${1:-build}"
render="$build/tools/quandrel-render"
seconds=60
runs=9

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
input="$work/programme.wav"
"$render" -o "$input" -q --settle 0 bypass=on >/dev/null      # 8 s of the built-in programme
sox "$input" "$input" "$input" "$input" "$input" "$input" "$input" "$input" "$work/long.wav" \
    trim 0 "$seconds"

instructions() { # <arguments...>
    valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$render" "$work/long.wav" \
        -o "$work/out.wav" -q "$@" >/dev/null 2>"$work/cg.log"
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/cg.log" | tail -n 1
}

wallSeconds() { # <arguments...>
    local start end
    start=$(date +%s.%N)
    "$render" "$work/long.wav" -o "$work/out.wav" -q "$@" >/dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

metered=$(instructions)
bare=$(instructions --no-meters)

: >"$work/metered.times"
: >"$work/bare.times"
for _ in $(seq "$runs"); do
    wallSeconds >>"$work/metered.times"
    wallSeconds --no-meters >>"$work/bare.times"
done
meteredWall=$(median <"$work/metered.times")
bareWall=$(median <"$work/bare.times")

echo "input: ${seconds} s stereo 48 kHz, defaults; cores: $(nproc)"
printf 'instructions  metered %d, --no-meters %d, ratio %.3f\n' "$metered" "$bare" \
    "$(echo "$metered / $bare" | bc -l)"
printf 'wall time     metered %.3f s, --no-meters %.3f s, ratio %.3f (median of %d)\n' \
    "$meteredWall" "$bareWall" "$(echo "$meteredWall / $bareWall" | bc -l)" "$runs"
printf 'real time     metered %.1fx\n' "$(echo "$seconds / $meteredWall" | bc -l)"
