# wine-overrides.sh: sourced (through tools/wine-prefix.sh) by every script
# that starts wine for the project's programs (wine-run, the test driver,
# the 32-bit guest's job).
# Every prefix goes without the .NET and HTML runtimes (a new prefix would
# offer to fetch them) and without the HID bus driver: its device thread
# wakes a thousand times a second for as long as the prefix's services run
# (a tenth of a processor in the emulated guest, which keeps one prefix
# alive for the whole job), and our programs use no HID device. The wine
# services inherit this from the first program that starts a prefix.
: "${WINEDLLOVERRIDES:=mscoree,mshtml=;winebus.sys=d}"
export WINEDLLOVERRIDES
