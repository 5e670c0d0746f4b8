// The top bar while a flight is recorded: its callsign, route and time left beside the badge, and how
// far along it is as the ring round the badge. Without a flight the bar shows the program's name.
import { callsignOf, endsOf, NO_END, progressOf } from "./flightinfo.js";
import { duration, putAttribute, putHidden, putText } from "./shared.js";

const $ = (id) => document.getElementById(id);
const finite = (n) => typeof n === "number" && Number.isFinite(n);

// The time still to fly: the plan's live estimate, else the followed Volanta flight's, else the sim's
// GPS; nothing once down or past the route's end, nor from the plan's planned time alone.
export function timeLeft(s) {
  const f = s.logbook && s.logbook.flight;
  const view = s.plan || {};
  if (!f || f.stage === "landed" || (finite(view.pastNm) && view.pastNm > 0)) return "";
  const volanta = s.volanta && s.volanta.flight;
  const a = s.sim === "flying" && s.aircraft && s.aircraft.onGround === false ? s.aircraft : null;
  const minutes =
    finite(view.eteS) && !view.etePlanned
      ? view.eteS / 60
      : volanta && volanta.live && finite(volanta.eteMin)
        ? volanta.eteMin
        : a && finite(a.destinationMin) && a.destinationMin > 0
          ? a.destinationMin
          : null;
  return minutes === null ? "" : `${duration(Math.max(minutes, 0) / 60)} left`;
}

export function render(s) {
  const f = s.logbook && s.logbook.flight;
  putHidden($("top-name"), !!f);
  putHidden($("top-flight"), !f);
  putHidden($("flight-progress"), !f);
  if (!f) return;
  putText($("top-callsign"), callsignOf(s) || "Your flight");
  const [from, to] = endsOf(s);
  putHidden($("top-route"), from === NO_END && to === NO_END);
  putText($("top-from"), from);
  putText($("top-to"), to);
  const left = timeLeft(s);
  putText($("top-left"), left);
  putHidden($("top-left"), !left);
  putAttribute($("flight-progress"), "progress", Math.round(progressOf(s) * 1000) / 1000);
}
