#!/usr/bin/env bash
# Runs every test suite: installs what is missing, builds linux, win32 and
# win64, and runs the suites natively and under wine in a private network
# namespace. Needs root (apt-get, unshare).
set -eu
cd "$(dirname "$0")"
# The run's clock: the summary gives when each stage ended from here.
export KOR_RUN_T0=${KOR_RUN_T0:-$(date +%s)}
# The Linux trees build while the other packages install (the test driver
# waits for them where it needs them).
bash tools/install-deps.sh --guest-image --background
if [ -e build/logs/deps.pid ]; then export KOR_DEPS_PENDING=$PWD/build/logs/deps; fi
exec bash tools/test-all.sh "$@"
