// The only pattern is "brownfield": messages go to the transport unchanged, so
// the transport's own entry point serves (one call less on every command).
(function () {
  'use strict';
  const internals = window.__SHELL_INTERNALS__;
  // The transport's script runs before this one (see page_scripts).
  Object.defineProperty(internals, 'ipc', { value: Object.freeze(internals.postMessage) });
})();
