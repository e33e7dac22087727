#!/bin/sh
# Starts or stops a private JACK server with the dummy backend: a MIDI bus for the integration
# tests on machines without sound hardware.
#
#   jack-server.sh start NAME   start "jackd -n NAME -d dummy" unless it already runs, and wait
#                               until it accepts clients
#   jack-server.sh stop NAME    stop the server that "start NAME" started
#
# Clients reach the server with JACK_DEFAULT_SERVER=NAME. The pid and the server's output are
# kept in ${TMPDIR:-/tmp}/toneferry-jackd-NAME.{pid,log}, so servers of different names (one per
# build tree) never meet.
set -u

usage() {
    echo "usage: $0 start|stop NAME" >&2
    exit 2
}

[ $# -eq 2 ] || usage
action=$1
name=$2
case $name in
    "" | *[!A-Za-z0-9._-]*) echo "$0: bad server name '$name'" >&2; exit 2 ;;
esac

state_dir=${TMPDIR:-/tmp}
pid_file=$state_dir/toneferry-jackd-$name.pid
log_file=$state_dir/toneferry-jackd-$name.log
# The priority the README suggests for a user's server.
REALTIME_PRIORITY=70

running_pid() {
    [ -f "$pid_file" ] || return 1
    pid=$(cat "$pid_file" 2>/dev/null) || return 1
    [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 1
    # The pid must still be our jackd, not a recycled number.
    grep -q "jackd" "/proc/$pid/cmdline" 2>/dev/null || return 1
    echo "$pid"
}

accepts_clients() {
    # jack_wait exits with 0 either way; only its answer tells.
    JACK_DEFAULT_SERVER=$name jack_wait --server "$name" --check 2>/dev/null | grep -qx running
}

# A server killed on purpose (the server-fault tests do that) stays in JACK's shared-memory
# registry, which holds only a few servers: after the suite has run in enough build trees on one
# machine, a new server is refused ("Too many servers already active"). When no JACK server runs
# at all, nothing in the registry is alive, and it is dropped; JACK makes it anew.
forget_dead_servers() {
    command -v pgrep >/dev/null 2>&1 || return 0
    pgrep -x jackd >/dev/null 2>&1 && return 0
    pgrep -x jackdbus >/dev/null 2>&1 && return 0
    rm -f /dev/shm/jack-shm-registry /dev/shm/jack_* 2>/dev/null || true
}

# Real-time scheduling where the machine grants it (root, or a user with an rtprio limit): a
# server without it misses cycles on a busy machine, and every send that meets a late cycle is
# sent again or fails. Elsewhere (most containers, users outside the audio group) the server runs
# without it, as it would refuse to anyway. TONEFERRY_TEST_JACK_REALTIME=no asks for a server
# without it on any machine, to see the suite hold there too.
realtime_options() {
    if [ "${TONEFERRY_TEST_JACK_REALTIME:-yes}" != no ] && command -v chrt >/dev/null 2>&1 &&
        chrt -f "$REALTIME_PRIORITY" true 2>/dev/null; then
        echo "--realtime --realtime-priority $REALTIME_PRIORITY"
    else
        echo "--no-realtime"
    fi
}

start() {
    command -v jackd >/dev/null 2>&1 || { echo "$0: jackd not found (install jackd2)" >&2; exit 1; }
    if running_pid >/dev/null && accepts_clients; then
        return 0
    fi
    rm -f "$pid_file"
    forget_dead_servers
    # The server stays asynchronous: in synchronous mode (-S) a client that dies without closing
    # (a test that kills the program) holds every cycle up to the client time-out, and the bus
    # stalls for seconds.
    nohup jackd $(realtime_options) -n "$name" -d dummy >"$log_file" 2>&1 </dev/null &
    started=$!
    echo $started >"$pid_file"
    tries=0
    while [ $tries -lt 100 ]; do
        if accepts_clients; then
            return 0
        fi
        # Whether it still runs, by its pid alone: on a busy machine the child may not have
        # become jackd yet (its command line is still this script's), which running_pid would
        # take for a server that has gone.
        if ! kill -0 "$started" 2>/dev/null; then
            echo "$0: jackd -n $name exited; its output:" >&2
            cat "$log_file" >&2
            rm -f "$pid_file"
            exit 1
        fi
        sleep 0.1
        tries=$((tries + 1))
    done
    echo "$0: jackd -n $name does not accept clients after 10 s" >&2
    stop
    exit 1
}

stop() {
    if pid=$(running_pid); then
        kill "$pid" 2>/dev/null
        tries=0
        while kill -0 "$pid" 2>/dev/null && [ $tries -lt 50 ]; do
            sleep 0.1
            tries=$((tries + 1))
        done
        kill -0 "$pid" 2>/dev/null && kill -9 "$pid" 2>/dev/null
    fi
    rm -f "$pid_file" "$log_file"
}

case $action in
    start) start ;;
    stop) stop ;;
    *) usage ;;
esac
