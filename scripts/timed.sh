# Sourced by the scripts that run the long steps: each step's time, for the table CI prints at
# its end. FLINTWICK_TIMES names the file the lines go to; without it nothing is written.

# timed STEP COMMAND...: runs the command and adds "STEP<TAB>SECONDS<TAB>STATUS" to the file.
timed() {
    local step=$1 start=$SECONDS status=0
    shift
    "$@" || status=$?
    [ -z "${FLINTWICK_TIMES:-}" ] || printf '%s\t%d\t%d\n' "$step" $((SECONDS - start)) "$status" >> "$FLINTWICK_TIMES"
    return "$status"
}

# times_table FILE WHOLE_SECONDS: the steps in the order they ended, with their status where it
# was not 0, then the whole run.
times_table() {
    echo "Where the time went:"
    awk -F '\t' '{ printf "  %-40s %5d s %6.1f min%s\n", $1, $2, $2 / 60, ($3 != 0) ? "   status " $3 : "" }' "$1"
    awk -v s="$2" 'BEGIN { printf "  %-40s %5d s %6.1f min\n", "the whole run", s, s / 60 }'
}
