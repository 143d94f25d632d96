#!/usr/bin/env bash
# Usage: github-standin/cleanup_test.sh   As root; .ci/run runs it before the rehearsal.
# github-standin/rehearse.sh's own dockerd (github-standin/dockerd.sh) ends with the rehearsal, and
# its containers with it, and so does everything else of the rehearsal's outside its folder:
# nothing stays mounted in the dockerd's folder, which goes too (/run/pebits-rehearsal/HASH),
# nothing of it stays in /tmp or /run (nor in the TMPDIR it is given, which stands for /tmp),
# and its binfmt_misc registration goes:
#   - when the rehearsal passes (`--rules`, the runner's rules alone);
#   - when it fails (here: the rules' test runner fails), with the kernel taken as refusing
#     32-bit x86 programs (PEBITS_REHEARSAL_X86=refused), so that it registers qemu-user;
#   - when a TERM stops it while a container job's step of the rules' table runs in a
#     container, the kernel taken so too.
# Prints one line per case and a FAIL line for each thing that stayed behind; exits 1 if any.
set -euo pipefail
cd "$(dirname "$0")/.."
source release/fail.sh
source github-standin/dockerd.sh
log=build/cleanup-test
mkdir -p "$log"
check() { # CASE STATUS EXPECTED LOG: the dockerd of LOG's run, and its containers, are gone
    local name=$1 status=$2 expected=$3 out=$4 pid shims before=$failures
    pid=$(sed -n 's/^== rehearse: dockerd .* started, pid \([0-9]*\),.*/\1/p' "$out")
    if [[ -z $pid ]]; then
        fail "$name: the rehearsal started no dockerd of its own (log: $out)"
        return
    fi
    ((status == expected)) || { fail "$name: the rehearsal's exit status is $status, not $expected (log: $out)"; }
    ! kill -0 "$pid" 2>/dev/null || { fail "$name: dockerd $pid is still running"; }
    shims=$(pgrep -f "containerd-shim.*$(cat "$log/exec-root")" || true)
    [[ -z $shims ]] || { fail "$name: containers of that dockerd still run (containerd-shim $shims)"; }
    grep -q "^== rehearse: dockerd $pid stopped" "$out" || { fail "$name: the rehearsal did not say that it stopped dockerd $pid"; }
    local run mounts left registration
    run=$(cat "$log/exec-root")
    mounts=$(findmnt -rn -o TARGET | grep -F "$run/" || true)
    [[ -z $mounts ]] || { fail "$name: still mounted in the dockerd's folder: $mounts"; }
    [[ ! -e $run ]] || { fail "$name: the dockerd's folder $run is still there"; }
    left=$(find "$TMPDIR" -mindepth 1 | head -5 | paste -sd ' ')
    [[ -z $left ]] || { fail "$name: left in the temporary folder it was given: $left"; }
    left=$(comm -13 "$log/before" <(tmp_and_run) | { grep -E 'pebits|rehears|runner-rules' || true; } | paste -sd ' ')
    [[ -z $left ]] || { fail "$name: new in /tmp or /run after the rehearsal: $left"; }
    registration=$(sed -n "s/.*binfmt_misc's \(pebits-rehearsal-[0-9-]*\) (flag F).*/\1/p" "$out")
    if [[ -n ${PEBITS_REHEARSAL_X86:-} && -z $registration ]]; then
        fail "$name: the rehearsal registered no qemu-user for x86 (log: $out)"
    elif [[ -n $registration && -e /proc/sys/fs/binfmt_misc/$registration ]]; then
        fail "$name: its binfmt_misc registration $registration is still there"
    fi
    [[ -z $registration ]] || echo "cleanup_test: $name: qemu-user registered as $registration, and gone"
    ((failures > before)) || echo "cleanup_test: $name: exit status $status, dockerd $pid and its containers gone"
}
# The folder of the rehearsal's dockerd: its exec root names it.
docker_run_dir "$PWD/build/rehearsal/docker" >"$log/exec-root"
# What /tmp and /run hold, one path a line, sorted; taken before each case. Other programs of
# the machine come and go there: the rehearsal's are those whose names say so. The temporary
# folder that the rehearsal is given stands for /tmp too, and must stay empty.
tmp_and_run() { find /tmp /run -mindepth 1 -maxdepth 1 | sort; }
export TMPDIR=$PWD/$log/tmp
rm -rf "$TMPDIR" && mkdir -p "$TMPDIR"

tmp_and_run >"$log/before"
status=0
github-standin/rehearse.sh --rules >"$log/pass.log" 2>&1 || status=$?
check "a rehearsal that passes" "$status" 0 "$log/pass.log"
export PEBITS_REHEARSAL_X86=refused

# A node that fails the test runner alone.
mkdir -p "$log/bin"
# shellcheck disable=SC2016 # expanded by that sh
printf '#!/bin/sh\n[ "$1" != --test ] || exit 1\nexec %q "$@"\n' "$(command -v node)" >"$log/bin/node"
chmod +x "$log/bin/node"
tmp_and_run >"$log/before"
status=0
PATH=$PWD/$log/bin:$PATH github-standin/rehearse.sh --rules >"$log/fail.log" 2>&1 || status=$?
check "a rehearsal that fails, x86 taken as refused" "$status" 1 "$log/fail.log"

# A TERM while a container of the rules' table runs.
tmp_and_run >"$log/before"
github-standin/rehearse.sh --rules >"$log/term.log" 2>&1 &
rehearsal=$!
socket=unix://$(cat "$log/exec-root")/docker.sock
for ((i = 0; i < 600; i++)); do
    [[ -z $(DOCKER_HOST=$socket docker ps -q --filter label=pebits-rehearsal 2>/dev/null) ]] || break
    sleep 0.5
done
container=$(DOCKER_HOST=$socket docker ps -q --filter label=pebits-rehearsal 2>/dev/null | head -1)
[[ -n $container ]] || { fail "a TERM: no container ran within 5 minutes (log: $log/term.log)"; }
kill -TERM "$rehearsal"
status=0
timeout 60 tail --pid="$rehearsal" -f /dev/null || { fail "a TERM: the rehearsal still runs a minute after it"; }
wait "$rehearsal" || status=$?
check "a TERM while a container of the rules' table runs, x86 taken as refused" "$status" 143 "$log/term.log"
