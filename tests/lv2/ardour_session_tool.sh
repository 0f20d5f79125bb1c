# Runs Ardour's Lua session tool under gdb, so that a death comes with its backtrace. Sourced by
# the Ardour checks.
#
#   run_session_tool SCRIPT LOG [TIMEOUT_SECONDS]
#
# Returns the tool's exit status (124 when it ran out of time). A death by a signal is named,
# with the backtrace of the thread it hit: when a frame of it lies in one of our plug-ins'
# binaries (the shared objects of FLINTWICK.vst3 or FLINTWICK.lv2) it fails the check there and
# then; a death wholly in Ardour's own code returns 200, for the caller to decide.

run_session_tool() {
    local script=$1 log=$2 seconds=${3:-240} status=0 tool
    tool=$(command -v ardour7-lua)
    # The wrapper script sets Ardour's paths and execs the tool itself, which gdb follows. The
    # signals Ardour uses between its own threads pass straight through.
    timeout -k 10 "$seconds" gdb -q -batch -nx \
        -ex 'set pagination off' -ex 'set confirm off' -ex 'set print thread-events off' \
        -ex 'handle SIGPIPE SIGUSR1 SIGUSR2 SIGALRM SIGCHLD nostop noprint pass' \
        -ex run \
        -ex 'echo @@@ backtrace\n' -ex bt -ex 'echo @@@ end\n' \
        --args /bin/sh "$tool" "$script" >"$log" 2>&1 || status=$?
    local death
    death=$(grep -m1 -E '^(Thread .* received|Program received|Program terminated with) signal SIG[A-Z0-9]+' "$log" || true)
    if [ -n "$death" ]; then
        local trace
        trace=$(sed -n '/^@@@ backtrace$/,/^@@@ end$/p' "$log" | grep -v '^@@@')
        grep -vE '^(BFD|warning):' "$log" | sed -n '/^@@@ backtrace$/q;p' | tail -n 30
        echo "$trace"
        local what
        what="Ardour's session tool was killed by signal $(grep -oE 'SIG[A-Z0-9]+' <<<"$death" | head -n 1) running $(basename "$script")"
        if grep -qiE '^#[0-9]+ .*(FLINTWICK|flintwick)' <<<"$trace"; then
            echo "FAILED: $what, with a frame of our plug-in in its backtrace: $death"
            exit 1
        fi
        echo "$what, wholly in Ardour's own code (no frame of the backtrace is in our plug-in): $death"
        return 200
    fi
    # With no crash, gdb's batch ends after the tool does, and gdb names the tool's own exit
    # status (in octal) when it is not 0.
    if [ "$status" = 124 ]; then
        return 124
    fi
    status=$(sed -n 's/^\[Inferior 1 (process [0-9]*) exited with code \([0-9]*\)\]$/\1/p' "$log" | tail -n 1)
    return $((8#${status:-0}))
}
