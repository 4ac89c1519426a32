// Callbacks the shell answers through, and invoke, the entry point for commands.
(function () {
  'use strict';
  const internals = window.__SHELL_INTERNALS__;
  const callbacks = new Map();

  function define(name, value) {
    Object.defineProperty(internals, name, { value });
  }

  // Random ids, drawn a batch at a time from the generator as it was at
  // document start: one engine call per 64 callbacks rather than per callback.
  const randomValues = crypto.getRandomValues.bind(crypto);
  const randomIds = new Uint32Array(64);
  let randomIdsLeft = 0;
  function newCallbackId() {
    let id;
    do {
      if (randomIdsLeft === 0) randomIdsLeft = randomValues(randomIds).length;
      id = randomIds[--randomIdsLeft];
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

  // The shell's deliveries of one turn: calls run in order, each a JSON text,
  // separated by U+001E (which no JSON text holds unescaped): [0, callbackId,
  // value], [1, eventData, listenerIds], [2, callbackId, bytes, index] (a
  // channel's byte message), [3, text] (reported with console.error) and [4,
  // dataId, callbackId, index] (a channel message to fetch first). Each call
  // is read and run on its own, so one that cannot be read or that throws
  // loses only itself; the first exception is thrown last. Read with what
  // JSON.parse, Uint8Array and the string methods were at document start, so a
  // page that replaces them later learns nothing of what is delivered.
  const parse = JSON.parse;
  const ByteArray = Uint8Array;
  const uncurry = Function.prototype.call.bind.bind(Function.prototype.call);
  const indexOf = uncurry(String.prototype.indexOf);
  const slice = uncurry(String.prototype.slice);
  const kCallSeparator = '\x1e';
  function run(call) {
    if (call[0] === 0) {
      runCallback(call[1], call[2]);
    } else if (call[0] === 1) {
      const listeners = window.__internal_unstable_listeners_function_id__;
      if (typeof listeners === 'function') listeners(call[1], call[2]);
    } else if (call[0] === 2) {
      runCallback(call[1], { message: new ByteArray(call[2]).buffer, index: call[3] });
    } else if (call[0] === 3) {
      console.error(call[1]);
    } else if (call[0] === 4) {
      fetchChannelMessage(call[1], call[2], call[3]);
    }
  }
  function deliver(text) {
    let failed = false;
    let failure;
    for (let start = 0; start < text.length; ) {
      let end = indexOf(text, kCallSeparator, start);
      if (end < 0) end = text.length;
      try {
        run(parse(slice(text, start, end)));
      } catch (e) {
        if (!failed) (failed = true), (failure = e);
      }
      start = end + 1;
    }
    if (failed) throw failure;
  }

  // A channel message too large to travel inline waits in the shell under its
  // data id until the page fetches it.
  function fetchChannelMessage(dataId, callbackId, index) {
    invoke('plugin:__SHELL_CHANNEL__|fetch', null, { headers: { 'Shell-Channel-Id': String(dataId) } }).then(
      (message) => runCallback(callbackId, { message, index }),
      (reason) => console.error(reason),
    );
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

  // The path of every command: one closure per callback, and none per send
  // once the transport is there.
  function invoke(cmd, payload = {}, options) {
    return new Promise((resolve, reject) => {
      const callback = newCallbackId();
      callbacks.set(callback, (value) => {
        callbacks.delete(callback);
        callbacks.delete(error);
        resolve(value);
      });
      const error = newCallbackId();
      callbacks.set(error, (reason) => {
        callbacks.delete(callback);
        callbacks.delete(error);
        reject(reason);
      });
      const message = { cmd, callback, error, payload, options };
      if (typeof internals.ipc !== 'function') return whenTransportReady(() => send(message, reject));
      // As send() does, written out: every command passes here.
      try {
        internals.ipc(message);
      } catch (e) {
        callbacks.delete(callback);
        callbacks.delete(error);
        reject(e);
      }
    });
  }

  function send(message, reject) {
    try {
      internals.ipc(message);
    } catch (e) {
      // Nothing was sent, so nothing will answer: drop both callbacks.
      callbacks.delete(message.callback);
      callbacks.delete(message.error);
      reject(e);
    }
  }

  function convertFileSrc(filePath, protocol = 'asset') {
    return `${protocol}://localhost/${encodeURIComponent(filePath)}`;
  }

  define('convertFileSrc', convertFileSrc);
  define('transformCallback', transformCallback);
  define('unregisterCallback', unregisterCallback);
  define('runCallback', runCallback);
  define('deliver', deliver);
  define('callbacks', callbacks);
  define('invoke', invoke);
})();
