# Sourced by the release scripts. `usage` prints the script's Usage comment block, its header
# from line 2 to the first line that is no comment, without the comments' "# ", on standard
# error, and exits 2: what a wrong argument gets.
usage() {
    sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0" >&2
    exit 2
}
