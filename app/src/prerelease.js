// The build badge in the top bar: "DEV" for a build that isn't the release's, "early" for a
// pre-release version (one with a "-"); nothing for a release. It opens what the build is.
import { invoke } from "./bridge.js";

let asked = null;
// The build_info answer ({version, channel}), asked once for every module that wants it.
export function buildInfo() {
  if (!asked) asked = invoke("build_info");
  return asked;
}

export function badge(info) {
  if (!info) return null;
  if (info.channel === "dev") return { text: "DEV", channel: "dev" };
  if (String(info.version).includes("-")) return { text: "early", channel: "early" };
  return null;
}

function row(name, value) {
  const item = document.createElement("li");
  item.className = "build-row";
  const label = document.createElement("span");
  label.className = "build-name";
  label.textContent = name;
  const text = document.createElement("span");
  text.className = "build-value";
  text.textContent = value;
  item.append(label, text);
  return item;
}

function show(button, info) {
  const shown = badge(info);
  button.hidden = !shown;
  if (!shown) return;
  button.textContent = shown.text;
  button.dataset.channel = shown.channel;
  button.setAttribute("aria-label", shown.channel === "dev" ? "A development build" : "An early version");
  button.addEventListener("click", () => {
    const list = document.createElement("ul");
    list.className = "build-list";
    list.append(row("Version", info.version), row("Build", shown.channel === "dev" ? "Development" : "Early release"));
    window.M3.dialog({ headline: "This build", symbol: "science", content: list, actions: [{ label: "Close", value: null }] });
  });
}

const button = document.getElementById("top-build");
if (button) buildInfo().then((info) => show(button, info), () => {});
