#!/usr/bin/env bash
# own-testing.sh DIR COMMAND [ARGS...]: run inside the guest; runs COMMAND
# with DIR (a build tree's Testing folder, where ctest keeps its logs and
# the tests' costs) on a memory file system of this guest's own, so that
# two guests running suites of one shared tree never write the same file.
set -u
dir=$1; shift
mkdir -p "$dir" && mount -t tmpfs tmpfs "$dir" || { echo "vm32 guest: cannot mount $dir" >&2; exit 125; }
exec "$@"
