// The only pattern is "brownfield": messages go to the transport unchanged, so
// the transport's own entry point serves (one call less on every command).
(function () {
  'use strict';
  const internals = window.__SHELL_INTERNALS__;
  const transport = internals.postMessage;
  Object.defineProperty(internals, 'ipc', {
    value: Object.freeze(
      typeof transport === 'function'
        ? transport
        : function ipc(message) {
            internals.postMessage(message);
          },
    ),
  });
})();
