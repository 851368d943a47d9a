#!/usr/bin/env bash
# check-docs.sh [--lists DIR] ROOT [DOC...] - what the documents name still
# exists (without DOC: ROOT's README.md and docs/*.md). --lists keeps what
# exists in DIR, and takes it from there on later runs over the same ROOT.
#
# Reads the code of each document (`spans` and fenced blocks) and checks,
# against the checkout at ROOT:
#   - paths and file names (a file name alone is looked up anywhere in the
#     tree; build/ holds outputs, so a program there is checked as a target,
#     build/TREE/bin/NAME as target NAME; ../shared/testdata/vendor/... in
#     KOR_VENDOR_DIR when that is set);
#   - presets (--preset NAME) in CMakePresets.json;
#   - build targets (--target NAME, and names_like_this) among the targets
#     and tests the CMake files define;
#   - environment variables (NAMES_LIKE_THIS) among the names the sources use;
#   - stages (KOR_STAGES="a,b") among those tools/test-all.sh runs.
# Prints every name that is gone with the document and line that names it,
# and exits 1 if there is one.
set -u
lists=
if [ "${1:-}" = --lists ]; then lists=$2; shift 2; fi
root=$(cd "$1" && pwd)
shift
[ $# -gt 0 ] || set -- "$root/README.md" "$root"/docs/*.md
vendor=${KOR_VENDOR_DIR:-$root/../shared/testdata/vendor}
if [ -n "$lists" ]; then
    tmp=$lists
    mkdir -p "$tmp"
else
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
fi

# What exists, gathered once.
if [ ! -s "$tmp/idents" ]; then
    (cd "$root" && find . \( -name build -o -name .git \) -prune -o -print | sed 's|^\./||') >"$tmp/files"
    sed 's|.*/||' "$tmp/files" | sort -u >"$tmp/basenames"
    grep -oE '"name": *"[^"]+"' "$root/CMakePresets.json" | sed -E 's/.*"([^"]+)"$/\1/' | sort -u >"$tmp/presets"
    find "$root" \( -name build -o -name .git \) -prune -o \( -name CMakeLists.txt -o -name '*.cmake' \) -print0 |
        xargs -0 cat | tr '\n' ' ' |
        grep -oE '(add_executable|add_library|add_custom_target|kor_add_test|kor_add_sim_test|kor_shared_library|kor_add_peer_test|e2e_program)\( *[A-Za-z0-9_]+|add_test\( *NAME +[A-Za-z0-9_]+' |
        sed -E 's/.*[ (]//' | sort -u >"$tmp/targets"
    # Identifiers in upper case that the sources, scripts and build files use
    # (the documents themselves left out).
    find "$root" \( -name build -o -name .git -o -path "$root/docs" \) -prune -o -type f \
        \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.sh' -o -name '*.cmake' -o -name CMakeLists.txt \
           -o -name '*.json' -o -name run -o -name wine-run \) -print0 |
        xargs -0 grep -hoE '[A-Z][A-Z0-9]*(_[A-Z0-9]+)+' | sort -u >"$tmp/idents"
    grep -oE '(stage|stage_names\+=\()( --lane [a-z0-9]+)? *"[^"]+"' "$root/tools/test-all.sh" | sed -E 's/.*"(.*)"/\1/' | sort -u >"$tmp/stages"
fi

# Looked up in memory: one process per name would be slow on a busy machine.
declare -A known
for list in basenames presets targets idents stages; do
    while IFS= read -r item; do known[$list:$item]=1; done <"$tmp/$list"
done

missing=0
gone() {   # gone WHERE WHAT NAME
    echo "$1: names the $2 $3, which no longer exists"
    missing=1
}

in_list() { [ -n "${known[$1:$2]:-}" ]; }

check_path() {   # check_path WHERE PATH
    local where=$1 p=${2#./}
    case $p in
    build/*/bin/*)
        local prog=${p##*/}
        prog=${prog%.exe}
        in_list targets "$prog" || gone "$where" "program" "$p"
        return ;;
    build/*|build) return ;;   # outputs of a run
    ../shared/testdata/vendor/*)
        local rest=${p#../shared/testdata/vendor/}
        if [ ! -d "$vendor" ]; then
            if [ -n "${CI:-}" ] || [ "${KOR_IN_NETNS:-}" = 1 ]; then
                gone "$where" "vendor file" "$p (no folder $vendor)"
            else
                echo "$where: $p not checked: no vendor folder $vendor"
            fi
            return
        fi
        [ -e "$vendor/$rest" ] || gone "$where" "vendor file" "$p"
        return ;;
    esac
    if [[ $p =~ ^[^/]+/$ ]]; then
        in_list basenames "${p%/}" || gone "$where" "folder" "$p"   # a folder named in its parent's context
    elif [[ $p == */* ]]; then
        [ -e "$root/$p" ] || gone "$where" "path" "$p"
    else
        in_list basenames "$p" || gone "$where" "file" "$p"
    fi
}

check_code() {   # check_code WHERE TEXT
    local where=$1 text=$2 tok next=
    local stages
    while [[ $text =~ KOR_STAGES=\"([^\"]*)\" ]]; do
        IFS=, read -ra stages <<<"${BASH_REMATCH[1]}"
        for s in "${stages[@]}"; do
            in_list stages "$s" || gone "$where" "stage" "\"$s\""
        done
        text=${text/"${BASH_REMATCH[0]}"/KOR_STAGES}
    done
    text=${text//[\"\'(),;|&\\]/ }
    text=${text//\$PWD\//}
    for tok in $text; do
        case $next in
        preset) in_list presets "$tok" || gone "$where" "preset" "$tok"; next=; continue ;;
        target) in_list targets "$tok" || gone "$where" "target" "$tok"; next=; continue ;;
        skip) next=; continue ;;
        esac
        case $tok in
        --preset) next=preset; continue ;;
        --target) next=target; continue ;;
        -R|-L|-LE|-j) next=skip; continue ;;
        esac
        if [[ $tok == *=* ]]; then
            local var=${tok%%=*}
            tok=${tok#*=}
            [[ $var =~ ^[A-Z][A-Z0-9]*(_[A-Z0-9]+)+$ ]] && { in_list idents "$var" || gone "$where" "variable" "$var"; }
        fi
        tok=${tok%[.:]}
        [ -n "$tok" ] || continue
        case $tok in
        -*|/*|*'<'*|*'>'*|*'*'*|*'{'*|*'$'*|*://*) continue ;;
        esac
        if [[ $tok =~ ^[A-Z][A-Z0-9]*(_[A-Z0-9]+)+$ ]]; then
            in_list idents "$tok" || gone "$where" "variable" "$tok"
        elif [[ $tok =~ ^[a-z][a-z0-9]*(_[a-z0-9]+)+$ ]]; then
            in_list targets "$tok" || gone "$where" "target or test" "$tok"
        elif [[ $tok =~ ^[A-Za-z0-9._+-]+(/[A-Za-z0-9._+-]*)+$ ]] ||
             [[ $tok =~ ^[A-Za-z0-9._+-]+\.(sh|cfg|json|md|txt|cpp|h|cmake)$ ]]; then
            check_path "$where" "$tok"
        fi
    done
}

for doc in "$@"; do
    name=${doc#"$root"/}
    # One line per piece of code: "LINE<TAB>TEXT".
    awk '
        /^ *```/ { fence = !fence; next }
        fence { print NR "\t" $0; next }
        {
            line = $0
            while (match(line, /`[^`]+`/)) {
                print NR "\t" substr(line, RSTART + 1, RLENGTH - 2)
                line = substr(line, RSTART + RLENGTH)
            }
        }' "$doc" >"$tmp/code"
    while IFS=$'\t' read -r line text; do
        check_code "$name:$line" "$text"
    done <"$tmp/code"
    rm -f "$tmp/code"
done
exit $missing
