#!/usr/bin/env bash
# Usage: tools/fresh-root.sh [NAME=VALUE...] [COMMAND...]   As root; by default: CI=true ./test
# Makes a fresh Debian 13 root anew (debootstrap, variant minbase; trixie, trixie-updates and
# trixie-security from the mirrors that this machine's apt sources name for its own release and
# its security suite; this machine's local CA certificates installed in it) in
# build/fresh-root/root, and runs COMMAND there, in this source folder at the same path, with a
# build folder of its own (build/fresh-root/build) and an environment of its own (PATH, HOME, proxies, and NAME=VALUE words that open COMMAND).
# It runs in private mount and PID namespaces entered with pivot_root: the kernel refuses user
# namespaces in a chroot, and wine.sh needs one for 32-bit Wine under qemu-user. Every mount
# ends with those namespaces, however COMMAND ends. Exit status: COMMAND's.
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd -P)
cd "$source"
source release/packages.sh
# The enabled binary entries of apt's sources (its one-line files and its deb822 .sources files,
# where apt finds them), one line each: SUITE URI KEYRING, KEYRING "-" unless the entry's
# Signed-By names a keyring file.
apt_sources() {
    local list parts
    eval "$(apt-config shell list Dir::Etc::sourcelist/f parts Dir::Etc::sourceparts/d)"
    local one_line=() deb822=()
    [[ ! -f $list ]] || one_line+=("$list")
    shopt -s nullglob
    one_line+=("$parts"/*.list)
    deb822=("$parts"/*.sources)
    shopt -u nullglob
    if ((${#one_line[@]})); then
        # deb [ option=value ... ] URI SUITE COMPONENT...
        awk '{ sub(/#.*/, "") }
            $1 == "deb" {
                keyring = "-"; i = 2
                if ($2 ~ /^\[/) {
                    for (; i <= NF; i++) {
                        if ($i ~ /^\[?signed-by=\//) { keyring = $i; sub(/^\[?signed-by=/, "", keyring); sub(/\]$/, "", keyring) }
                        if ($i ~ /\]$/) break
                    }
                    i++
                }
                if (i + 1 <= NF) print $(i + 1), $i, keyring
            }' "${one_line[@]}"
    fi
    if ((${#deb822[@]})); then
        # Stanzas apart by empty lines; a field's value goes on in lines that begin with a space.
        awk 'BEGIN { RS = ""; FS = "\n" }
            {
                delete field; key = ""
                for (n = 1; n <= NF; n++) {
                    if ($n ~ /^#/) continue
                    if ($n ~ /^[ \t]/) { if (key != "") field[key] = field[key] " " $n; continue }
                    key = tolower(substr($n, 1, index($n, ":") - 1))
                    field[key] = substr($n, index($n, ":") + 1)
                }
                if (tolower(field["enabled"]) ~ /no/ || (" " field["types"] " ") !~ /[ \t]deb[ \t]/) next
                keyring = field["signed-by"]; gsub(/^[ \t]+|[ \t]+$/, "", keyring)
                if (keyring !~ /^\/[^ \t]*$/) keyring = "-"
                suites = split(field["suites"], suite, /[ \t]+/)
                uris = split(field["uris"], uri, /[ \t]+/)
                for (s = 1; s <= suites; s++)
                    for (u = 1; u <= uris; u++)
                        if (suite[s] != "" && uri[u] != "") print suite[s], uri[u], keyring
            }' "${deb822[@]}"
    fi
}
# apt_mirror SUITE: the first URI and keyring ("-" for apt's own) that apt's sources give for
# SUITE, as "URI KEYRING"; fails, saying so, when none does.
apt_mirror() {
    local mirror
    mirror=$(apt_sources | awk -v suite="$1" '$1 == suite { print $2, $3; exit }')
    [[ -n $mirror ]] || { echo "fresh-root.sh: no apt source of this machine names $1" >&2; return 1; }
    echo "$mirror"
}

die() {
    echo "fresh-root.sh: $*" >&2
    exit 1
}
((EUID == 0)) || die "runs as root (debootstrap, mounts, namespaces)"
(($#)) || set -- CI=true ./test

start=$SECONDS
install_packages debootstrap || die "cannot install debootstrap"
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
read -r mirror keyring <<<"$(apt_mirror "$codename")" && [[ -n $mirror ]] || exit 1
read -r security security_keyring <<<"$(apt_mirror "$codename-security")" && [[ -n $security ]] || exit 1
default_keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[[ $keyring != - ]] || keyring=$default_keyring
[[ $security_keyring != - ]] || security_keyring=$default_keyring

# A root of the run's own, one run at a time: the lock stays held until the namespaces end. The
# previous run's root holds nothing mounted (its mounts ended with its namespaces);
# --one-file-system all the same.
dir=$source/build/fresh-root
root=$dir/root
mkdir -p "$source/build"
exec 9>"$dir.lock"
flock -n 9 || die "another run uses $dir"
rm -rf --one-file-system "$dir"
mkdir -p "$root" "$dir/build"
echo "== fresh Debian 13: debootstrap from $mirror into $root (log: $dir/debootstrap.log)"
# debootstrap mounts /proc and /sys in the root: in a mount namespace of its own, so that they
# end with it.
unshare --mount --propagation private debootstrap --variant=minbase --include=ca-certificates \
    --keyring="$keyring" trixie "$root" "$mirror" >"$dir/debootstrap.log" 2>&1 ||
    { tail -20 "$dir/debootstrap.log" >&2; die "debootstrap failed"; }

# The suites of the debian:13 container, as it names them.
rm -f "$root/etc/apt/sources.list"
for file in "$keyring" "$security_keyring"; do
    [[ -e $root$file ]] || install -D -m 644 "$file" "$root$file"
done
cat >"$root/etc/apt/sources.list.d/debian.sources" <<EOF
Types: deb
URIs: $mirror
Suites: trixie trixie-updates
Components: main
Signed-By: $keyring

Types: deb
URIs: $security
Suites: trixie-security
Components: main
Signed-By: $security_keyring
EOF
cp /etc/resolv.conf "$root/etc/resolv.conf"
# A proxied network re-signs TLS with an authority of its own: the machine's local ones, carried
# in and installed (by update-ca-certificates, inside). Debian's Node.js, and so npm, reads that
# same store, so it needs no NODE_EXTRA_CA_CERTS.
[[ ! -d /usr/local/share/ca-certificates ]] ||
    cp -r /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
environment=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root)
for variable in http_proxy https_proxy no_proxy HTTP_PROXY HTTPS_PROXY NO_PROXY; do
    [[ -z ${!variable:-} ]] || environment+=("$variable=${!variable}")
done
# A worktree's git folders lie outside the source folder: mounted at their paths too.
git_folders=()
if command -v git >/dev/null && common=$(git rev-parse --path-format=absolute --git-common-dir 2>/dev/null); then
    own=$(git rev-parse --path-format=absolute --git-dir)
    [[ $common == "$source"/* ]] || git_folders+=("$common")
    [[ $own == "$source"/* || $own == "$common"/* ]] || git_folders+=("$own")
fi
echo "== fresh Debian 13: root made in $((SECONDS - start)) s; running: $*"

# In the namespaces: the mounts, pivot_root, then COMMAND as a child of this shell, the PID
# namespace's first process, whose end ends every process left in it.
# shellcheck disable=SC2016 # expanded by the shell inside
inside='set -euo pipefail
root=$1 source=$2 build=$3 folders=("${@:5:$4}")
shift $((4 + $4))
mount --bind "$root" "$root"
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys"
mount --rbind /dev "$root/dev"
mkdir -p "$root$source"
mount --bind "$source" "$root$source"
mount --bind "$build" "$root$source/build"
for folder in "${folders[@]}"; do
    mkdir -p "$root$folder"
    mount --bind "$folder" "$root$folder"
done
cd "$root"
mkdir -p .old-root
pivot_root . .old-root
umount --lazy /.old-root
rmdir /.old-root
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
update-ca-certificates >/dev/null 2>&1 || update-ca-certificates
cd "$source"
# A TERM handed down from outside goes on to COMMAND (INT and QUIT as well: a shell ignores
# them in what it starts in the background, so they are set back).
start=$SECONDS status=0
env -i --default-signal=INT,QUIT "$@" <&0 9>&- &
command=$!
trap '"'"'kill -TERM "$command" 2>/dev/null || true'"'"' TERM
wait "$command" || status=$?
while kill -0 "$command" 2>/dev/null; do wait "$command" || status=$?; done
wait "$command" && status=0 || status=$?
echo "== fresh Debian 13: $((SECONDS - start)) s in the root, exit status $status"
exit "$status"'
# unshare blocks INT and TERM while it waits for the namespaces' first process: a TERM, INT or
# HUP to this script is handed to that process, which hands it to COMMAND; this script waits
# for the namespaces' end, so that nothing of them is left when it ends.
unshare --mount --pid --fork --kill-child --propagation private bash -c "$inside" inside \
    "$root" "$source" "$dir/build" ${#git_folders[@]} "${git_folders[@]}" "${environment[@]}" "$@" <&0 &
enter=$!
trap 'kill -TERM $(cat "/proc/$enter/task/$enter/children" 2>/dev/null) 2>/dev/null || true' INT TERM HUP
status=0
wait "$enter" || status=$?
while kill -0 "$enter" 2>/dev/null; do wait "$enter" || status=$?; done
wait "$enter" && status=0 || status=$?
exit "$status"
