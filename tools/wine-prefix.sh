# wine-prefix.sh: sourced by every script that starts wine for the project's
# programs (wine-run, the test driver, the 32-bit guest's job).
#
# Every prefix goes without the .NET and HTML runtimes (a new prefix would
# offer to fetch them) and without the HID bus driver: its device thread
# wakes a thousand times a second for as long as the prefix's services run
# (a tenth of a processor in the emulated guest, which keeps one prefix
# alive for the whole job), and our programs use no HID device. The wine
# services inherit this from the first program that starts a prefix.
: "${WINEDLLOVERRIDES:=mscoree,mshtml=;winebus.sys=d}"
export WINEDLLOVERRIDES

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
wine_prefix_make() {
    WINEDEBUG=-all "$1" wineboot -i >/dev/null 2>&1 || return 1
    WINEDEBUG=-all "$1" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
        >/dev/null 2>&1 || return 1
    wineserver -w 2>/dev/null
    return 0
}
