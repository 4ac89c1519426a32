// Ctrl with -, = or + and 0, and Ctrl with the mouse wheel, zoom the web view.
(function () {
  'use strict';
  const step = 0.2;
  let level = 1;

  function setLevel(value) {
    // Rounded to tenths so that repeated steps do not drift.
    level = Math.min(10, Math.max(0.2, Math.round(value * 10) / 10));
    window.__SHELL_INTERNALS__.invoke('plugin:webview|set_webview_zoom', { value: level });
  }

  window.addEventListener('keydown', (e) => {
    if (!e.ctrlKey) return;
    if (e.key === '-') setLevel(level - step);
    else if (e.key === '=' || e.key === '+') setLevel(level + step);
    else if (e.key === '0') setLevel(1);
  });

  window.addEventListener(
    'wheel',
    (e) => {
      if (!e.ctrlKey) return;
      e.preventDefault();
      setLevel(e.deltaY < 0 ? level + step : level - step);
    },
    { passive: false },
  );
})();
