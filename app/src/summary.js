// The summary window: the flight it shows comes from summary_flight when the page loads, and from
// the "summary" event each time another flight's summary is opened in it.
import { invoke, listen } from "./bridge.js";
import "./reload-key.js";

const line = document.getElementById("summary-flight");

function show(id) {
  line.textContent = id ? `Flight ${id}` : "No flight chosen yet";
}

listen("summary", show);
invoke("summary_flight").then(show, (error) => {
  line.textContent = `Couldn't find the flight: ${error}`;
});
