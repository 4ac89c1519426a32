// The bridge pattern in use, frozen all the way down so the page cannot change it.
(function () {
  'use strict';
  function deepFreeze(value) {
    for (const member of Object.values(value)) {
      if (member !== null && typeof member === 'object') deepFreeze(member);
    }
    return Object.freeze(value);
  }
  Object.defineProperty(window.__SHELL_INTERNALS__, '__SHELL_PATTERN__', {
    value: deepFreeze(__TEMPLATE_pattern__),
  });
})();
