#!/usr/bin/env bash
# symstacks.sh STACKS-FILE DIR...
# Names the frames of our own modules in the stacks that the wine debugger
# wrote ("bt all", tools/wine-gui/wgdrive.cpp NoteStacks): it has no symbols
# for them and writes "in yorl (+0xf829)". Every thread with such frames is
# printed with them, each with its function and source line, looked up in
# the module's file, found in one of DIRs: the debugger writes a module's
# name in lower case, without its extension and cut at 31 characters, so the
# file is the one whose name so written is the same (or, for a name of 31
# characters, begins with it). A frame below the
# top is a return address: the call is the byte before it. Prints nothing
# where binutils are not installed.
set -u
file=$1
shift
command -v addr2line >/dev/null && command -v objdump >/dev/null && command -v c++filt >/dev/null || exit 0
[ -r "$file" ] || exit 0

declare -A mpfile=() mpbase=()
module_file() {   # module_file NAME: sets f to the module's file, or empty
    f=${mpfile[$1]-}
    [ -n "${mpfile[$1]+set}" ] && return
    local dir cand lower
    for dir in "${dirs[@]}"; do
        for cand in "$dir"/*.dll "$dir"/*.exe; do
            [ -e "$cand" ] || continue
            lower=$(basename "$cand")
            lower=${lower%.*}
            lower=${lower,,}
            [ ${#1} -ge 31 ] && lower=${lower:0:${#1}}
            if [ "$lower" = "$1" ]; then f=$cand; break 2; fi
        done
    done
    mpfile[$1]=$f
    [ -n "$f" ] && mpbase[$1]=$(objdump -p "$f" 2>/dev/null | awk '$1 == "ImageBase" {print $2; exit}')
}

dirs=("$@")
head=
while IFS= read -r line; do
    case $line in
        "Backtracing for thread "*) head=${line#Backtracing for }; continue ;;
    esac
    [[ $line =~ \ in\ (.+)\ \(\+0x([0-9a-f]+)\) ]] || continue
    module=${BASH_REMATCH[1]} off=${BASH_REMATCH[2]}
    module_file "$module"
    [ -n "$f" ] && [ -n "${mpbase[$module]-}" ] || continue
    vma=$((0x${mpbase[$module]} + 0x$off))
    [[ $line == "=>"* ]] || vma=$((vma - 1))
    # Demangled apart: for a 32-bit module addr2line -C strips the name's
    # leading underscore and then cannot demangle what is left.
    where=$(addr2line -f -e "$f" "$(printf '0x%x' $vma)" 2>/dev/null | c++filt | paste -sd' ' |
            sed -E 's#/build/[^/ ]+/\.\./\.\./#/#')
    [ -n "$head" ] && echo "$head" && head=
    echo "  $module+0x$off  $where"
done <"$file"
