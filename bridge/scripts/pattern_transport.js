// The only pattern is "brownfield": messages go to the transport unchanged.
(function () {
  'use strict';
  const internals = window.__SHELL_INTERNALS__;
  Object.defineProperty(internals, 'ipc', {
    value: Object.freeze(function ipc(message) {
      internals.postMessage(message);
    }),
  });
})();
