# Sourced by the checks' scripts: how a program they run ended. A shell reports a program killed
# by a signal as the status 128 + the signal, which a script can read as one more failure
# status, or not at all behind "|| true", a pipeline or a background job. These fail the check
# at once on such a death, naming the signal and the command, on the script's own standard
# error (kept open as ending_fd, so that a command substitution that captures a command's errors
# does not swallow the verdict).
exec {ending_fd}>&2

# signal_death STATUS COMMAND...: fails the check when STATUS is that of a death by a signal.
signal_death() {
    local status=$1
    shift
    if [ "$status" -gt 128 ] && [ "$status" -le 192 ]; then
        echo "FAILED: killed by signal SIG$(kill -l "$status" 2>/dev/null || echo "$((status - 128))"): $*" >&"$ending_fd"
        exit 1
    fi
}

# run COMMAND...: runs the command as it stands; fails the check if a signal killed it, and
# otherwise returns its exit status.
run() {
    local status=0
    "$@" || status=$?
    signal_death "$status" "$@"
    return "$status"
}

# quiet COMMAND...: as run, with the command's output shown only when it did not exit 0.
quiet() {
    local log status=0
    log=$(mktemp)
    "$@" >"$log" 2>&1 || status=$?
    [ "$status" = 0 ] || cat "$log" >&"$ending_fd"
    rm -f "$log"
    signal_death "$status" "$@"
    return "$status"
}

# still_running NAME PID [LOG]: fails the check when the background program PID has ended
# (naming the signal that killed it, or its exit status), showing its log.
still_running() {
    local name=$1 pid=$2 log=${3:-} status=0
    kill -0 "$pid" 2>/dev/null && return 0
    wait "$pid" 2>/dev/null || status=$?
    [ -z "$log" ] || tail -n 40 "$log" >&"$ending_fd"
    signal_death "$status" "$name"
    echo "FAILED: $name ended before the check was done (exit status $status)" >&"$ending_fd"
    exit 1
}
