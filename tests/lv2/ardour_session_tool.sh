# Runs Ardour's Lua session tool under gdb, so that a crash comes with its backtrace. Sourced by
# the Ardour checks.
#
#   run_session_tool SCRIPT LOG [TIMEOUT_SECONDS]
#
# Returns the tool's exit status, or 139 when it crashed. A crash prints the crashing thread's
# backtrace; when a frame of it lies in one of our plug-ins' binaries (the shared objects of
# FLINTWICK.vst3 or FLINTWICK.lv2) the check fails there and then, whatever the tool had done:
# only a crash wholly inside Ardour or the libraries it loads is Ardour's.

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
    if grep -qE '^(Thread .* received|Program received|Program terminated with) signal SIG(SEGV|ABRT|BUS|ILL|FPE)' "$log"; then
        local trace
        trace=$(sed -n '/^@@@ backtrace$/,/^@@@ end$/p' "$log" | grep -v '^@@@')
        echo "Ardour's session tool crashed running $(basename "$script"): $(grep -m1 -E 'received signal|terminated with signal' "$log")"
        echo "$trace"
        if grep -qiE '^#[0-9]+ .*(FLINTWICK|flintwick)' <<<"$trace"; then
            echo "FAILED: the crash has a frame in our plug-in"
            exit 1
        fi
        echo "(no frame of the backtrace is in our plug-in: the crash is Ardour's)"
        return 139
    fi
    # With no crash, gdb's batch ends after the tool does, and gdb names the tool's own exit
    # status (in octal) when it is not 0.
    if [ "$status" = 124 ]; then
        return 124
    fi
    status=$(sed -n 's/^\[Inferior 1 (process [0-9]*) exited with code \([0-9]*\)\]$/\1/p' "$log" | tail -n 1)
    return $((8#${status:-0}))
}
