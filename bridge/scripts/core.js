// Callbacks the shell answers through, and invoke, the entry point for commands.
(function () {
  'use strict';
  const internals = window.__SHELL_INTERNALS__;
  const callbacks = new Map();

  function define(name, value) {
    Object.defineProperty(internals, name, { value });
  }

  function newCallbackId() {
    let id;
    do {
      id = crypto.getRandomValues(new Uint32Array(1))[0];
    } while (callbacks.has(id));
    return id;
  }

  function transformCallback(callback, once = false) {
    const id = newCallbackId();
    callbacks.set(id, (value) => {
      if (once) callbacks.delete(id);
      if (typeof callback === 'function') callback(value);
    });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, value) {
    const callback = callbacks.get(id);
    if (callback) {
      callback(value);
    } else {
      console.warn(
        `Couldn't find callback id ${id}. This can happen when the page was reloaded while ` +
          'the shell was still running an asynchronous operation.',
      );
    }
  }

  // Sends that arrive before the transport exists wait for it.
  const waiting = [];
  function whenTransportReady(send) {
    if (typeof internals.ipc === 'function') return send();
    waiting.push(send);
    if (waiting.length > 1) return;
    const timer = setInterval(() => {
      if (typeof internals.ipc !== 'function') return;
      clearInterval(timer);
      for (const queued of waiting.splice(0)) queued();
    }, 50);
  }

  function invoke(cmd, payload = {}, options) {
    return new Promise((resolve, reject) => {
      const callback = transformCallback((value) => {
        callbacks.delete(error);
        resolve(value);
      }, true);
      const error = transformCallback((reason) => {
        callbacks.delete(callback);
        reject(reason);
      }, true);
      whenTransportReady(() => {
        try {
          internals.ipc({ cmd, callback, error, payload, options });
        } catch (e) {
          // Nothing was sent, so nothing will answer: drop both callbacks.
          callbacks.delete(callback);
          callbacks.delete(error);
          reject(e);
        }
      });
    });
  }

  function convertFileSrc(filePath, protocol = 'asset') {
    return `${protocol}://localhost/${encodeURIComponent(filePath)}`;
  }

  define('convertFileSrc', convertFileSrc);
  define('transformCallback', transformCallback);
  define('unregisterCallback', unregisterCallback);
  define('runCallback', runCallback);
  define('callbacks', callbacks);
  define('invoke', invoke);
})();
