// Delivers an event emitted by the shell to the page's listeners of that event,
// in the order of the ids the shell lists.
(function () {
  'use strict';
  const internals = window.__SHELL_INTERNALS__;
  Object.defineProperty(window, '__internal_unstable_listeners_function_id__', {
    value: function deliver(eventData, ids) {
      const listeners = window.__internal_unstable_listeners_object_id__;
      const entry = listeners && listeners[eventData.event];
      if (!entry) return;
      for (const id of ids) {
        const listener = entry[id];
        if (!listener) continue;
        eventData.id = id;
        internals.runCallback(listener.handlerId, eventData);
      }
    },
  });
})();
