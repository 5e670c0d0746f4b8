// The map the views draw on: in the main window its own map, in the popped-out panel the main
// window's reached through messages. Each page sets it before its views start; views call
// `map.airport(...)` and the like through this live binding.
export let map = null;

export function useMap(m) {
  map = m;
}
