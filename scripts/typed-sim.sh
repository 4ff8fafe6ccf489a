# shellcheck shell=bash
# Sourced by the scripts that run a session against the simulator the way a
# person does: the simulator started in the current folder (sim.out,
# sim.err) with a feeder standing in for the person who types FRAME into it
# again and again (the library empties its buffers when a tool starts), for
# at most a minute.
#   start_typed_sim FRAME LINK COMMAND...   false when LINK does not appear
#   stop_typed_sim                          ends both; safe to call twice
sim_pid=""
feeder_pid=""

start_typed_sim() {
    local frame=$1 link=$2
    shift 2
    mkfifo typed
    (for _ in $(seq 600); do echo "$frame"; sleep 0.1; done) > typed &
    feeder_pid=$!
    "$@" < typed > sim.out 2> sim.err &
    sim_pid=$!
    for _ in $(seq 100); do [ -L "$link" ] && break; sleep 0.1; done
    [ -L "$link" ]
}

stop_typed_sim() {
    for pid in $feeder_pid $sim_pid; do kill "$pid" 2>/dev/null || true; done
    for pid in $feeder_pid $sim_pid; do wait "$pid" 2>/dev/null || true; done
    feeder_pid=""
    sim_pid=""
}
