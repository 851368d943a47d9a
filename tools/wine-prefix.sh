# wine-prefix.sh: sourced by every script that makes a wine prefix for the
# project's programs (wine-run, the test driver, the 32-bit guest's job);
# brings the overrides of tools/wine-overrides.sh with it.
#
# wine_prefix_make LOADER: makes the prefix in WINEPREFIX (WINEARCH as the
# caller exports it) with LOADER (wine or wine64), ready for the tests.
# A program that crashes in a prefix whose desktop runs (any program with a
# window starts it) gets wine's crash dialog, and the dialog keeps the
# crashed process alive until someone closes it: a test that waits for the
# program sees it still running, as if it hung. Without the dialog the
# debugger writes its report into the program's output and the program ends
# with its exception code, which is what a test must see. The server is
# waited for at the end, so the registry is on disk before the prefix is
# used or copied.
_kor_wine_prefix_dir=$(dirname "${BASH_SOURCE[0]:-$0}")
. "$_kor_wine_prefix_dir/wine-overrides.sh"

wine_prefix_make() {
    WINEDEBUG=-all "$1" wineboot -i >/dev/null 2>&1 || return 1
    WINEDEBUG=-all "$1" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
        >/dev/null 2>&1 || return 1
    wineserver -w 2>/dev/null
    return 0
}
