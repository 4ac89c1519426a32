// Runs the injected page scripts (a JSON array of script texts, argv[2]) in a
// fake window and checks what a page sees of the bridge. Exits non-zero on the
// first failed check.
'use strict';
const fs = require('node:fs');
const vm = require('node:vm');
const assert = require('node:assert/strict');
const { webcrypto } = require('node:crypto');

const scripts = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const invokeKey = "k'ey\\";

function response(headers, body) {
  const lower = Object.fromEntries(Object.entries(headers).map(([k, v]) => [k.toLowerCase(), v]));
  return {
    headers: { get: (name) => lower[name.toLowerCase()] ?? null },
    json: async () => JSON.parse(body),
    text: async () => body,
    arrayBuffer: async () => new TextEncoder().encode(body).buffer,
  };
}
const ok = (value) => response({ 'Shell-Response': 'ok', 'Content-Type': 'application/json' },
                               JSON.stringify(value));

// A fresh document: every script run once, `answer(url, init)` plays the ipc scheme.
function newPage(answer = async () => ok(null)) {
  const page = { warnings: [], posted: [], fetched: [], listeners: {} };
  class Element {
    constructor(attributes) { this.attributes = attributes; }
    getAttribute(name) { return name in this.attributes ? this.attributes[name] : null; }
  }
  const context = {
    console: { warn: (...args) => page.warnings.push(args.join(' ')), error: console.error },
    crypto: webcrypto, setInterval, clearInterval, Element,
    document: { addEventListener: (type, fn) => (page.listeners[type] ??= []).push(fn) },
    fetch: (url, init) => { page.fetched.push({ url, init }); return answer(url, init); },
    ipc: Object.freeze({ postMessage: (text) => page.posted.push(JSON.parse(text)) }),
    print: () => 'native',
  };
  context.window = context;
  vm.createContext(context);
  for (const script of scripts) vm.runInContext(script, context);
  page.run = (code) => vm.runInContext(code, context);
  page.internals = context.__SHELL_INTERNALS__;
  page.window = context;
  return page;
}

const tick = () => new Promise((resolve) => setImmediate(resolve));

async function globals() {
  const page = newPage();
  const { window, internals } = page;
  const readOnly = (object, name) => {
    const d = Object.getOwnPropertyDescriptor(object, name);
    assert.ok(d && 'value' in d, name);
    assert.deepEqual([d.writable, d.enumerable, d.configurable], [false, false, false], name);
  };
  for (const name of ['isShell', '__SHELL_INTERNALS__', '__SHELL_EVENT_PLUGIN_INTERNALS__',
                      '__internal_unstable_listeners_function_id__']) readOnly(window, name);
  for (const name of ['postMessage', 'metadata', '__SHELL_PATTERN__', 'ipc', 'convertFileSrc',
                      'transformCallback', 'unregisterCallback', 'runCallback', 'callbacks',
                      'invoke', 'deliver']) readOnly(internals, name);
  readOnly(internals.plugins, 'path');
  assert.equal(Object.getOwnPropertyDescriptor(window, 'print').writable, true);
  assert.equal(window.isShell, true);
  assert.equal(internals.metadata.currentWindow.label, 'main');
  assert.equal(internals.metadata.currentWebview.label, 'main');
  assert.equal(internals.__SHELL_PATTERN__.pattern, 'brownfield');
  assert.ok(Object.isFrozen(internals.__SHELL_PATTERN__) && Object.isFrozen(internals.ipc));
  assert.deepEqual({ ...internals.plugins.path }, { sep: '/', delimiter: ':' });
  assert.equal(internals.convertFileSrc('a b/c'), 'asset://localhost/a%20b%2Fc');
  assert.ok(page.run('__SHELL_INTERNALS__.callbacks instanceof Map'));
}

async function schemeAnswers() {
  // ok JSON resolves, error text rejects, bytes arrive as an ArrayBuffer; each settles once
  // and leaves no callback behind.
  const answers = [
    [ok({ v: 1 }), 'resolve', { v: 1 }],
    [response({ 'Content-Type': 'text/plain' }, 'missing Origin header'), 'reject',
     'missing Origin header'],
    [response({ 'Shell-Response': 'error', 'Content-Type': 'application/json' }, '"denied"'),
     'reject', 'denied'],
    [response({ 'Shell-Response': 'ok', 'Content-Type': 'application/octet-stream' }, 'ab'),
     'resolve', [97, 98]],
  ];
  for (const [answer, outcome, value] of answers) {
    const page = newPage(async () => answer);
    const result = await page.internals.invoke('plugin:event|listen', page.run('new Map([["k", 1]])'),
      { headers: { 'shell-callback': 'forged', 'X-Extra': 'kept' } })
      .then((v) => ['resolve', v], (e) => ['reject', e]);
    assert.equal(result[0], outcome);
    assert.deepEqual(result[1] instanceof ArrayBuffer ? [...new Uint8Array(result[1])] : result[1],
                     value);
    assert.equal(page.internals.callbacks.size, 0);
    assert.equal(page.posted.length, 0, 'no fallback on an answered request');
    const { url, init } = page.fetched[0];
    assert.equal(url, 'ipc://localhost/plugin%3Aevent%7Clisten');
    assert.equal(init.method, 'POST');
    assert.equal(init.body, '{"k":1}');
    assert.deepEqual(Object.keys(init.headers).sort(),
                     ['Content-Type', 'Shell-Callback', 'Shell-Error', 'Shell-Invoke-Key', 'X-Extra']);
    assert.equal(init.headers['Content-Type'], 'application/json');
    assert.equal(init.headers['Shell-Invoke-Key'], invokeKey);
    assert.match(init.headers['Shell-Callback'], /^\d+$/);
  }
}

async function binaryPayloads() {
  const page = newPage();
  await page.internals.invoke('c', page.run('new Uint8Array([1, 2, 255])'));
  await page.internals.invoke('c', page.run('[1, 2, 3]'));
  for (const [i, bytes] of [[0, [1, 2, 255]], [1, [1, 2, 3]]]) {
    const { init } = page.fetched[i];
    assert.equal(init.headers['Content-Type'], 'application/octet-stream');
    assert.deepEqual([...init.body], bytes);
  }
}

// JSON payloads serialise as the replacer of the payload encoding makes them,
// whether or not the transport could skip it: on both transports, for values
// that need no conversion, values that do (at any depth) and values whose
// serialisation fails.
async function payloadConversions() {
  const cases = [
    '({ a: 1, b: [true, null, "x", 1.5], c: { d: {} }, e: undefined, f() {}, g: Symbol() })',
    '({ deep: { m: new Map([["k", new Map([["x", 1]])]]) } })',
    '({ list: [1, new Uint8Array([1, 255])] })',
    '({ buffer: new Uint8Array([7, 8]).buffer, view: new Int16Array([-1, 2]) })',
    '({ own: { __SHELL_TO_IPC_KEY__() { return new Map([["via", "hook"]]); } } })',
    '({ when: new Date(0), custom: { toJSON() { return new Map([["t", 1]]); } } })',
    '(() => { const f = () => 1; f.toJSON = () => new Map([["f", 2]]); return { f }; })()',
    '(() => { class Tagged { get __SHELL_TO_IPC_KEY__() { return () => "tagged"; } }' +
      ' return { t: new Tagged() }; })()',
    '(() => { let v = { leaf: new Map([["deep", true]]) }; for (let i = 0; i < 100; ++i)' +
      ' v = { v }; return v; })()',
    '(() => { let v = 1; for (let i = 0; i < 100; ++i) v = [v]; return { v }; })()',
    '(() => { const shared = { s: 1 }; return { a: shared, b: [shared, shared] }; })()',
    '({ inherits: Object.create({ up: new Map([["u", 1]]), plain: 2 }, { own: { value: 3, enumerable: true } }) })',
    '(() => { const o = { a: 1 }; o.self = o; return o; })()',
    '({ big: 1n })',
    '"text"',
    '7',
    'null',
  ];
  const replacerSource = 'function (_key, value) {' +
    ' if (value instanceof Map) return Object.fromEntries(value);' +
    ' if (value instanceof Uint8Array) return Array.from(value);' +
    ' if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));' +
    ' if (value !== null && typeof value === "object" && "__SHELL_TO_IPC_KEY__" in value)' +
    '   return value.__SHELL_TO_IPC_KEY__();' +
    ' return value; }';
  for (const source of cases) {
    for (const transport of ['scheme', 'postMessage']) {
      const page = newPage(async () => { throw new TypeError('blocked'); });
      const expected = page.run(`(() => { try { return JSON.stringify(${source}, ${replacerSource}); }` +
                                ' catch (e) { return e.constructor.name; } })()');
      if (transport === 'postMessage') {
        page.internals.invoke('settle');
        await tick();
      }
      const before = transport === 'scheme' ? page.fetched.length : page.posted.length;
      const settled = page.internals.invoke('c', page.run(source)).catch((e) => e.constructor.name);
      await tick();
      const sent = transport === 'scheme'
        ? page.fetched[before]?.init.body
        : page.posted[before] && JSON.stringify(page.posted[before].payload);
      const outcome = sent ?? await settled;
      const wanted = transport === 'postMessage' && expected !== undefined &&
                     !/Error$/.test(expected) ? JSON.stringify(JSON.parse(expected)) : expected;
      assert.equal(outcome, wanted, `${transport}: ${source}`);
    }
  }
}

async function fallback() {
  const failures = [
    async () => { throw new TypeError('blocked'); },
    async () => response({ 'Shell-Response': 'ok', 'Content-Type': 'application/json' }, '{'),
  ];
  for (const failure of failures) {
    const page = newPage(failure);
    const pending = page.internals.invoke('c', page.run('new Uint8Array([1, 255])'),
                                          { headers: { 'X-A': 'b' } });
    await tick();
    assert.equal(page.warnings.length, 1);
    assert.match(page.warnings[0], /postMessage/);
    assert.equal(page.posted.length, 1);
    const sent = page.posted[0];
    assert.deepEqual(sent.payload, [1, 255]);
    assert.deepEqual(sent.options, { headers: { 'X-A': 'b' }, customProtocolIpcBlocked: true });
    assert.equal(sent.__SHELL_INVOKE_KEY__, invokeKey);
    assert.equal(sent.cmd, 'c');
    page.internals.runCallback(sent.callback, 'done');
    assert.equal(await pending, 'done');
    assert.equal(page.internals.callbacks.size, 0);
    // The document stays on postMessage.
    page.internals.invoke('d');
    assert.equal(page.fetched.length, 1);
    assert.equal(page.posted[1].cmd, 'd');
  }
}

// Posted texts are measured in UTF-8 bytes, as the shell measures them; one
// over the limit is refused with the scheme's text and never posted.
async function oversizedPosts() {
  const limit = 32 << 20;
  const cases = [
    ['a', limit + 1, false],     // over by its length alone
    ['\u00e9', 16e6, true],      // two bytes a unit: 32 MB and the envelope
    ['\u20ac', 11.3e6, false],   // three bytes a unit
    ['\u{1f600}', 8.3e6, true],  // four bytes a pair
    ['\u{1f600}', 8.4e6, false],
  ];
  for (const [unit, count, posted] of cases) {
    const page = newPage(async () => { throw new TypeError('blocked'); });
    page.internals.invoke('settle');
    await tick();
    const outcome = page.internals.invoke('c', unit.repeat(count)).catch((e) => e);
    await tick();
    const name = `${unit.codePointAt(0).toString(16)} x ${count}`;
    assert.equal(page.posted.length, posted ? 2 : 1, name);
    if (!posted) assert.equal(await outcome, 'the request body is larger than the limit of 32 MiB');
  }
}

async function callbacks() {
  const page = newPage();
  const { internals } = page;
  const seen = [];
  const once = internals.transformCallback((v) => seen.push(v), true);
  const kept = internals.transformCallback((v) => seen.push(v));
  internals.runCallback(once, 1);
  internals.runCallback(once, 2);
  internals.runCallback(kept, 3);
  internals.runCallback(kept, 4);
  assert.deepEqual(seen, [1, 3, 4]);
  assert.equal(page.warnings.length, 1);
  assert.match(page.warnings[0], new RegExp(`${once}.*reloaded`));
  internals.unregisterCallback(kept);
  assert.equal(internals.callbacks.size, 0);

  // A payload that cannot be encoded rejects without leaving callbacks.
  await assert.rejects(internals.invoke('c', page.run('({ n: 1n })')));
  assert.equal(internals.callbacks.size, 0);
}

async function events() {
  const page = newPage();
  const { internals, window } = page;
  const got = [];
  const h1 = internals.transformCallback((e) => got.push([e.id, e.event, e.payload]));
  const h2 = internals.transformCallback((e) => got.push([e.id, e.event, e.payload]));
  page.run(`window.__internal_unstable_listeners_object_id__ = Object.create(null);
    window.__internal_unstable_listeners_object_id__['ev'] = Object.create(null);
    window.__internal_unstable_listeners_object_id__['ev'][3] = { target: { kind: 'Any' }, handlerId: ${h1} };
    window.__internal_unstable_listeners_object_id__['ev'][4] = { target: { kind: 'Any' }, handlerId: ${h2} };`);
  const deliver = window.__internal_unstable_listeners_function_id__;
  deliver({ event: 'ev', payload: { a: 1 } }, [4, 9, 3]);
  deliver({ event: 'other', payload: null }, [3]);
  assert.deepEqual(got, [[4, 'ev', { a: 1 }], [3, 'ev', { a: 1 }]]);
  window.__SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener('ev', 3);
  assert.ok(!internals.callbacks.has(h1) && internals.callbacks.has(h2));
}

// The shell's batch of calls: each call's JSON text (a string is taken as
// written), separated as the shell separates them.
const batch = (calls) =>
  calls.map((call) => (typeof call === 'string' ? call : JSON.stringify(call))).join('\x1e');

// A batch of the shell's calls runs in order, past a call that throws (whose
// exception comes out last) and past one that cannot be read, which loses
// only itself; it is read with JSON.parse and the string methods as they were
// at document start.
async function deliveries() {
  const page = newPage();
  const { internals, window } = page;
  const seen = [];
  const callback = internals.transformCallback((v) => seen.push(['callback', v]));
  const thrower = internals.transformCallback(() => { throw new Error('listener'); });
  const message = internals.transformCallback((v) => seen.push(['bytes', [...new Uint8Array(v.message)], v.index]));
  const handler = internals.transformCallback((e) => seen.push(['event', e.id, e.payload]));
  page.run(`window.__internal_unstable_listeners_object_id__ = { ev: { 6: { handlerId: ${handler} } } };
    JSON.parse = () => { throw new Error('replaced'); };
    String.prototype.indexOf = String.prototype.slice = () => { throw new Error('replaced'); };
    window.Uint8Array = function () { throw new Error('replaced'); };
    console.error = (text) => window.reported = text;`);
  const calls = [[0, callback, { a: [1] }], [0, thrower, null], [2, message, [1, 255], 7],
                 `[0,${callback},\ufeff{"lost":true}]`, '[0,', [1, { event: 'ev', payload: 'p' }, [6]],
                 [3, 'broken']];
  assert.throws(() => internals.deliver(batch(calls)), /listener/);
  assert.equal(JSON.stringify(seen),
               JSON.stringify([['callback', { a: [1] }], ['bytes', [1, 255], 7], ['event', 6, 'p']]));
  assert.equal(window.reported, 'broken');
  // A batch of one call, and a call whose strings hold the separator escaped.
  internals.deliver(batch([[0, callback, 'a\x1eb']]));
  assert.deepEqual(seen.at(-1), ['callback', 'a\x1eb']);
}

// A channel message left in the shell is fetched by its data id and reaches the
// channel's callback with its index; a refused fetch is written with console.error.
async function channelFetches() {
  const page = newPage(async (url, init) =>
    init.headers['Shell-Channel-Id'] === '9'
      ? ok({ big: true })
      : response({ 'Shell-Response': 'error', 'Content-Type': 'application/json' }, '"data not found"'));
  const { internals, window } = page;
  const seen = [];
  const channel = internals.transformCallback((v) => seen.push(v));
  page.run('console.error = (text) => window.reported = text;');
  internals.deliver(batch([[4, 9, channel, 3], [4, 10, channel, 4]]));
  for (let i = 0; i < 10; ++i) await tick();
  assert.deepEqual(page.fetched.map((f) => [f.url, f.init.body, f.init.headers['Shell-Channel-Id']]), [
    ['ipc://localhost/plugin%3A__SHELL_CHANNEL__%7Cfetch', 'null', '9'],
    ['ipc://localhost/plugin%3A__SHELL_CHANNEL__%7Cfetch', 'null', '10'],
  ]);
  assert.equal(JSON.stringify(seen), JSON.stringify([{ message: { big: true }, index: 3 }]));
  assert.equal(window.reported, 'data not found');
}

async function groupScripts() {
  const page = newPage();
  await page.window.print();
  assert.equal(page.fetched[0].url, 'ipc://localhost/plugin%3Awebview%7Cprint');

  const press = (type, attributes, detail, x = 5) => {
    const flags = { prevented: false, stopped: false };
    const event = {
      target: new page.window.Element(attributes), button: 0, detail, clientX: x, clientY: 7,
      preventDefault: () => { flags.prevented = true; },
      stopImmediatePropagation: () => { flags.stopped = true; },
    };
    for (const listener of page.listeners[type]) listener(event);
    return flags;
  };
  const region = { 'data-shell-drag-region': '' };
  assert.deepEqual(press('mousedown', { 'data-shell-drag-region': 'false' }, 1),
                   { prevented: false, stopped: false });
  assert.deepEqual(press('mousedown', region, 1), { prevented: true, stopped: true });
  press('mousedown', region, 2);
  press('mouseup', region, 2, 6);  // moved: no toggle
  press('mouseup', region, 2);
  await tick();
  assert.deepEqual(page.fetched.slice(1).map((f) => f.url), [
    'ipc://localhost/plugin%3Awindow%7Cstart_dragging',
    'ipc://localhost/plugin%3Awindow%7Cinternal_toggle_maximize',
  ]);
}

(async () => {
  for (const check of [globals, schemeAnswers, binaryPayloads, payloadConversions, fallback,
                       oversizedPosts, callbacks, events, deliveries, channelFetches, groupScripts]) {
    await check();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
