# Shared by the measuring scripts in bench/: sourced, not run.

# Xvfb on a display of its own for the whole script, started before any clock does; exports
# DISPLAY. `work` is the script's scratch folder.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  [ -s "$work/display" ] || { echo "Xvfb didn't start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
  export DISPLAY=:$(head -1 "$work/display")
}

# A Secret Service on the session bus this runs on: gnome-keyring's, its login keyring made and
# unlocked with a throwaway password (an empty one leaves it to a prompt no one answers), its
# files and control socket in folder $1.
start_keyring() {
  mkdir -p "$1"
  chmod 700 "$1"
  echo -n throwaway | XDG_DATA_HOME=$1 XDG_RUNTIME_DIR=$1 gnome-keyring-daemon --unlock --components=secrets >/dev/null ||
    { echo "gnome-keyring-daemon didn't start" >&2; exit 1; }
}

# A fresh home in folder $1, as on a first start: its runtime folder is $1/run.
fresh_home() {
  mkdir -p "$1/run"
  chmod 700 "$1/run"
}

# The median of the numbers given.
median() {
  printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"
}
