#!/usr/bin/env bash
# From the program's start to its main page's first "state" event, on a display of Xvfb's: the
# median of 5 starts, each with a fresh home (so a first start, web storage and all).
# Usage: bench/start_to_state.sh [build-dir]   (default: build; builds tbn-start-probe there)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=5
cmake --build "$build" --target tbn-start-probe >/dev/null
probe=$build/tbn-start-probe

work=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# One display for every run, started before the clock does: its start-up is not the program's.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb didn't start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=:$(head -1 "$work/display")

figures=()
for run in $(seq "$runs"); do
  home=$work/home-$run
  mkdir -p "$home/run"
  chmod 700 "$home/run"
  start=$(date +%s%3N)
  arrived=$(HOME=$home XDG_RUNTIME_DIR=$home/run "$probe" 2>>"$work/probe.log" | sed -n 's/^first-state-at //p')
  [ -n "$arrived" ] || { echo "run $run saw no state event:" >&2; tail -20 "$work/probe.log" >&2; exit 1; }
  figures+=($((arrived - start)))
done

median=$(printf '%s\n' "${figures[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
echo "start to the main page's first state event: median ${median} ms of ${runs} (${figures[*]} ms)"
