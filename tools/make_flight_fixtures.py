#!/usr/bin/env python3
"""Writes the recorded flights under tests/fixtures/flights/ that the recorder's replay tests read.

Each flight is built from legs along a parallel or a great circle, one reading a line; the "log"
lines are what the replay must log, in order. Run it again after changing a flight here."""

import math
import pathlib

RADIUS_NM = 6880.13 / 2  # the program's distance_nm
OUT = pathlib.Path(__file__).resolve().parent.parent / "tests" / "fixtures" / "flights"
T0 = 1781524800.0
COLUMNS = "t lat lon alt gnd gs vs heading on_ground crashed"


def moved(lat, lon, heading, nm):
    """The point nm along the great circle from (lat, lon) on the given initial heading."""
    d = nm / RADIUS_NM
    la, lo, h = map(math.radians, (lat, lon, heading))
    la2 = math.asin(math.sin(la) * math.cos(d) + math.cos(la) * math.sin(d) * math.cos(h))
    lo2 = lo + math.atan2(math.sin(h) * math.sin(d) * math.cos(la), math.cos(d) - math.sin(la) * math.sin(la2))
    return math.degrees(la2), math.degrees(lo2)


class Flight:
    def __init__(self, comment, lat, lon, alt=6000.0, gnd=0.0):
        self.lines = ["# " + line for line in comment.strip().splitlines()]
        self.logs = []
        self.rows = []
        self.t, self.lat, self.lon, self.alt, self.gnd = T0, lat, lon, alt, gnd

    def reading(self, gs, heading, on_ground=False, vs=0.0, crashed=False):
        self.rows.append(
            f"{self.t:.1f} {self.lat:.7f} {self.lon:.7f} {self.alt:.1f} {self.gnd:.0f} {gs:.1f} {vs:.0f} "
            f"{heading:.1f} {int(on_ground)} {int(crashed)}")

    def fly(self, seconds, gs, heading=90.0, step=1.0, vs=0.0, on_ground=False):
        """Readings every step seconds, the first one step after the last."""
        for _ in range(int(round(seconds / step))):
            self.t += step
            self.lat, self.lon = moved(self.lat, self.lon, heading, gs * step / 3600)
            self.alt = self.gnd if on_ground else max(self.alt + vs * step / 60, self.gnd)
            self.reading(gs, heading, on_ground, vs)

    def put(self, t_after, nm, heading=90.0):
        """Moves the aircraft nm along heading, t_after seconds on, without a reading."""
        self.t += t_after
        self.lat, self.lon = moved(self.lat, self.lon, heading, nm)

    def line(self, text):
        self.rows.append(text)

    def write(self, name):
        text = "\n".join(self.lines + ["log " + l for l in self.logs] + ["columns " + COLUMNS] + self.rows)
        (OUT / f"{name}.txt").write_text(text + "\n")


def slew():
    f = Flight("""Cruising east at 250 kt, slewed twice at a steady altitude: 0.8 nm beyond what 1.25 times the
ground speed explains, then 0.4 nm more; only the second makes the flight slewed.""", 51.0, -1.0)
    f.logs = ["logbook: started", "0.8 nm on under the sim's slew flag, 0.8 nm all told",
              "0.4 nm on under the sim's slew flag, 1.2 nm all told", "slewed (moved under the sim's slew flag)"]
    f.fly(120, 250)
    for extra in (0.8, 0.4):
        f.line("slew")
        # Five seconds under the flag, then one reading a second again; the watch is judged at the
        # second reading, six seconds after the slew began.
        f.put(5, 1.25 * 250 * 6 / 3600 + extra - 250 / 3600)
        f.reading(250, 90)
        f.fly(20, 250)
    f.write("slew")


def earlier_save():
    f = Flight("""Ten minutes east at 250 kt, then a save from earlier in the flight: the aircraft is back 30 nm
along its own track, going its way, and stays there.""", 51.0, -1.0)
    f.logs = ["logbook: started", "30 nm on in 3 s without leaving the flight: carrying on from there",
              "back onto its own path, going its way: a save from earlier in the flight loaded",
              "still where a save put it back: not slewed"]
    f.fly(600, 250, step=5)
    f.fly(2, 250)
    f.put(2, -30)
    f.reading(250, 90)
    f.fly(35, 250)
    f.write("earlier_save")


def crash_loaded_save():
    f = Flight("""Cruising east, the simulator says the aircraft crashed; it stops flying while a save from 30 nm
back along the track loads, and the flight carries on from there.""", 51.0, -1.0)
    f.logs = ["logbook: started", "crashed: the sim says it crashed. It waits where it crashed",
              "the sim's stopped flying", "30 nm on in 89 s without leaving the flight: carrying on from there",
              "back onto its own path, going its way: a save from earlier in the flight loaded",
              "back where it can carry on, after 89 s waiting",
              "carried on from a save after it crashed: it didn't crash",
              "still where a save put it back: not slewed"]
    f.fly(600, 250, step=5)
    f.t += 1
    f.reading(250, 90, crashed=True)
    f.t += 1
    f.reading(0, 90, crashed=True)
    f.line("stopped")
    f.put(88, -30)
    f.reading(250, 90)
    f.fly(35, 250)
    f.write("crash_loaded_save")


def jump():
    f = Flight("""Five minutes in the air, then the aircraft is on the ground at Gatwick: the flight waits where it
was last seen; the aircraft taxies off there (the pilot is told once), takes off, and that flight
goes on while the one that waited ends where it was last seen.""", 51.6, -1.2)
    f.logs = ["logbook: started", "so it's somewhere else on the ground:",
              "waits; the aircraft's on the ground somewhere else, and what it does there is recorded aside",
              "waits where it was last seen, and the aircraft's moving off somewhere else: taken off from there",
              "logbook: started", "took off from EGKK",
              "waited, and the aircraft's taken off from EGKK: it's over where it was last seen, and",
              "over in the Air phase, kept"]
    f.fly(300, 250, step=5)
    f.t += 1
    f.lat, f.lon, f.alt, f.gnd = 51.1487, -0.1857, 202, 202
    for _ in range(12):
        f.reading(0, 260, on_ground=True)
        f.t += 1
    f.t -= 1
    f.fly(60, 5, heading=260, on_ground=True)
    for gs in range(10, 150, 10):
        f.fly(1, gs, heading=260, on_ground=True)
    f.fly(30, 150, heading=260, vs=1500)
    f.write("jump")


def long_absence():
    f = Flight("""An approach to Heathrow, a landing and a slow rollout; the program ends, and when it starts again two
minutes later the aircraft stands where it was: the landed flight ends at its last reading.""", 51.4775, -0.605,
               alt=1500, gnd=83)
    f.logs = ["logbook: started", "touched down at EGLL",
              "landed, and the app's back 120 s after it was last seen: over there", "over in the Landed phase, kept"]
    f.fly(120, 140, vs=-700)
    f.fly(20, 140, on_ground=True)
    for gs in (110, 80, 50, 30, 15):
        f.fly(2, gs, on_ground=True)
    f.line("restart")
    f.t += 120
    f.reading(0, 90, on_ground=True)
    f.write("long_absence")


if __name__ == "__main__":
    for make in (slew, earlier_save, crash_loaded_save, jump, long_absence):
        make()
