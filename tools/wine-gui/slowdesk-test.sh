#!/usr/bin/env bash
# slowdesk-test.sh BUILD PROGRAM [ARGS...]: runs PROGRAM, which makes
# windows, through with-display.sh while its prefix's desktop comes up late:
# every desktop process (explorer.exe) of the prefix that shows within 60 s
# of the first is held stopped for 20 s from when it shows. Wine waits 10 s
# for a desktop it starts, and a program that came while one was held, or
# while one was closing as its last user had gone, could make no window; the
# program must pass all the same, started once the desktop could be used.
set -u
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kor-slowdesk.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL $*"; exit 1; }

(
    held=" "    # pid:second-it-was-stopped of those still stopped
    t0=
    while :; do
        for p in $(pgrep -f 'explorer\.exe'); do
            [ -z "$t0" ] || [ $((SECONDS - t0)) -lt 60 ] || break
            grep -qx "$p" "$tmp/stopped" 2>/dev/null && continue
            tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -q "^WINEPREFIX=$tmp/" || continue
            kill -STOP "$p" 2>/dev/null || continue
            echo "$p" >>"$tmp/stopped"
            held="$held$p:$SECONDS "
            [ -n "$t0" ] || t0=$SECONDS
        done
        still=" "
        for e in $held; do
            if [ $((SECONDS - ${e#*:})) -ge 20 ]; then kill -CONT "${e%%:*}" 2>/dev/null; else still="$still$e "; fi
        done
        held=$still
        [ -n "$t0" ] && [ $((SECONDS - t0)) -ge 60 ] && [ "$held" = " " ] && exit 0
        sleep 0.05
    done
) &
watcher=$!
DISPLAY= KOR_TEST_TMP=$tmp bash "$here/with-display.sh" "$@"
rc=$?
kill "$watcher" 2>/dev/null
wait "$watcher" 2>/dev/null
# A watcher killed while it held some leaves no process stopped.
[ -f "$tmp/stopped" ] && while read -r p; do kill -CONT "$p" 2>/dev/null; done <"$tmp/stopped"
[ -s "$tmp/stopped" ] || fail "no desktop process of the prefix was seen, so none was held back"
[ "$rc" = 0 ] || fail "the program failed (exit $rc) while its desktop came late"
echo "ok   the program passed; the desktop processes $(tr '\n' ' ' <"$tmp/stopped")were held stopped 20 s each"
