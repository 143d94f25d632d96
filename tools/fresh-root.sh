#!/usr/bin/env bash
# Usage: tools/fresh-root.sh [OPTION...] [NAME=VALUE...] [COMMAND...]
#                                         As root; COMMAND by default: CI=true ./test
# Makes a fresh Debian 13 root (debootstrap, variant minbase; trixie, trixie-updates and
# trixie-security from the mirrors that this machine's apt sources name; this machine's local
# CA certificates installed in it) in build/fresh-root/root, and runs COMMAND there, in this
# source folder at the same path, with a build folder of its own (build/fresh-root/build) and
# an environment of its own (PATH, HOME, proxies, and the NAME=VALUE words that open COMMAND).
# In a worktree, the repository's git folders are mounted at their paths too. It runs in
# private mount and PID namespaces entered with pivot_root (tools/fresh-root-inside.sh): the
# kernel refuses user namespaces in a chroot, and wine.sh needs one for 32-bit Wine under
# qemu-user. Every mount ends with those namespaces, and so does every process, however COMMAND
# ends. A TERM, INT or HUP to this script goes on to COMMAND. Exit status: COMMAND's.
#
# Options, for roots that run one after another (github-standin/rehearse.sh's Wine root, maintainer,
# user, and the root its debian:13 image is imported from):
#   --release SUITE  a root of that Debian release instead (bookworm: what debian:12 holds)
#   --image DIR      the debootstrapped root kept in DIR, made when missing; each root a copy
#   --image-only     with --image: makes sure of that image alone, then exits 0; no root is
#                    made and no COMMAND runs (one given is refused)
#   --root DIR       the root is DIR, kept between runs (made when missing), not made anew
#   --own-build      the source folder's own build/ inside, not one of the run's own
#   --bind DIR       DIR mounted at its own path too (again for more)
#   --apt-cache DIR  apt's downloaded packages kept in DIR, shared by the roots that name it
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd -P)
die() {
    echo "fresh-root.sh: $*" >&2
    exit 1
}
((EUID == 0)) || die "runs as root (debootstrap, mounts, namespaces)"

release=trixie image='' image_only='' root='' own_build='' binds=() apt_cache=''
while (($#)); do
    case $1 in
    --release | --image | --root | --bind | --apt-cache)
        (($# >= 2)) || die "$1 needs a value"
        case $1 in
        --release) release=$2 ;;
        --image) image=$(realpath -m "$2") ;;
        --root) root=$(realpath -m "$2") ;;
        --bind) binds+=("$(realpath "$2")") ;;
        --apt-cache) apt_cache=$(realpath -m "$2") ;;
        esac
        shift 2
        ;;
    --own-build) own_build=1 && shift ;;
    --image-only) image_only=1 && shift ;;
    --*) die "unknown option $1" ;;
    *) break ;;
    esac
done
if [[ -n $image_only ]]; then
    [[ -n $image ]] || die "--image-only needs --image DIR"
    (($# == 0)) || die "--image-only runs no COMMAND: $*"
fi
(($#)) || set -- CI=true ./test

# mirror SUITE: "URI KEYRING" of the first of apt's binary sources for SUITE (apt reads its
# one-line and deb822 files itself); KEYRING is the entry's Signed-By file, else Debian's.
mirror() {
    local site entry keyring=
    # shellcheck disable=SC2016 # apt-get's own fields
    read -r site entry < <(apt-get indextargets --format '$(SITE) $(SOURCESENTRY)' \
        "Release: $1" 'Target-Of: deb' 'Created-By: Packages' | head -1) || true
    [[ -n $site ]] || die "this machine's apt sources name no mirror for $1"
    local file=${entry%:*} number=${entry##*:}
    if [[ $file == *.sources ]]; then
        keyring=$(awk -v n="$number" 'BEGIN { RS = ""; FS = "\n" } NR == n {
            for (i = 1; i <= NF; i++) if (tolower($i) ~ /^signed-by:[ \t]*\//) { sub(/^[^:]*:[ \t]*/, "", $i); print $i } }' "$file")
    else
        keyring=$(sed -n "${number}s/.*signed-by=\([^] ]*\).*/\1/p" "$file")
    fi
    [[ -f $keyring ]] || keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    echo "$site $keyring"
}

# debootstrap SUITE DIR: a minbase root of SUITE in DIR, its suites those of the debian
# container, as it names them.
debootstrap_root() {
    local suite=$1 dir=$2 mirror keyring security security_keyring host
    host=$(. /etc/os-release && echo "$VERSION_CODENAME")
    # A fresh machine has no debootstrap: the host's own package, its sources as they are.
    if ! command -v debootstrap >/dev/null; then
        echo "== fresh root: installing debootstrap on this machine"
        mkdir -p "$(dirname "$dir")"
        { apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap; } \
            >"$dir.debootstrap-install.log" 2>&1 || { tail -20 "$dir.debootstrap-install.log" >&2; die "cannot install debootstrap"; }
    fi
    # The host names its own release's suites: the same mirrors serve the other's.
    read -r mirror keyring <<<"$(mirror "$host")"
    read -r security security_keyring <<<"$(mirror "$host-security")"
    rm -rf --one-file-system "$dir" "$dir.log"
    mkdir -p "$dir"
    echo "== fresh root: debootstrap $suite from $mirror into $dir (log: $dir.log)"
    # debootstrap mounts /proc and /sys in the root: in a mount namespace of its own, so that
    # they end with it.
    unshare --mount --propagation private debootstrap --variant=minbase --include=ca-certificates \
        --keyring="$keyring" "$suite" "$dir" "$mirror" >"$dir.log" 2>&1 ||
        { tail -20 "$dir.log" >&2; die "debootstrap failed"; }
    rm -f "$dir/etc/apt/sources.list"
    for file in "$keyring" "$security_keyring"; do
        [[ -e $dir$file ]] || install -D -m 644 "$file" "$dir$file"
    done
    cat >"$dir/etc/apt/sources.list.d/debian.sources" <<EOF
Types: deb
URIs: $mirror
Suites: $suite $suite-updates
Components: main
Signed-By: $keyring

Types: deb
URIs: $security
Suites: $suite-security
Components: main
Signed-By: $security_keyring
EOF
    # A proxied network re-signs TLS with an authority of its own: the machine's local ones,
    # carried in and installed (by update-ca-certificates, inside). Debian's Node.js, and so
    # npm, reads that same store, so it needs no NODE_EXTRA_CA_CERTS.
    [[ ! -d /usr/local/share/ca-certificates ]] ||
        cp -r /usr/local/share/ca-certificates/. "$dir/usr/local/share/ca-certificates/"
    touch "$dir/.fresh-root-complete"
}

# image_ready: the debootstrapped image in $image, made when missing, one run at a time.
image_ready() {
    exec 8>"$image.lock"
    flock 8
    [[ -e $image/.fresh-root-complete ]] || debootstrap_root "$release" "$image"
    flock -u 8
}
if [[ -n $image_only ]]; then
    mkdir -p "$(dirname "$image")"
    image_ready
    echo "== fresh root: the $release image $image is ready"
    exit 0
fi

# A root of the run's own, one run at a time: the lock stays held until the namespaces end. The
# previous run's root holds nothing mounted (its mounts ended with its namespaces);
# --one-file-system all the same.
start=$SECONDS
dir=$source/build/fresh-root
mkdir -p "$dir"
[[ -n $root ]] && mkdir -p "$(dirname "$root")"
[[ -n $root ]] || root=$dir/root
exec 9>"$root.lock"
flock -n 9 || die "another run uses $root"
if [[ $root != "$dir/root" && -e $root/.fresh-root-complete ]]; then
    echo "== fresh root: $root, as the last run left it"
elif [[ -n $image ]]; then
    image_ready
    rm -rf --one-file-system "$root"
    cp -a "$image" "$root"
else
    debootstrap_root "$release" "$root"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"

mounts=(--mount "$source" "$source")
if [[ -z $own_build ]]; then
    rm -rf --one-file-system "$dir/build"
    mkdir -p "$dir/build"
    mounts+=(--mount "$dir/build" "$source/build")
fi
# A worktree's git folders lie outside the source folder.
if command -v git >/dev/null && common=$(git -C "$source" rev-parse --path-format=absolute --git-common-dir 2>/dev/null); then
    own=$(git -C "$source" rev-parse --path-format=absolute --git-dir)
    [[ $common == "$source"/* ]] || binds+=("$common")
    [[ $own == "$source"/* || $own == "$common"/* ]] || binds+=("$own")
fi
for folder in "${binds[@]}"; do mounts+=(--mount "$folder" "$folder"); done
[[ -z $apt_cache ]] || { mkdir -p "$apt_cache/partial" && mounts+=(--mount "$apt_cache" /var/cache/apt/archives); }

environment=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root)
for variable in http_proxy https_proxy no_proxy HTTP_PROXY HTTPS_PROXY NO_PROXY; do
    [[ -z ${!variable:-} ]] || environment+=("$variable=${!variable}")
done
echo "== fresh root: $release root ready in $((SECONDS - start)) s; running: $*"

# unshare blocks INT and TERM while it waits for the namespaces' first process: a TERM, INT or
# HUP to this script is handed to that process, which hands it to COMMAND; this script waits
# for the namespaces' end, so that nothing of them is left when it ends.
unshare --mount --pid --fork --kill-child --propagation private "$source/tools/fresh-root-inside.sh" \
    "$root" "$source" "${mounts[@]}" -- "${environment[@]}" "$@" <&0 9>&- 8>&- &
enter=$!
trap 'kill -TERM $(cat "/proc/$enter/task/$enter/children" 2>/dev/null) 2>/dev/null || true' INT TERM HUP
status=0
wait "$enter" || status=$?
while kill -0 "$enter" 2>/dev/null; do wait "$enter" || status=$?; done
wait "$enter" && status=0 || status=$?
exit "$status"
