#!/usr/bin/env bash
# Usage: tools/fresh-root-inside.sh ROOT DIR [--mount FROM TO]... -- [NAME=VALUE...] COMMAND...
# tools/fresh-root.sh's part in its mount and PID namespaces, as their first process: mounts
# each FROM at ROOT/TO (in the order given), enters ROOT with pivot_root and runs COMMAND in DIR
# with the environment NAME=VALUE alone. As the PID namespace's first process, its end ends
# every process left in it. A TERM goes on to COMMAND. Exit status: COMMAND's.
set -euo pipefail
root=$1 dir=$2
shift 2
mount --bind "$root" "$root"
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys"
mount --rbind /dev "$root/dev"
while [[ $1 == --mount ]]; do
    mkdir -p "$root$3"
    mount --bind "$2" "$root$3"
    shift 3
done
[[ $1 == -- ]] && shift
cd "$root"
mkdir -p .old-root
pivot_root . .old-root
umount --lazy /.old-root
rmdir /.old-root
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
update-ca-certificates >/dev/null 2>&1 || update-ca-certificates
cd "$dir"

# A shell ignores INT and QUIT in what it starts in the background: set back for COMMAND.
start=$SECONDS status=0
env -i --default-signal=INT,QUIT "$@" <&0 &
command=$!
trap 'kill -TERM "$command" 2>/dev/null || true' TERM
wait "$command" || status=$?
while kill -0 "$command" 2>/dev/null; do wait "$command" || status=$?; done
wait "$command" && status=0 || status=$?
echo "== fresh root: $((SECONDS - start)) s in the root, exit status $status"
exit "$status"
