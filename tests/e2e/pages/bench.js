// Measurements the benchmark driver runs inside a page. The same file is
// served by Talmo's test host (bridge: `bench` command group) and by the floor
// program (bare engine: a custom scheme and a script message handler), so both
// sides run the same page code and differ only in the transport adapter.
(function () {
  'use strict';
  const shell = window.__SHELL_INTERNALS__;
  const floorHandler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.floor;

  function readByType(response) {
    const type = response.headers.get('content-type') || '';
    return type.startsWith('application/json') ? response.json() : response.arrayBuffer();
  }

  // Where channel messages and events of the running measurement go.
  let sink = null;

  function talmoAdapter() {
    let transport = 'scheme';
    return {
      side: 'talmo',
      noop: () => shell.invoke('plugin:bench|noop'),
      echo: (payload) => shell.invoke('plugin:bench|echo', payload),
      // A header value fetch refuses makes the scheme fail once, and the
      // document then stays on postMessage. The shell drops that one message
      // (its header is invalid there too), so it is not awaited.
      async usePostMessage() {
        if (transport === 'postMessage') return;
        shell.invoke('plugin:bench|noop', {}, { headers: { 'X-Bench': 'a\nb' } });
        await new Promise((resolve) => setTimeout(resolve, 100));
        transport = 'postMessage';
      },
      stream(size, count, kind) {
        const id = shell.transformCallback((m) => (m.end ? sink.end(m.index) : sink.message(m.index, m.message)));
        sink.done.finally(() => shell.unregisterCallback(id));
        return shell.invoke('plugin:bench|stream', { channel: `__CHANNEL__:${id}`, size, count, kind });
      },
      async emit(count) {
        const handler = shell.transformCallback((e) => sink.event(e));
        const eventId = await shell.invoke('plugin:event|listen', { event: 'bench', target: { kind: 'Any' }, handler });
        sink.done.finally(() => {
          shell.invoke('plugin:event|unlisten', { event: 'bench', eventId });
          shell.unregisterCallback(handler);
        });
        return { start: () => shell.invoke('plugin:bench|emit', { event: 'bench', count }) };
      },
    };
  }

  function floorAdapter() {
    const pending = new Map();
    let nextId = 1;
    let transport = 'scheme';
    window.__floor = {
      reply(id, text) {
        const resolve = pending.get(id);
        pending.delete(id);
        resolve(JSON.parse(text));
      },
      message: (index, data) => sink.message(index, data),
      fetchMessage(index, size, kind) {
        fetch(`floor://localhost/blob?size=${size}&kind=${kind}`)
          .then(readByType)
          .then((data) => sink.message(index, data), console.error);
      },
      end: (count) => sink.end(count),
      event: (e) => sink.event(e),
    };
    const post = (text, sender = floorHandler) =>
      new Promise((resolve) => {
        const id = nextId++;
        pending.set(id, resolve);
        sender.postMessage(`echo ${id} ${text}`);
      });
    const fetchEcho = (contentType, body) =>
      fetch('floor://localhost/echo', { method: 'POST', headers: { 'Content-Type': contentType }, body }).then(readByType);
    // A request shaped as the page bridge must send it: to another origin,
    // with the bridge's four headers, read by its content type.
    const fetchIpcShaped = (body) =>
      fetch('floor-ipc://localhost/echo', {
        method: 'POST',
        headers: {
          'Content-Type': 'application/json',
          'Shell-Callback': String(nextId++),
          'Shell-Error': String(nextId++),
          'Shell-Invoke-Key': 'floor-invoke-key-0123',
        },
        body,
      }).then((response) => {
        response.headers.get('Shell-Response');
        return readByType(response);
      });
    const noops = {
      scheme: () => fetchEcho('application/json', '{}'),
      ipcShaped: () => fetchIpcShaped('{}'),
      postMessage: () => post('{}'),
      // Posted as the page bridge must post it: through the floor's own
      // web-process entry point, which tells the shell the sending frame.
      postShaped: () => post('{}', window.floorIpc),
    };
    return {
      side: 'floor',
      noop: () => noops[transport](),
      echo: (payload) =>
        payload instanceof Uint8Array
          ? fetchEcho('application/octet-stream', payload)
          : fetchEcho('application/json', JSON.stringify(payload)),
      async usePostMessage() {
        transport = 'postMessage';
      },
      useShaped(shaped) {
        transport = shaped;
      },
      async stream(size, count, kind) {
        floorHandler.postMessage(`stream ${size} ${count} ${kind}`);
      },
      async emit(count) {
        return { start: async () => floorHandler.postMessage(`emit ${count}`) };
      },
    };
  }

  const side = shell ? talmoAdapter() : floorHandler ? floorAdapter() : null;

  function percentile(sorted, p) {
    return sorted[Math.min(sorted.length - 1, Math.floor((sorted.length * p) / 100))];
  }
  const median = (values) => percentile([...values].sort((a, b) => a - b), 50);
  const round = (x, digits = 3) => Number(x.toFixed(digits));

  // Sequential round trips of a trivial command: latency percentiles and rate.
  // The engine's clock ticks in whole milliseconds, finer than one call, so
  // latency is read per batch of ten calls and divided.
  const kBatch = 10;
  async function roundTrips(transport, count) {
    if (transport === 'postMessage') await side.usePostMessage();
    if (transport === 'ipcShaped' || transport === 'postShaped') side.useShaped(transport);
    for (let i = 0; i < 50; ++i) await side.noop();
    const batches = Math.max(1, Math.floor(count / kBatch));
    const times = new Array(batches);
    const start = performance.now();
    for (let b = 0; b < batches; ++b) {
      const t = performance.now();
      for (let i = 0; i < kBatch; ++i) await side.noop();
      times[b] = (performance.now() - t) / kBatch;
    }
    const total = performance.now() - start;
    times.sort((a, b) => a - b);
    return {
      p50_ms: round(percentile(times, 50)),
      p99_ms: round(percentile(times, 99)),
      calls_per_s: round((batches * kBatch * 1000) / total, 1),
    };
  }

  function jsonPayload(bytes) {
    const items = [];
    let length = 12;
    for (let i = 0; length < bytes; ++i) {
      const item = { id: i, name: `item-${i}`, done: i % 2 === 0, tags: ['alpha', 'beta'] };
      items.push(item);
      length += JSON.stringify(item).length + 1;
    }
    return { items };
  }

  // Page -> shell -> page echo of one large payload; MB/s is payload bytes per
  // round trip (10^6 bytes per MB).
  async function payload(kind, bytes, reps) {
    const value = kind === 'bytes' ? new Uint8Array(bytes).fill(7) : jsonPayload(bytes);
    const size = kind === 'bytes' ? bytes : JSON.stringify(value).length;
    const times = [];
    for (let i = 0; i < reps; ++i) {
      const t = performance.now();
      const answer = await side.echo(value);
      times.push(performance.now() - t);
      const ok = kind === 'bytes' ? answer.byteLength === bytes : answer.items.length === value.items.length;
      if (!ok) throw new Error(`${kind} echo came back wrong`);
    }
    const ms = median(times);
    return { bytes: size, ms: round(ms, 1), mb_per_s: round(size / 1000 / ms, 1) };
  }

  function expect(count, check) {
    let resolve, reject;
    const done = new Promise((res, rej) => ((resolve = res), (reject = rej)));
    let received = 0;
    let end = -1;
    const settle = () => {
      if (end >= 0 && received === end) resolve();
    };
    sink = {
      done,
      message(index, data) {
        if (!check(data)) reject(new Error(`message ${index} came back wrong`));
        ++received;
        settle();
      },
      end(index) {
        end = index;
        if (index !== count) reject(new Error(`end notice said ${index}, expected ${count}`));
        settle();
      },
      event() {
        if (++received === count) resolve();
      },
    };
    return done;
  }

  // `count` channel messages of `size` bytes shell -> page: MB/s over the
  // whole stream, from the request to the last message and the end notice.
  async function channel(size, count, kind) {
    const check = kind === 'bytes' ? (d) => d.byteLength === size : (d) => d.length === size - 2;
    const done = expect(count, check);
    const t = performance.now();
    await side.stream(size, count, kind);
    await done;
    const ms = performance.now() - t;
    return { ms: round(ms, 1), mb_per_s: round((size * count) / 1000 / ms, 1), messages_per_s: round((count * 1000) / ms, 1) };
  }

  async function events(count) {
    const done = expect(count, () => true);
    const emitter = await side.emit(count);
    const t = performance.now();
    await emitter.start();
    await done;
    const ms = performance.now() - t;
    return { ms: round(ms, 1), events_per_s: round((count * 1000) / ms, 1) };
  }

  window.bench = { side: side && side.side, roundTrips, payload, channel, events };
})();
