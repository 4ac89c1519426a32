// Marks the document as shown by the shell and makes sure the bridge object exists.
(function () {
  'use strict';
  Object.defineProperty(window, 'isShell', { value: true });
  if (!('__SHELL_INTERNALS__' in window)) {
    Object.defineProperty(window, '__SHELL_INTERNALS__', { value: { plugins: {} } });
  }
})();
