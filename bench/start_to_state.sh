#!/usr/bin/env bash
# From the program's start to the frame that paints its main page's first State, beside the same
# from a bare WebKitGTK window's start to its page's first script (tbn-bare-webview), on one
# display of Xvfb's: the two are started in turn, 5 times each, each with a fresh home (so a first
# start, web storage and all), and the medians are printed with their ratio (program / bare).
# Also printed: the start to the first "state" event of a handler the probe adds once the page's
# module has run, after a command of its own; its round trips wait behind the map's library.
# With --bus each start has a session bus of its own with an unlocked Secret Service, started
# before the clock is, as on a desktop; without it there is no session bus.
# With --trace one more start of the program follows, and where its time went is printed: the
# page's navigation, each asset it fetched, its paints and marks, in ms from the probe's main().
# Usage: bench/start_to_state.sh [--bus] [--trace] [--runs N] [build-dir]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
bus=
trace=
runs=5
build=build
while [ $# -gt 0 ]; do
  case $1 in
    --bus) bus=1 ;;
    --trace) trace=1 ;;
    --runs) runs=$2; shift ;;
    -*) echo "usage: $0 [--bus] [--trace] [--runs N] [build-dir]" >&2; exit 2 ;;
    *) build=$1 ;;
  esac
  shift
done
cmake --build "$build" --target tbn-start-probe tbn-bare-webview >/dev/null
probe=$build/tbn-start-probe
bare=$build/tbn-bare-webview

work=$(mktemp -d)
export work
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
start_xvfb

# Milliseconds from just before the command starts, in fresh home $1, to the time of each line it
# prints that starts with one of the words in $2, into $1/figure, one line for all (the bus's
# services write to stdout too); all it printed goes to $1/out.
one_start() {
  local home=$1 keys=$2 start arrived key figures=()
  shift 2
  fresh_home "$home"
  start=$(date +%s%3N)
  HOME=$home XDG_RUNTIME_DIR=$home/run timeout 120 "$@" >"$home/out" 2>>"$work/runs.log"
  for key in $keys; do
    arrived=$(sed -n "s/^$key //p" "$home/out")
    [ -n "$arrived" ] || return 0
    figures+=($((arrived - start)))
  done
  echo "${figures[*]}" >"$home/figure"
}
export -f one_start fresh_home start_keyring

timed() {
  if [ -n "$bus" ]; then
    dbus-run-session -- bash -c 'start_keyring "$1/keyring" && one_start "$@"' timed "$@" >>"$work/runs.log" 2>&1 || true
  else
    one_start "$@" || true
  fi
  [ -s "$1/figure" ] || { echo "$3 printed no $2:" >&2; tail -20 "$work/runs.log" >&2; exit 1; }
  cat "$1/figure"
}

bare_figures=()
figures=()
events=()
for run in $(seq "$runs"); do
  bare_figures+=("$(timed "$work/bare-$run" first-script-at "$bare")")
  both=$(timed "$work/home-$run" "first-state-painted-at first-state-at" "$probe")
  read -r painted event <<<"$both"
  figures+=("$painted")
  events+=("$event")
done

bare_median=$(median "${bare_figures[@]}")
program_median=$(median "${figures[@]}")
event_median=$(median "${events[@]}")
echo "session bus: $([ -n "$bus" ] && echo "one per start, with an unlocked Secret Service" || echo none)"
echo "bare WebKitGTK window, start to its page's first script: median ${bare_median} ms of ${runs} (${bare_figures[*]} ms)"
echo "start to the main page's first State painted: median ${program_median} ms of ${runs} (${figures[*]} ms)"
awk -v p="$program_median" -v b="$bare_median" 'BEGIN { printf "ratio start %.2f\n", p / b }'
echo "start to the first state event of the probe's own handler: median ${event_median} ms of ${runs} (${events[*]} ms)"
awk -v p="$event_median" -v b="$bare_median" 'BEGIN { printf "its ratio %.2f\n", p / b }'
if [ -n "$trace" ]; then
  timed "$work/trace" "first-state-painted-at first-state-at" "$probe" --trace >/dev/null
  echo "where one more start's time went (ms from the probe's main()):"
  sed -n 's/^trace //p' "$work/trace/out"
fi
