// The views of the panel, in the main window and in the popped-out panel alike.
export const VIEWS = [
  "flight",
  "logbook",
  "ofp",
  "hangar",
  "shots",
  "leaderboards",
  "friends",
  "profile",
  "tip",
  "airport",
  "pilot",
];

// A view whose module isn't built yet: it keeps the markup its section starts with and remembers
// the subject it was opened on.
export function standIn() {
  let subject = null;
  return {
    render() {},
    shown() {},
    hidden() {},
    open(s) {
      subject = s === undefined ? null : s;
    },
    showing: () => subject,
    onBack() {},
  };
}
