#!/usr/bin/env bash
# check-docs-test.sh - the documentation check finds each kind of name that
# is gone, says which, and passes a document whose names all exist. Each
# case is one line of a document checked against this checkout.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

# expected exit | text the output must hold | the document's line
cases=(
    '0||Run `./test.sh`, see `sim/default.cfg`, `include/` and `briseldvclist.txt`.'
    '0||Set `KOR_SIM`; build with `cmake --build --preset linux --target program_device`.'
    '0||```|KOR_STAGES="build linux,test linux" bash tools/test-all.sh'
    '1|the path tools/no-such-script.sh|Run `tools/no-such-script.sh` first.'
    '1|the file no-such-list.txt|Brisel reads `no-such-list.txt`.'
    '1|the folder nosuchdir/|Each library has a `nosuchdir/` folder.'
    '1|the preset linux-msan|`cmake --preset linux-msan`'
    '1|the target no_such_target|`cmake --build --preset linux --target no_such_target`'
    '1|the target or test no_such_bench|Run `no_such_bench`.'
    '1|the program build/linux/bin/no_such_prog|`build/linux/bin/no_such_prog --help`'
    '1|the variable KOR_NO_SUCH_VAR|`KOR_NO_SUCH_VAR=1 ./run.sh`'
    '1|the variable YORL_NO_SUCH|Set `YORL_NO_SUCH`.'
    '1|the stage "test nowhere"|`KOR_STAGES="build linux,test nowhere" bash tools/test-all.sh`'
)
for c in "${cases[@]}"; do
    want=${c%%|*}
    rest=${c#*|}
    text=${rest%%|*}
    line=${rest#*|}
    if [[ $line == '```|'* ]]; then      # a fenced block
        printf '```\n%s\n```\n' "${line#\`\`\`|}" >"$tmp/doc.md"
    else
        printf '# A document\n\n%s\n' "$line" >"$tmp/doc.md"
    fi
    out=$(bash "$here/check-docs.sh" --lists "$tmp/lists" "$root" "$tmp/doc.md" 2>&1)
    rc=$?
    if [ "$rc" != "$want" ]; then
        echo "FAILED: exit $rc, expected $want, for: $line"; echo "$out"; fail=1
    elif [ -n "$text" ] && [[ $out != *"names $text,"* ]]; then
        echo "FAILED: output lacks \"$text\" for: $line"; echo "$out"; fail=1
    fi
done

# A named path removed from a copy of the checkout fails the real documents.
mkdir -p "$tmp/copy"
tar -C "$root" --exclude=./build --exclude=./.git -cf - . | tar -C "$tmp/copy" -xf -
rm "$tmp/copy/tests/support/simwine.sh"
out=$(KOR_VENDOR_DIR=$root/../shared/testdata/vendor bash "$here/check-docs.sh" "$tmp/copy" 2>&1)
if [ $? = 0 ] || [[ $out != *"README.md:"*"names the path tests/support/simwine.sh,"* ]]; then
    echo "FAILED: the documents pass without a file they name"; echo "$out"; fail=1
fi
[ $fail = 0 ] && echo "all cases passed"
exit $fail
