#!/usr/bin/env bash
# Usage: github-standin/gh.sh STATE ARG...   github-standin/rehearse.sh's `gh`: GitHub's release API
# as the release road uses it, kept in STATE/releases/ID (its `tag`, a `draft` file while it is
# one, its title, notes and assets/), for the repository STATE/repository whose tags are in
# STATE/origin.git. As GitHub: a draft is shown only to a token that may push (GH_TOKEN
# rehearsal-token-may-push or -maintainer); drafts have no tag until published, so several
# drafts may name one tag, and gh takes a tag for its newest draft where no release has it;
# a second published release for a tag is refused; publishing (`release edit TAG
# --draft=false`) sends the release event, STATE/events/published-TAG. Every write (create,
# upload, edit, delete) needs a token that may push, a job's with contents: write, as GitHub's
# API answers a GITHUB_TOKEN without it: HTTP 403, "Resource not accessible by integration".
#   gh release create TAG [--draft] [--verify-tag] [--title T] [--notes-file F] FILE...
#   gh release view TAG | download TAG --dir DIR | upload TAG FILE... [--clobber]
#   gh release edit TAG --draft=false | delete TAG --yes
#   gh api repos/OWNER/NAME/releases [--paginate] [--jq EXPR]
set -euo pipefail
state=$1
shift
releases=$state/releases
repository=$(<"$state/repository")
die() {
    echo "$*" >&2
    exit 1
}
[[ -n ${GH_TOKEN:-} ]] || die "gh: To use GitHub CLI in a GitHub Actions workflow, set the GH_TOKEN environment variable."
[[ -z ${GH_REPO:-} || $GH_REPO == "$repository" ]] || die "gh: HTTP 404: Not Found (repos/$GH_REPO)"
may_push=false
[[ $GH_TOKEN != rehearsal-token-may-push && $GH_TOKEN != rehearsal-token-maintainer ]] || may_push=true
mkdir -p "$releases"
# published TAG: the folder of TAG's published release, if any.
published() {
    local dir
    for dir in "$releases"/*/; do
        [[ -e $dir/tag && $(<"$dir/tag") == "$1" && ! -e $dir/draft ]] && echo "${dir%/}" && return
    done
    return 1
}
# release TAG: the folder of the release that gh takes for TAG with this token: the published
# one, else (for a token that may push) the newest draft of that tag.
release() {
    local dir found=
    published "$1" && return
    $may_push || return 1
    for dir in "$releases"/*/; do [[ -e $dir/tag && $(<"$dir/tag") == "$1" ]] && found=${dir%/}; done
    [[ -n $found ]] && echo "$found"
}
# A release's ID: one more than the last made, also where one was deleted (names sort as numbers).
next_id() {
    local last
    last=$(find "$releases" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort | tail -1)
    printf '%06d' $((10#${last:-0} + 1))
}
writes() { $may_push || die "HTTP 403: Resource not accessible by integration (https://api.github.com/repos/$repository/releases)"; }

case ${1:-}-${2:-} in
release-create)
    tag=$3 draft=false verify=false title=$3 notes=
    shift 3
    files=()
    while (($#)); do
        case $1 in
        --draft) draft=true ;;
        --verify-tag) verify=true ;;
        --title) title=$2 && shift ;;
        --notes-file) notes=$(<"$2") && shift ;;
        -*) die "gh.sh: release create $1 is not modelled" ;;
        *) files+=("$1") ;;
        esac
        shift
    done
    writes
    ! $verify || git -C "$state/origin.git" rev-parse -q --verify "refs/tags/$tag" >/dev/null ||
        die "tag $tag doesn't exist in the repo $repository, aborting due to --verify-tag flag"
    $draft || ! published "$tag" >/dev/null ||
        die "HTTP 422: Validation Failed (https://api.github.com/repos/$repository/releases) Release.tag_name already exists"
    for file in "${files[@]}"; do [[ -f $file ]] || die "$file: no such file"; done
    id=$(next_id)
    mkdir -p "$releases/$id/assets"
    echo "$tag" >"$releases/$id/tag"
    ! $draft || touch "$releases/$id/draft"
    printf '%s\n' "$title" >"$releases/$id/title"
    printf '%s\n' "$notes" >"$releases/$id/notes"
    ((${#files[@]} == 0)) || cp "${files[@]}" "$releases/$id/assets/"
    if $draft; then echo "https://github.com/$repository/releases/tag/untagged-$id"; else echo "https://github.com/$repository/releases/tag/$tag"; fi
    ;;
release-view)
    dir=$(release "$3") || die "release not found"
    echo "title: $(<"$dir/title")"
    echo "tag: $3"
    echo "draft: $([[ -e $dir/draft ]] && echo true || echo false)"
    for file in "$dir/assets"/*; do echo "asset: ${file##*/}"; done
    ;;
release-download)
    [[ ${4:-} == --dir && -n ${5:-} && $# == 5 ]] || die "gh.sh: release download TAG --dir DIR only"
    dir=$(release "$3") || die "release not found"
    mkdir -p "$5"
    cp "$dir/assets/." -r "$5/"
    ;;
release-upload)
    tag=$3 clobber=false files=()
    shift 3
    for arg in "$@"; do
        case $arg in
        --clobber) clobber=true ;;
        -*) die "gh.sh: release upload $arg is not modelled" ;;
        *) files+=("$arg") ;;
        esac
    done
    writes
    dir=$(release "$tag") || die "release not found"
    for file in "${files[@]}"; do
        [[ -f $file ]] || die "$file: no such file"
        $clobber || [[ ! -e $dir/assets/$(basename "$file") ]] ||
            die "asset under the same name already exists: [$(basename "$file")]"
        cp "$file" "$dir/assets/"
    done
    ;;
release-edit)
    [[ ${4:-} == --draft=false && $# == 4 ]] || die "gh.sh: release edit TAG --draft=false only"
    writes
    dir=$(release "$3") || die "release not found"
    [[ -e $dir/draft ]] || die "gh.sh: $3 is published already"
    ! published "$3" >/dev/null ||
        die "HTTP 422: Validation Failed (https://api.github.com/repos/$repository/releases) Release.tag_name already exists"
    rm "$dir/draft"
    mkdir -p "$state/events"
    echo "$3" >"$state/events/published-$3"
    echo "https://github.com/$repository/releases/tag/$3"
    ;;
release-delete)
    [[ $# == 4 && $4 == --yes ]] || die "--yes required when not running interactively"
    writes
    dir=$(release "$3") || die "release not found"
    rm -rf "$dir"
    ;;
api-repos/"$repository"/releases)
    shift 2
    jq=.
    while (($#)); do
        case $1 in
        --paginate) ;;
        --jq) jq=$2 && shift ;;
        *) die "gh.sh: api $1 is not modelled" ;;
        esac
        shift
    done
    # Newest first, as GitHub lists them.
    for dir in $(find "$releases" -mindepth 1 -maxdepth 1 | sort -r); do
        draft=$([[ -e $dir/draft ]] && echo true || echo false)
        $may_push || ! $draft || continue
        tag=$(<"$dir/tag")
        url=https://github.com/$repository/releases/tag/$($draft && echo "untagged-${dir##*/}" || echo "$tag")
        jq -n --arg tag "$tag" --arg name "$(<"$dir/title")" --argjson draft "$draft" --arg url "$url" \
            '{tag_name: $tag, name: $name, draft: $draft, html_url: $url}'
    done | jq -s . | jq -r "$jq"
    ;;
*) die "gh.sh: gh $* is not modelled" ;;
esac
