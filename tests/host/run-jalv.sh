#!/bin/sh
# Runs the LV2 bundle in jalv (a host not built on JUCE) against a JACK server with the dummy
# driver, headless. jalv reads the plug-in's latency output port after each run and announces
# it as the latency of its JACK output ports: 145 samples at the defaults and 48 kHz shows that
# the plug-in was instantiated, ran, and wrote its output port. Then jalv must exit cleanly.
bundle="$1"
uri="$2"
expected_latency=145
workdir=$(mktemp -d)
trap 'exec 3>&-; kill $jack_pid 2>/dev/null; wait $jack_pid 2>/dev/null; rm -rf "$workdir"' EXIT

export JACK_DEFAULT_SERVER="quandrel-test-$$"
export JACK_NO_AUDIO_RESERVATION=1
export LV2_PATH="$(cd "$(dirname "$bundle")" && pwd)"

jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 > "$workdir/jackd.log" 2>&1 &
jack_pid=$!
sleep 2
kill -0 $jack_pid 2>/dev/null || { cat "$workdir/jackd.log"; echo "jackd did not start"; exit 1; }

# jalv runs until its standard input closes: a pipe the script holds open until it has looked.
mkfifo "$workdir/stdin"
jalv -n quandrel -x "$uri" < "$workdir/stdin" > "$workdir/jalv.log" 2>&1 &
jalv_pid=$!
exec 3> "$workdir/stdin"

# The playback latency of an output port, as JACK reports it ("[ min max ]"), once jalv has one.
latency=""
tries=0
while [ $tries -lt 50 ] && kill -0 $jalv_pid 2>/dev/null; do
    latency=$(jack_lsp -l quandrel:out_ 2>/dev/null |
        sed -n 's/.*port playback latency = \[ \([0-9]*\) \([0-9]*\) \].*/\1 \2/p' | sort -u)
    case "$latency" in "" | "0 0") ;; *) break ;; esac
    tries=$((tries + 1))
    sleep 0.2
done

exec 3>&-
wait $jalv_pid
status=$?
cat "$workdir/jalv.log"
echo "latency of jalv's output ports: ${latency:-none}"
if [ $status -ne 0 ]; then
    echo "jalv exited with status $status"
    exit 1
fi
if [ "$latency" != "$expected_latency $expected_latency" ]; then
    echo "expected the plug-in to report $expected_latency samples of latency through jalv"
    exit 1
fi
echo "jalv ran the plug-in, which reported its latency"
