#!/usr/bin/env bash
# What the program costs at rest beside a simulator: it is started with a fresh home on a display
# of Xvfb's, left to settle once its main page shows, and then watched for a minute: CPU (% of one
# core, from /proc/<pid>/stat) and memory (resident, proportional, private, from
# /proc/<pid>/smaps_rollup) of the program and of each WebKit process it started. Then the same for
# the floor it is held to, a bare WebKitGTK window showing a MapLibre map with only a background
# layer (tbn-bare-webview --map), and the ratios of the two.
# With --sim X-Plane cruises on its own port (tbn-xplane-cruise), sending 5 readings a second, and
# the bare window's map moves a pixel every 4 s, as the program's map does when it follows that
# cruise at its first zoom: the least the engine takes to follow the plane;
# with --bus all of it runs on a session bus of its own with an unlocked Secret Service.
# Usage: bench/at_rest.sh [--sim] [--bus] [--seconds N] [--settle N] [build-dir]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
# On the bus the script's own output goes through descriptors 3 and 4, so that what the bus's
# services print doesn't mix with the figures.
if [[ " $* " == *" --bus "* && -z "${TBN_BENCH_ON_BUS:-}" ]]; then
  exec 3>&1 4>&2
  exec dbus-run-session -- env TBN_BENCH_ON_BUS=1 "$0" "$@" >/dev/null 2>&1
fi
[ -n "${TBN_BENCH_ON_BUS:-}" ] && exec 1>&3 2>&4 3>&- 4>&-
sim=
seconds=60
settle=15
build=build
while [ $# -gt 0 ]; do
  case $1 in
    --sim) sim=1 ;;
    --bus) ;;
    --seconds) seconds=$2; shift ;;
    --settle) settle=$2; shift ;;
    -*) echo "usage: $0 [--sim] [--bus] [--seconds N] [--settle N] [build-dir]" >&2; exit 2 ;;
    *) build=$1 ;;
  esac
  shift
done
cmake --build "$build" --target tailbeacon tbn-bare-webview tbn-xplane-cruise >/dev/null

work=$(mktemp -d)
xvfb=
watched=
cruise=
cleanup() {
  [ -n "$watched" ] && kill "$watched" 2>/dev/null && wait "$watched" 2>/dev/null
  [ -n "$cruise" ] && kill "$cruise" 2>/dev/null && wait "$cruise" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
start_xvfb
[ -n "${TBN_BENCH_ON_BUS:-}" ] && start_keyring "$work/keyring"

if [ -n "$sim" ]; then
  "$build/tbn-xplane-cruise" 5 >"$work/cruise.out" 2>&1 &
  cruise=$!
  for _ in $(seq 100); do
    grep -q '^listening' "$work/cruise.out" && break
    sleep 0.1
  done
  grep -q '^listening' "$work/cruise.out" || { echo "the fake X-Plane didn't start:" >&2; cat "$work/cruise.out" >&2; exit 1; }
fi

# Process $1 and all it started, one "pid name" a line.
tree() {
  local pid=$1 child
  [ -r "/proc/$pid/cmdline" ] || return 0
  echo "$pid $(basename "$(tr '\0' '\n' <"/proc/$pid/cmdline" | head -1)")"
  for child in $(ps -o pid= --ppid "$pid"); do tree "$child"; done
}

# Clock ticks a process has run, user and system.
ticks() {
  sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | awk '{ print $12 + $13 }'
}

# Watches process $2 and its children for $seconds and adds "what name cpu% rss pss private" lines
# (memory in KiB) to $work/figures, what being $1.
watch() {
  local what=$1 root=$2 pid name start_ns end_ns
  declare -A before=()
  while read -r pid name; do before[$pid]=$(ticks "$pid"); done < <(tree "$root")
  start_ns=$(date +%s%N)
  sleep "$seconds"
  end_ns=$(date +%s%N)
  while read -r pid name; do
    [ -n "${before[$pid]:-}" ] || continue
    awk -v what="$what" -v name="$name" -v ticks="$(($(ticks "$pid") - before[$pid]))" \
        -v hz="$(getconf CLK_TCK)" -v ns="$((end_ns - start_ns))" '
      /^Rss:/ { rss = $2 } /^Pss:/ { pss = $2 } /^Private_(Clean|Dirty):/ { private += $2 }
      END { printf "%s %s %.3f %d %d %d\n", what, name, 100 * ticks / hz / (ns / 1e9), rss, pss, private }
    ' "/proc/$pid/smaps_rollup" >>"$work/figures"
  done < <(tree "$root")
}

# Starts a command in a fresh home, waits until file $1 (under the home) has a line matching $2,
# lets it settle and watches it as $3.
measure() {
  local seen=$1 pattern=$2 what=$3 home=$work/home-$3
  shift 3
  fresh_home "$home"
  HOME=$home XDG_RUNTIME_DIR=$home/run "$@" >"$home/out" 2>&1 &
  watched=$!
  for _ in $(seq 1200); do
    grep -qs "$pattern" "$home/$seen" && break
    kill -0 "$watched" 2>/dev/null || break
    sleep 0.1
  done
  grep -qs "$pattern" "$home/$seen" || { echo "$what never showed its page:" >&2; tail -20 "$home/out" >&2; exit 1; }
  if [ -n "$sim" ] && [ "$what" = program ]; then
    for _ in $(seq 600); do
      grep -q '^serving' "$work/cruise.out" && break
      sleep 0.1
    done
    grep -q '^serving' "$work/cruise.out" || { echo "the program never subscribed to the fake X-Plane" >&2; exit 1; }
  fi
  sleep "$settle"
  watch "$what" "$watched"
  kill "$watched"
  wait "$watched" 2>/dev/null || true
  watched=
}

measure .local/state/com.quillmarsh.tailbeacon/logs/tailbeacon.log 'main shows tailbeacon://' program \
  "$build/tailbeacon"
measure out '^map-ready-at' bare "$build/tbn-bare-webview" --map ${sim:+--pan 4000}

echo "at rest for ${seconds} s after ${settle} s to settle; simulator: $([ -n "$sim" ] && echo "X-Plane cruising, 5 readings a second (the bare map moving a pixel every 4 s)" || echo none); session bus: $([ -n "${TBN_BENCH_ON_BUS:-}" ] && echo "with an unlocked Secret Service" || echo none)"
awk -v sim="$sim" '
  function mb(kib) { return sprintf("%.0f MB", kib / 1024) }
  {
    printf "%s %s: cpu %.2f%% of a core, resident %s, proportional %s, private %s\n", $1, $2, $3, mb($4), mb($5), mb($6)
    cpu[$1] += $3; pss[$1 " " $2] += $5
    if ($2 != "WebKitWebProcess" && $2 != "WebKitNetworkProcess") own[$1] += $5
  }
  END {
    printf "program and its processes together: cpu %.2f%% of a core\n", cpu["program"]
    printf "bare window and its processes together: cpu %.2f%% of a core\n", cpu["bare"]
    # A line for each ratio, for a check to read: CPU while cruising, proportional memory.
    if (sim && cpu["bare"] > 0) printf "ratio cruise %.2f\n", cpu["program"] / cpu["bare"]
    printf "ratio web memory %.2f\n", pss["program WebKitWebProcess"] / pss["bare WebKitWebProcess"]
    printf "ratio own memory %.2f\n", own["program"] / own["bare"]
  }
' "$work/figures"
