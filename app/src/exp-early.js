// Before anything is drawn, in a window without the theme's early script: the class of every
// experiment switched on, so that the window never opens in the old look and then changes.
(() => {
  try {
    for (let i = 0; i < localStorage.length; i++) {
      const key = localStorage.key(i);
      if (/^tbn\.exp\.[\w-]+$/.test(key) && localStorage.getItem(key) === "1") {
        document.documentElement.classList.add("exp-" + key.slice(8));
      }
    }
  } catch {
    // Storage that can't be read leaves the page as it is.
  }
})();
