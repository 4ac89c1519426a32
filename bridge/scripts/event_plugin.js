// Lets the page drop the callback of one of its event listeners.
function unregisterListener(event, eventId) {
  const listeners = window.__internal_unstable_listeners_object_id__;
  const entry = listeners && listeners[event];
  const listener = entry && entry[eventId];
  if (listener) window.__SHELL_INTERNALS__.unregisterCallback(listener.handlerId);
}
Object.defineProperty(window, '__SHELL_EVENT_PLUGIN_INTERNALS__', {
  value: { unregisterListener },
});
