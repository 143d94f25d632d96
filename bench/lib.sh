# Sourced by the bench scripts: timing of one command and the median of the times. Needs $work
# (a folder for the time of the last run).
#   run KEY COMMAND...  times COMMAND (its output goes where run's goes) and appends its wall
#                       clock seconds to real[KEY], user + system seconds to cpu[KEY]
#   median "T1 T2 ..."  the median of space-separated numbers
declare -A real cpu
run() {
    local key=$1 TIMEFORMAT='%3R %3U %3S' r u s
    shift
    { time "$@"; } 2>"$work/time"
    read -r r u s < <(tail -n 1 "$work/time")
    real[$key]+="$r "
    cpu[$key]+="$(awk -v u="$u" -v s="$s" 'BEGIN { print u + s }') "
}
median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
