#!/usr/bin/env bash
# Sourced by github-standin/rehearse.sh: the container engine that its container jobs run in, Debian's
# docker.io (moby, the engine of GitHub's runners), a dockerd of the rehearsal's own.
#   docker_up DIR          installs docker.io where it is missing; starts a dockerd with its data
#                          root in DIR, its socket, pid file and exec root in /run/pebits-rehearsal
#                          (a short path: containerd's socket lives there), and exports DOCKER_HOST.
#                          A dockerd of DIR's that is running already is used as it is.
#                          No bridge and no iptables rules: containers take the host's network.
#   docker_down            stops the dockerd that docker_up started, and its containers first;
#                          then unmounts what it left mounted in its folder (its netns, say)
#                          and removes that folder; says so on docker_up's standard output,
#                          wherever it is called from (an EXIT trap runs with the output of
#                          the command it interrupted).
#   docker_pid             the pid of the dockerd that docker_up started, if it did.
#   docker_run_dir DIR     the folder of DIR's dockerd: its socket, pid file and exec root.
#   docker_image TAG ROOT  TAG, imported from the debootstrapped ROOT, as Debian's official images
#                          are made, with its CA store made from ROOT's certificates.

docker_started='' docker_dir=''
docker_pid() { echo "$docker_started"; }
docker_run_dir() { echo "/run/pebits-rehearsal/$(echo "$1" | md5sum | cut -c1-12)"; }

docker_up() {
    local dir=$1 run
    mkdir -p "$dir"
    exec {docker_say}>&1
    run=$(docker_run_dir "$dir")
    export DOCKER_HOST=unix://$run/docker.sock
    if ! command -v dockerd >/dev/null; then
        echo "== rehearse: installing docker.io (log: $dir/install.log)"
        { apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends docker.io; } \
            >"$dir/install.log" 2>&1 || { tail -20 "$dir/install.log"; return 1; }
    fi
    if docker version >/dev/null 2>&1; then
        echo "== rehearse: dockerd at $DOCKER_HOST, running already"
        return
    fi
    mkdir -p "$run"
    docker_dir=$run
    dockerd --data-root "$dir/data" --exec-root "$run/exec" --host "$DOCKER_HOST" --pidfile "$run/docker.pid" \
        --bridge=none --iptables=false --ip-masq=false >"$dir/dockerd.log" 2>&1 &
    docker_started=$!
    local waited=0
    until docker version >/dev/null 2>&1; do
        if ! kill -0 "$docker_started" 2>/dev/null || ((waited++ >= 120)); then
            tail -20 "$dir/dockerd.log"
            echo "rehearse: dockerd did not start (log: $dir/dockerd.log)"
            docker_down
            return 1
        fi
        sleep 0.5
    done
    echo "== rehearse: dockerd $(docker version -f '{{.Server.Version}}') started, pid $docker_started, at $DOCKER_HOST (log: $dir/dockerd.log)"
}

docker_down() {
    [[ -n $docker_started ]] || return 0
    local containers
    containers=$(docker ps -aq --filter label=pebits-rehearsal 2>/dev/null) || true
    [[ -z $containers ]] || docker rm -f $containers >/dev/null 2>&1 || true
    kill -TERM "$docker_started" 2>/dev/null || true
    wait "$docker_started" 2>/dev/null || true
    # dockerd leaves its exec root's netns/default mounted: the deepest first, and again while
    # one is there (a mount left by an earlier dockerd may lie under it).
    local mounts
    for _ in 1 2 3 4 5; do
        mounts=$(findmnt -rn -o TARGET | grep -F "$docker_dir/" | sort -r) || true
        [[ -n $mounts ]] || break
        umount $mounts 2>/dev/null || umount --lazy $mounts || true
    done
    rm -rf --one-file-system "$docker_dir" || true
    rmdir "$(dirname "$docker_dir")" 2>/dev/null || true
    echo "== rehearse: dockerd $docker_started stopped" >&"$docker_say"
    docker_started=''
}

docker_image() {
    local tag=$1 root=$2 made
    made=$(stat -c %Y "$root/.fresh-root-complete")
    [[ $(docker image inspect -f '{{index .Config.Labels "made"}}' "$tag" 2>/dev/null) != "$made" ]] || return 0
    tar -C "$root" --numeric-owner -c . | docker import --change "LABEL made=$made" - "$tag-import" >/dev/null || return
    docker rm -f pebits-rehearsal-image >/dev/null 2>&1 || true
    docker run --name pebits-rehearsal-image --label pebits-rehearsal --network host "$tag-import" update-ca-certificates >/dev/null 2>&1 &&
        docker commit --change 'CMD ["bash"]' pebits-rehearsal-image "$tag" >/dev/null &&
        docker rm pebits-rehearsal-image >/dev/null && docker rmi "$tag-import" >/dev/null
}
