// Ctrl+R reloads the page, as in a browser; the shell turns the browser's own keys off.
window.addEventListener("keydown", (e) => {
  if ((e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey && e.key.toLowerCase() === "r") {
    e.preventDefault();
    location.reload();
  }
});
