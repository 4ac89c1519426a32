// Sends bridge requests to the shell: by the ipc scheme first, and by postMessage
// for the rest of the document's life once the scheme has failed in it.
(function () {
  'use strict';
  const internals = window.__SHELL_INTERNALS__;
  const invokeKey = __TEMPLATE_invoke_key__;
  // Texts posted over this many bytes of UTF-8 are dropped unread by the
  // shell, which then cannot tell whose they were; they are refused here.
  const maxRequestBytes = __TEMPLATE_max_request_bytes__;
  const tooLargeText = __TEMPLATE_too_large_text__;
  // Taken before any page code runs, so a page cannot wrap them to read the key.
  const fetchFromShell = window.fetch.bind(window);
  const ipc = window.ipc;
  const stringify = JSON.stringify;
  const createObject = Object.create;
  const isArray = Array.isArray;

  const ownHeaders = new Set(['content-type', 'shell-callback', 'shell-error', 'shell-invoke-key']);

  let customProtocolFailed = false;
  const invokeKeyJson = stringify(invokeKey);

  // A page sends the same few commands again and again: the URL of the last
  // one is kept, which spares each request a fresh string for the engine to
  // take apart. Only for a name that is a string, whose URL cannot change.
  let lastCommand = null;
  let lastCommandUrl = '';
  function commandUrl(cmd) {
    if (typeof cmd !== 'string') return internals.convertFileSrc(cmd, 'ipc');
    if (cmd !== lastCommand) {
      lastCommandUrl = internals.convertFileSrc(cmd, 'ipc');
      lastCommand = cmd;
    }
    return lastCommandUrl;
  }

  function replacer(_key, value) {
    if (value instanceof Map) return Object.fromEntries(value);
    if (value instanceof Uint8Array) return Array.from(value);
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
    if (value !== null && typeof value === 'object' && '__SHELL_TO_IPC_KEY__' in value) {
      return value.__SHELL_TO_IPC_KEY__();
    }
    return value;
  }

  // Nesting deeper than this is serialised through the replacer, which is
  // also where a cycle gets its usual TypeError: a cycle always nests this
  // deep, so the walk needs no list of the objects it is inside.
  const maxPlainDepth = 64;

  // Whether the replacer would leave every value of `value` as it is, so the
  // engine's own serialiser (many times faster than one that calls back into
  // a replacer for every value) gives the same text. Anything the replacer
  // converts, and anything with a toJSON that could hand it such a value,
  // answers false. The walk allocates nothing per value: for-in visits every
  // own enumerable key (inherited ones too, which only makes the answer more
  // careful).
  function isPlain(value, depth) {
    const type = typeof value;
    if (type === 'bigint') return false;
    if (type === 'function') return typeof value.toJSON !== 'function';
    if (type !== 'object' || value === null) return true;
    if (
      depth >= maxPlainDepth ||
      value instanceof Map ||
      value instanceof Uint8Array ||
      value instanceof ArrayBuffer ||
      '__SHELL_TO_IPC_KEY__' in value ||
      typeof value.toJSON === 'function'
    ) {
      return false;
    }
    if (isArray(value)) {
      const length = value.length;
      for (let i = 0; i < length; ++i) {
        const item = value[i];
        if (mayNeedReplacer(item) && !isPlain(item, depth + 1)) return false;
      }
    } else {
      for (const key in value) {
        const item = value[key];
        if (mayNeedReplacer(item) && !isPlain(item, depth + 1)) return false;
      }
    }
    return true;
  }

  // Strings, numbers and the other primitives are plain: tested inline, they
  // spare most of a large payload's values a call (a third of the walk's time).
  function mayNeedReplacer(value) {
    const type = typeof value;
    return (type === 'object' && value !== null) || type === 'function' || type === 'bigint';
  }

  function toJson(value) {
    return isPlain(value, 0) ? stringify(value) : stringify(value, replacer);
  }

  function readBody(response, header) {
    const comma = header === null ? -1 : header.indexOf(',');
    const type = comma < 0 ? header : header.slice(0, comma);
    if (type === 'application/json') return response.json();
    if (type === 'text/plain') return response.text();
    return response.arrayBuffer();
  }

  // `,"name":json`, or nothing for a value JSON leaves out.
  function member(name, json) {
    return json === undefined ? '' : ',"' + name + '":' + json;
  }

  // Whether the UTF-8 form of `text` is longer than the shell takes. A UTF-16
  // unit is one to three bytes (a pair four), so the length alone settles
  // all but texts near the limit, which are counted.
  function overLimit(text) {
    const units = text.length;
    if (units > maxRequestBytes) return true;
    if (units * 3 <= maxRequestBytes) return false;
    let bytes = 0;
    for (let i = 0; i < units; i++) {
      const c = text.charCodeAt(i);
      if (c < 0x80) bytes += 1;
      else if (c < 0x800) bytes += 2;
      else if (c < 0xd800 || c > 0xdbff || (text.charCodeAt(i + 1) & 0xfc00) !== 0xdc00) bytes += 3;
      else (bytes += 4), i++;
    }
    return bytes > maxRequestBytes;
  }

  // The envelope is put together by hand around the page's own data, using no
  // method a page could replace: serialising it as one object would hand it,
  // key included, to page code (toJSON or the __SHELL_TO_IPC_KEY__ hook on
  // Object.prototype).
  function sendByPostMessage(message) {
    const { cmd, callback, error, payload, options } = message;
    // Most commands have no options: their text is written directly.
    const sentOptions =
      options == null
        ? '{"customProtocolIpcBlocked":' + customProtocolFailed + '}'
        : toJson({ ...options, customProtocolIpcBlocked: customProtocolFailed });
    const text =
      '{"__SHELL_INVOKE_KEY__":' +
      invokeKeyJson +
      member('cmd', stringify(cmd)) +
      member('callback', stringify(callback)) +
      member('error', stringify(error)) +
      member('options', sentOptions) +
      member('payload', toJson(payload)) +
      '}';
    // Refused as the scheme refuses a body over the limit.
    if (overLimit(text)) return internals.runCallback(error, tooLargeText);
    ipc.postMessage(text);
  }

  // Sends by the ipc scheme, or by postMessage once the scheme has failed in
  // this document. The scheme's send is written out here, not called: every
  // command passes through.
  function postMessage(message) {
    if (customProtocolFailed) return sendByPostMessage(message);
    const { cmd, callback, error, payload, options } = message;
    // A plain array travels as the bytes it lists (fetch would otherwise send
    // its comma-joined text), a buffer or view as it is, the rest as JSON. Set
    // here rather than returned together: no object to build per request.
    let contentType = 'application/octet-stream';
    let body;
    if (isArray(payload)) {
      body = Uint8Array.from(payload);
    } else if (payload instanceof ArrayBuffer || ArrayBuffer.isView(payload)) {
      body = payload;
    } else {
      contentType = 'application/json';
      body = toJson(payload);
    }
    // The four bridge headers replace any option header of the same name.
    const headers = createObject(null);
    const optionHeaders = options && options.headers;
    if (optionHeaders) {
      for (const [name, value] of Object.entries(optionHeaders)) {
        if (!ownHeaders.has(name.toLowerCase())) headers[name] = value;
      }
    }
    headers['Content-Type'] = contentType;
    headers['Shell-Callback'] = String(callback);
    headers['Shell-Error'] = String(error);
    headers['Shell-Invoke-Key'] = invokeKey;

    // Without a prototype, the engine's reading of the options (cache, mode,
    // signal, ...) cannot run page getters on an object that holds the key.
    const init = createObject(null);
    init.method = 'POST';
    init.body = body;
    init.headers = headers;

    let target;
    fetchFromShell(commandUrl(cmd), init)
      .then((response) => {
        target = response.headers.get('Shell-Response') === 'ok' ? callback : error;
        // The shell's own answers name their type alone: read without a call.
        const type = response.headers.get('content-type');
        return type === 'application/json' ? response.json() : readBody(response, type);
      })
      // The second handler sees only transport failures: an exception thrown by the
      // page's own callback must not send the request a second time.
      .then(
        (value) => internals.runCallback(target, value),
        (reason) => {
          console.warn(
            'IPC custom protocol failed, the shell uses the postMessage interface from now on:',
            reason,
          );
          customProtocolFailed = true;
          sendByPostMessage(message);
        },
      );
  }

  Object.defineProperty(internals, 'postMessage', { value: postMessage });
})();
