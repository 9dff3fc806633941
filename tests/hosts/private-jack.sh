# Sourced by the tests that run programs on a private JACK server. It gives them a work
# folder and a list of the processes they start (`pids`), both cleaned up on exit (KEEP_WORK=1
# keeps the folder and says where), and `start_jack [PERIOD]`: a server of the test's own
# (dummy driver, 48 kHz, PERIOD samples a cycle, 1024 by default) under a unique name, with a
# long client timeout so that a busy machine does not make it drop its clients.
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    if [ -n "${KEEP_WORK:-}" ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

start_jack() {
    export JACK_DEFAULT_SERVER="mw-$(basename "$0" .sh)-$$-$RANDOM"
    jackd --no-realtime -t 10000 -d dummy -r 48000 -p "${1:-1024}" >>"$work/jackd.log" 2>&1 &
    pids+=($!)
    if ! timeout 15 jack_wait -w -t 10 >/dev/null 2>&1; then
        echo "FAIL: the JACK server did not start" >&2
        cat "$work/jackd.log" >&2
        exit 1
    fi
}
