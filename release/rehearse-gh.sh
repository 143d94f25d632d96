#!/usr/bin/env bash
# Usage: release/rehearse-gh.sh STATE ARG...   release/rehearse.sh's `gh`: GitHub's release API
# as the release road uses it, kept in STATE/releases/TAG (a `draft` file while it is one, its
# title, notes and assets/), for the repository STATE/repository whose tags are in
# STATE/origin.git. As GitHub: a draft is shown only to a token that may push (GH_TOKEN
# rehearsal-token-may-push or -maintainer), a second release for a tag is refused, and publishing
# (`release edit TAG --draft=false`) sends the release event, STATE/events/published-TAG.
#   gh release create TAG [--draft] [--verify-tag] [--title T] [--notes-file F] FILE...
#   gh release view TAG | download TAG --dir DIR | upload TAG FILE... [--clobber]
#   gh release edit TAG --draft=false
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
# shown TAG: the release of TAG is there for this token.
shown() { [[ -d $releases/$1 ]] && { $may_push || [[ ! -e $releases/$1/draft ]]; }; }
writes() { $may_push || die "HTTP 403: Resource not accessible by integration"; }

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
        -*) die "rehearse-gh: release create $1 is not modelled" ;;
        *) files+=("$1") ;;
        esac
        shift
    done
    writes
    ! $verify || git -C "$state/origin.git" rev-parse -q --verify "refs/tags/$tag" >/dev/null ||
        die "tag $tag doesn't exist in the repo $repository, aborting due to --verify-tag flag"
    [[ ! -d $releases/$tag ]] ||
        die "HTTP 422: Validation Failed (https://api.github.com/repos/$repository/releases) Release.tag_name already exists"
    for file in "${files[@]}"; do [[ -f $file ]] || die "$file: no such file"; done
    mkdir -p "$releases/$tag/assets"
    ! $draft || touch "$releases/$tag/draft"
    printf '%s\n' "$title" >"$releases/$tag/title"
    printf '%s\n' "$notes" >"$releases/$tag/notes"
    cp "${files[@]}" "$releases/$tag/assets/"
    echo "https://github.com/$repository/releases/tag/untagged-$tag"
    ;;
release-view)
    shown "$3" || die "release not found"
    echo "title: $(<"$releases/$3/title")"
    echo "tag: $3"
    echo "draft: $([[ -e $releases/$3/draft ]] && echo true || echo false)"
    for file in "$releases/$3/assets"/*; do echo "asset: ${file##*/}"; done
    ;;
release-download)
    [[ ${4:-} == --dir && -n ${5:-} && $# == 5 ]] || die "rehearse-gh: release download TAG --dir DIR only"
    shown "$3" || die "release not found"
    mkdir -p "$5"
    cp "$releases/$3/assets/." -r "$5/"
    ;;
release-upload)
    tag=$3 clobber=false files=()
    shift 3
    for arg in "$@"; do
        case $arg in
        --clobber) clobber=true ;;
        -*) die "rehearse-gh: release upload $arg is not modelled" ;;
        *) files+=("$arg") ;;
        esac
    done
    writes
    shown "$tag" || die "release not found"
    for file in "${files[@]}"; do
        [[ -f $file ]] || die "$file: no such file"
        $clobber || [[ ! -e $releases/$tag/assets/$(basename "$file") ]] ||
            die "asset under the same name already exists: [$(basename "$file")]"
        cp "$file" "$releases/$tag/assets/"
    done
    ;;
release-edit)
    [[ ${4:-} == --draft=false && $# == 4 ]] || die "rehearse-gh: release edit TAG --draft=false only"
    writes
    shown "$3" || die "release not found"
    [[ -e $releases/$3/draft ]] || die "rehearse-gh: $3 is published already"
    rm "$releases/$3/draft"
    mkdir -p "$state/events"
    echo "$3" >"$state/events/published-$3"
    echo "https://github.com/$repository/releases/tag/$3"
    ;;
api-repos/"$repository"/releases)
    shift 2
    jq=.
    while (($#)); do
        case $1 in
        --paginate) ;;
        --jq) jq=$2 && shift ;;
        *) die "rehearse-gh: api $1 is not modelled" ;;
        esac
        shift
    done
    for dir in "$releases"/*/; do
        tag=$(basename "$dir")
        shown "$tag" || continue
        jq -n --arg tag "$tag" --arg name "$(<"$dir/title")" --argjson draft "$([[ -e $dir/draft ]] && echo true || echo false)" \
            --arg url "https://github.com/$repository/releases/tag/$tag" '{tag_name: $tag, name: $name, draft: $draft, html_url: $url}'
    done | jq -s . | jq -r "$jq"
    ;;
*) die "rehearse-gh: gh $* is not modelled" ;;
esac
