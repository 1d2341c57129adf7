// The page on phones and tablets (Chromium's device emulation): taps, the
// on-screen keys, the signature through the device's keyboard, the layout
// in portrait, landscape and on a tablet, a gamepad through the Gamepad
// API, and the installable page that plays offline.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

import { KnownDevices } from 'puppeteer-core';

import {
  aLevel,
  canvasPicture,
  check,
  closeContext,
  clock,
  differences,
  findCrosshair,
  firstEntryName,
  gameBackdrop,
  gameFolder,
  hiscoreNames,
  launchBrowser,
  readPng,
  runNative,
  scratch,
  siteDir,
  sleep,
  tableShown,
  tapUntilAHit,
  test,
  waitFor,
  waitForPicture,
  waitForScreen,
} from './page_driver.mjs';

// The site under /play/ beside an /api/, as the board's server has
// it. Every request is noted; `swVersion` stands for a newer build's worker.
function serveAsTheBoardDoes() {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
    '.webmanifest': 'application/manifest+json', '.png': 'image/png' };
  const state = { requests: [], swVersion: null };
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    state.requests.push(name);
    if (name.startsWith('/api/')) {
      response.writeHead(200, { 'Content-Type': 'application/json', 'Cache-Control': 'no-store' }).end('{"total":0,"entries":[]}');
      return;
    }
    const relative = name === '/play/' ? 'index.html' : name.replace(/^\/play\//, '');
    const file = path.join(siteDir, relative);
    if (!name.startsWith('/play/') || !file.startsWith(siteDir + path.sep) || !fs.existsSync(file) ||
        !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    const headers = { 'Content-Type': types[path.extname(file)] || 'application/octet-stream', 'Cache-Control': 'no-store' };
    if (relative === 'sw.js' && state.swVersion) {
      const text = fs.readFileSync(file, 'utf8').replace(/const VERSION = '[^']*'/, `const VERSION = '${state.swVersion}'`);
      response.writeHead(200, headers).end(text);
      return;
    }
    response.writeHead(200, headers);
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, state })));
}

// The devices, at one device pixel a CSS pixel: the layout is in CSS
// pixels, and software rendering stays quick.
const device = (name) => {
  const known = KnownDevices[name];
  return { userAgent: known.userAgent, viewport: { ...known.viewport, deviceScaleFactor: 1 } };
};
const phone = device('Pixel 5'), phoneLandscape = device('Pixel 5 landscape'), tablet = device('iPad Mini');
// The narrowest phones still common: 360 CSS px across.
const narrowPhone = device('Moto G4'), narrowPhoneLandscape = device('Moto G4 landscape');

// The boxes of the page's parts, in CSS pixels.
const layoutOf = (tab) => tab.evaluate(() => {
  const box = (element) => {
    const r = element.getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height };
  };
  const help = document.getElementById('help-text');
  return {
    viewport: { w: window.innerWidth, h: window.innerHeight },
    canvas: box(document.getElementById('screen')),
    keysBox: box(document.getElementById('keys')),
    keys: Array.from(document.querySelectorAll('#keys button:not([hidden])')).map((b) =>
      ({ name: b.getAttribute('aria-label') || b.textContent, ...box(b), visible: b.checkVisibility() })),
    help: box(document.getElementById('help')),
    // The keys' strip beside the picture in landscape, at least (page.css).
    sideStrip: 10.5 * parseFloat(getComputedStyle(document.documentElement).fontSize),
    helpLines: help.getClientRects().length,
    helpClipped: help.scrollWidth > help.clientWidth + 1,
    buttons: Array.from(document.querySelectorAll('#help button:not([hidden])')).map(box),
    // Every control a finger may need, wherever it is on the page.
    controls: Array.from(document.querySelectorAll('button, a[href], select, input:not(#typing)'))
      .filter((c) => c.checkVisibility()).map((c) => ({ name: c.id || c.getAttribute('aria-label') || c.textContent, ...box(c) })),
    // No double-tap zoom, no pull-to-refresh, no text selected on the keys.
    touchAction: getComputedStyle(document.body).touchAction,
    overscroll: getComputedStyle(document.documentElement).overscrollBehaviorY,
    keySelect: Array.from(document.querySelectorAll('#keys button')).map((b) => getComputedStyle(b).userSelect),
  };
});
const overlap = (a, b) => a.x < b.x + b.w - 0.5 && b.x < a.x + a.w - 0.5 && a.y < b.y + b.h - 0.5 && b.y < a.y + a.h - 0.5;
const inside = (a, v) => a.x >= -0.5 && a.y >= -0.5 && a.x + a.w <= v.w + 0.5 && a.y + a.h <= v.h + 0.5;

function checkLayout(layout, what) {
  const { viewport, canvas, keys, help } = layout;
  check(Math.abs(canvas.w * 3 - canvas.h * 4) <= 4, `${what}: the picture is ${canvas.w} x ${canvas.h}, not 4:3`);
  if (viewport.h > viewport.w)
    check(Math.abs(canvas.w - viewport.w) <= 1, `${what}: the picture (${canvas.w} wide) does not fill the width ${viewport.w}`);
  else  // the height, unless the keys need the strip beside it (a 4:3 tablet)
    check(Math.abs(canvas.h + help.h - viewport.h) <= 1 || Math.abs(canvas.w + layout.sideStrip - viewport.w) <= 1,
      `${what}: the picture (${canvas.w} x ${canvas.h}) and the help line (${help.h}) fill neither the height ${viewport.h} ` +
      `nor the width the keys leave`);
  check(keys.length === 7, `${what}: ${keys.length} keys shown`);
  const parts = [['the picture', canvas], ['the help line', help], ...keys.map((k) => [`the key ${k.name}`, k])];
  for (const [name, b] of parts) check(inside(b, viewport), `${what}: ${name} ${JSON.stringify(b)} is off the viewport`);
  for (let i = 0; i < parts.length; i++)
    for (let j = i + 1; j < parts.length; j++)
      check(!overlap(parts[i][1], parts[j][1]), `${what}: ${parts[i][0]} and ${parts[j][0]} overlap`);
  for (const k of keys) check(k.visible && k.w >= 44 && k.h >= 44, `${what}: the key ${k.name} is ${k.w} x ${k.h}`);
  for (const c of layout.controls) check(c.w >= 44 && c.h >= 44, `${what}: the control ${c.name} is ${c.w} x ${c.h}`);
  check(layout.helpLines === 1 && !layout.helpClipped, `${what}: the help line wraps or is cut`);
  check(layout.touchAction === 'manipulation' && layout.overscroll === 'none' && layout.keySelect.every((u) => u === 'none'),
    `${what}: zoom, refresh or selection left to the browser: ${layout.touchAction} ${layout.overscroll} ${layout.keySelect}`);
  for (const b of layout.buttons) check(inside(b, viewport) && b.y >= help.y - 0.5, `${what}: a help button is off the line`);
}

// Where pixel (x, y) of the 320 x 200 picture is on the page.
async function pagePoint(tab, x, y) {
  const r = await tab.evaluate(() => {
    const b = document.getElementById('screen').getBoundingClientRect();
    return { x: b.left, y: b.top, w: b.width, h: b.height };
  });
  return { x: r.x + (x + 0.5) * r.w / 320, y: r.y + (y + 0.5) * r.h / 200 };
}

async function tapKey(tab, label) {
  const button = await tab.$(`#keys button[aria-label="${label}"], #keys button[data-code="${label}"]`);
  check(button, `no key ${label}`);
  const b = await button.boundingBox();
  await tab.touchscreen.tap(b.x + b.width / 2, b.y + b.height / 2);
}

// The crosshair's colour: 15 with the gun ready, 8 while it reloads.
const crosshairColour = (picture, at) => picture.rgba.readUInt32BE(4 * ((at.y + 1) * 320 + at.x + 4));

export async function phoneTests() {
  // The native screens of the same moments, for the page to match.
  const reference = gameFolder('phone-reference');
  const script = path.join(scratch, 'phone-reference.txt');
  fs.writeFileSync(script, 'wait 500\nshot startup.png\nkey enter\nwait 2000\nshot menu.png\nkey down\nwait 500\nshot down.png\n' +
    'key up\nkey up\nkey enter\n');
  const native = await runNative(reference, script, []);
  check(native.code === 0, `native reference run: exit ${native.code} ${native.err}`);
  const startupScreen = readPng(path.join(reference, 'startup.png'));
  const menuScreen = readPng(path.join(reference, 'menu.png'));
  const downScreen = readPng(path.join(reference, 'down.png'));
  check(differences(menuScreen, downScreen) > 0, 'Down changes nothing in the menu');
  const backdrop = gameBackdrop();
  const cursorCell = (() => {
    const prompt = 'press a key to proceed...';
    const row = native.out.toString('latin1').split('\r\n').findIndex((line) => line.startsWith(prompt));
    check(row >= 0, 'no key prompt in the native run');
    return [{ x: prompt.length * 9, y: row * 16, w: 9, h: 16 }];
  })();

  const { server, state } = await serveAsTheBoardDoes();
  const origin = `http://127.0.0.1:${server.address().port}`;
  const address = `${origin}/play/?clock=${encodeURIComponent(clock).replace(/%20/g, '+')}`;
  const browser = await launchBrowser(path.join(scratch, 'phone-profile'));
  const problems = [];
  // A tab of a context of its own (its own storage and service worker).
  const openTab = async (context, emulated, prepare = async () => {}) => {
    const tab = await context.newPage();
    await tab.emulate(emulated);
    const session = await tab.createCDPSession();
    await session.send('Emulation.setFocusEmulationEnabled', { enabled: true });
    tab.on('pageerror', (error) => problems.push(`page error: ${error}`));
    await prepare(tab);
    await tab.goto(address, { waitUntil: 'load' });
    return tab;
  };
  const toTheMenu = async (tab) => {
    await waitForPicture(tab, startupScreen, cursorCell, 20000);
    // A tap on the picture is the key the prompt asks for.
    const middle = await pagePoint(tab, 160, 100);
    await tab.touchscreen.tap(middle.x, middle.y);
    await waitForPicture(tab, menuScreen, [], 20000);
  };

  try {
    for (const [what, emulated, turned] of [['a phone in portrait, turned to landscape', phone, phoneLandscape],
      ['a phone in landscape', phoneLandscape, null], ['a tablet', tablet, device('iPad Mini landscape')],
      ['a 360 px phone in portrait, turned to landscape', narrowPhone, narrowPhoneLandscape]]) {
      await test(`${what}: the picture at 4:3 fills the screen's width or height, the keys and the help line beside it, nothing overlaps or falls off`, 60000, async () => {
        const context = await browser.createBrowserContext();
        try {
          const tab = await openTab(context, emulated);
          await waitFor(tab, () => window.Module && Module.framesPresented > 0, 'the first picture');
          check(await tab.evaluate(() => document.body.classList.contains('touch')), 'no touch keys on a touch device');
          checkLayout(await layoutOf(tab), what);
          if (turned) {
            await tab.emulate(turned);  // a rotation: no reload
            await sleep(200);
            checkLayout(await layoutOf(tab), `${what}, turned`);
            check(await tab.evaluate(() => Module.framesPresented > 0 && performance.getEntriesByType('navigation').length === 1),
              'the page reloaded');
          }
          // Once the program has ended, "play again" joins the help line.
          await tab.evaluate(() => { document.getElementById('again').hidden = false; });
          const ended = await layoutOf(tab);
          check(ended.buttons.length === 2, `${ended.buttons.length} buttons on the help line`);
          checkLayout(ended, `${what}, the program ended`);
        } finally {
          await closeContext(context);
        }
      });
    }

    await test('the desktop page shows no on-screen keys', 30000, async () => {
      const context = await browser.createBrowserContext();
      try {
        const tab = await openTab(context, { viewport: { width: 1280, height: 900 }, userAgent: await browser.userAgent() });
        await waitFor(tab, () => window.Module && Module.framesPresented > 0, 'the first picture');
        check(!(await tab.evaluate(() => document.getElementById('keys').checkVisibility())), 'the keys show on a desktop');
      } finally {
        await closeContext(context);
      }
    });

    const context = await browser.createBrowserContext();
    let signed = '';
    try {
      const tab = await openTab(context, phone);
      // On one tab, each from where the one before left it.
      const startTest = 'phone: a tap passes the key prompt; the on-screen arrows move through the menu and Enter starts a game';
      await test(startTest, 60000, async () => {
        await toTheMenu(tab);
        await tapKey(tab, 'Down');
        await waitForPicture(tab, downScreen, [], 10000);
        await tapKey(tab, 'Up');
        await waitForPicture(tab, menuScreen, [], 10000);
        await tapKey(tab, 'Enter');
        await waitForScreen(tab, aLevel, 'the level');
      });
      const touchTest = 'phone: the crosshair jumps to a tap and follows a finger dragged; a tap on a target scores; no pointer lock';
      await test(touchTest, 120000, async () => {
        const spot = await pagePoint(tab, 100, 120);
        await tab.touchscreen.touchStart(spot.x, spot.y);
        const jumped = await waitForScreen(tab, (p) => { const c = findCrosshair(p); return c && c.x === 96 && c.y === 116; },
          'the crosshair under the finger at (100, 120)', { timeoutMs: 5000 });
        check(jumped, 'no jump');
        const dragged = await pagePoint(tab, 200, 80);
        await tab.touchscreen.touchMove(dragged.x, dragged.y);
        await waitForScreen(tab, (p) => { const c = findCrosshair(p); return c && c.x === 196 && c.y === 76; },
          'the crosshair following the finger to (200, 80)', { timeoutMs: 5000 });
        await tab.touchscreen.touchEnd();
        const hit = await tapUntilAHit(tab, backdrop, (x, y) => pagePoint(tab, x, y));
        check(hit, 'no tap hit a target');
        check(await tab.evaluate(() => document.pointerLockElement === null), 'a tap locked the pointer');
      }, [startTest]);
      const signTest = 'phone: Esc on the screen ends the game; the signature typed on the device\'s keyboard (the text input) lands in the table, which survives a reload';
      await test(signTest, 120000, async () => {
        await tapKey(tab, 'Esc');
        await waitFor(tab, () => document.activeElement === document.getElementById('typing'), 'the text input\'s focus');
        check(await tab.evaluate(() => !document.getElementById('keyboard').hidden), 'no keyboard key while signing');
        // A phone's keyboard sends text with no keys, as an input method does.
        const session = await tab.createCDPSession();
        for (const text of ['p', 'h', 'o', 'n', 'e']) await session.send('Input.insertText', { text });
        await session.detach();
        // A keyboard's key while the input has the focus: typed once.
        await tab.keyboard.press('r');
        await tapKey(tab, 'Enter');
        const table = await waitForScreen(tab, tableShown(backdrop), 'the hiscore table', { still: true });
        signed = firstEntryName(table);
        check(await tab.evaluate(() => document.activeElement !== document.getElementById('typing') &&
          document.getElementById('keyboard').hidden), 'the text input kept the focus after Enter');
        const names = hiscoreNames(Buffer.from(await tab.evaluate(() => Array.from(FS.readFile('/game/vuro.his')))));
        check(names[0] === 'PHONER', `the table's first name is "${names[0]}"`);
        await tapKey(tab, 'Esc');
        await waitForPicture(tab, menuScreen, [], 15000);

        await tab.reload({ waitUntil: 'load' });
        await toTheMenu(tab);
        // A game of no score: no signature, straight to the table.
        await tapKey(tab, 'Enter');
        await waitForScreen(tab, aLevel, 'the level');
        await tapKey(tab, 'Esc');
        const again = await waitForScreen(tab, tableShown(backdrop), 'the hiscore table', { still: true });
        check(firstEntryName(again) === signed, 'the table after the reload lacks the signature');
        await tapKey(tab, 'Esc');
        await waitForPicture(tab, menuScreen, [], 15000);
      }, [touchTest]);

      // A pad the page sees through a stubbed Gamepad API: a plain object
      // the test changes, plugged in and out. A tab of its own: it needs
      // none of the tests above.
      await test('a gamepad (the Gamepad API): the D-pad and Start through the menu, the stick moves the crosshair, A fires, B ends the game, unplugging lets go', 120000, async () => {
        const pad = await openTab(context, phoneLandscape, (t) => t.evaluateOnNewDocument(() => {
          const buttons = Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 }));
          window.testPad = { id: 'test pad', index: 0, connected: false, mapping: 'standard', buttons, axes: [0, 0, 0, 0],
            timestamp: 0 };
          window.padButton = (i, down) => { buttons[i].pressed = down; buttons[i].value = down ? 1 : 0; };
          navigator.getGamepads = () => [window.testPad.connected ? window.testPad : null, null, null, null];
        }));
        await tab.close();
        const press = async (i) => {
          await pad.evaluate((b) => window.padButton(b, true), i);
          await sleep(120);
          await pad.evaluate((b) => window.padButton(b, false), i);
          await sleep(120);
        };
        await waitForPicture(pad, startupScreen, cursorCell, 20000);
        await pad.evaluate(() => { window.testPad.connected = true; });  // plugged in while the page runs
        await press(9);  // Start: Enter at the key prompt
        await waitForPicture(pad, menuScreen, [], 20000);
        await press(13);  // the D-pad down
        await waitForPicture(pad, downScreen, [], 10000);
        await press(12);
        await waitForPicture(pad, menuScreen, [], 10000);
        await press(9);
        let picture = await waitForScreen(pad, aLevel, 'the level');
        const start = findCrosshair(picture);
        await pad.evaluate(() => { window.testPad.axes[0] = 1; });
        picture = await waitForScreen(pad, (p) => { const c = findCrosshair(p); return c && c.x >= start.x + 20 && c.y === start.y; },
          'the crosshair moving right with the stick', { timeoutMs: 10000 });
        // Unplugged with the stick pushed: the crosshair stops.
        await pad.evaluate(() => { window.testPad.connected = false; });
        await sleep(300);
        const stopped = findCrosshair(await canvasPicture(pad));
        await sleep(500);
        const later = findCrosshair(await canvasPicture(pad));
        check(stopped && later && later.x === stopped.x, `the crosshair went on from ${JSON.stringify(stopped)} to ${JSON.stringify(later)}`);
        await pad.evaluate(() => { window.testPad.axes[0] = 0; window.testPad.connected = true; });
        // A target passing over the crosshair hides it for a moment.
        const readyPicture = await waitForScreen(pad, (p) => findCrosshair(p) !== null, 'the crosshair', { timeoutMs: 5000 });
        const readyColour = crosshairColour(readyPicture, findCrosshair(readyPicture));
        await pad.evaluate(() => window.padButton(0, true));  // A
        await waitForScreen(pad, (p) => { const c = findCrosshair(p); return c && crosshairColour(p, c) !== readyColour; },
          'the shot (the crosshair reloading)', { timeoutMs: 5000 });
        await pad.evaluate(() => window.padButton(0, false));
        await press(1);  // B: Esc
        // A lucky shot earns a place: Start signs with no name. The prompt
        // may come late on a busy machine, after a still screen: Back goes
        // to whatever stands still like the table until the menu is back.
        for (const end = Date.now() + 40000; ;) {
          check(Date.now() < end, 'the menu did not come back after the game');
          if (await pad.evaluate(() => !document.getElementById('keyboard').hidden)) {
            await press(9);
            continue;
          }
          const shown = await canvasPicture(pad);
          if (differences(shown, menuScreen) === 0) break;
          if (!tableShown(backdrop)(shown)) { await sleep(100); continue; }
          await sleep(300);
          const still = await canvasPicture(pad);
          if (differences(still, shown) === 0 && await pad.evaluate(() => document.getElementById('keyboard').hidden))
            await press(8);  // Back: Esc too
        }
      });
      check(!problems.length, problems.join('\n'));
    } finally {
      await closeContext(context);
    }

    await test('installable and offline: a valid manifest with icons that load, an active service worker; a reload offline plays from the cache, /api/ always goes to the network; a new build replaces the cache and keeps the hiscores', 120000, async () => {
      // Not a context of its own: Chromium installs nothing from those
      // (they are incognito); this browser's profile is the test's anyway.
      const tab = await openTab(browser.defaultBrowserContext(), phoneLandscape);
      try {
        await waitFor(tab, () => navigator.serviceWorker.controller !== null, 'the service worker in charge', 30000);
        const session = await tab.createCDPSession();
        const manifest = await session.send('Page.getAppManifest');
        check(manifest.errors.length === 0, `manifest errors: ${JSON.stringify(manifest.errors)}`);
        const parsed = JSON.parse(manifest.data);
        check(parsed.name === 'vuro taplimo!' && parsed.short_name && ['fullscreen', 'standalone'].includes(parsed.display) &&
          parsed.orientation === 'landscape' && parsed.theme_color && parsed.background_color, `the manifest: ${manifest.data}`);
        const sizes = await tab.evaluate((icons) => Promise.all(icons.map((icon) => new Promise((resolve) => {
          const image = new Image();
          image.onload = () => resolve(`${image.naturalWidth}x${image.naturalHeight} ${icon.purpose}`);
          image.onerror = () => resolve(`${icon.src} did not load`);
          image.src = icon.src;
        }))), parsed.icons);
        check(JSON.stringify(sizes) === JSON.stringify(['192x192 any', '512x512 any', '512x512 maskable']), `the icons: ${sizes}`);
        let errors = [];
        for (const end = Date.now() + 15000; Date.now() < end; await sleep(250)) {
          errors = (await session.send('Page.getInstallabilityErrors')).installabilityErrors;
          if (errors.length === 0) break;
        }
        check(errors.length === 0, `not installable: ${JSON.stringify(errors)}`);
        const first = await tab.evaluate(() => caches.keys());
        check(first.length === 1 && /^vuro-site-[0-9a-f]{16}$/.test(first[0]), `the caches: ${first}`);

        // /api/ beside the site is never the worker's.
        const answers = [];
        tab.on('response', (response) => answers.push({ url: response.url(), worker: response.fromServiceWorker() }));
        await tab.evaluate(() => fetch('/api/entries').then((r) => r.text()));
        await toTheMenu(tab);

        await tab.setOfflineMode(true);
        state.requests.length = 0;
        answers.length = 0;
        await tab.reload({ waitUntil: 'load' });
        await toTheMenu(tab);
        check(state.requests.length === 0, `offline, the page still asked the server for ${state.requests}`);
        check(answers.some((a) => a.url.endsWith('/vuro.wasm') && a.worker), 'the game did not come from the worker');
        const offlineApi = await tab.evaluate(() => fetch('/api/entries').then(() => 'answered', () => 'failed'));
        check(offlineApi === 'failed', `offline, /api/ was ${offlineApi}: the worker answered it`);
        await tab.setOfflineMode(false);
        state.requests.length = 0;
        check((await tab.evaluate(() => fetch('/api/entries').then((r) => r.status))) === 200 &&
          state.requests.includes('/api/entries'), '/api/ did not reach the server');

        // Hiscores in the page's storage, then a newer build.
        await tab.evaluate(() => FS.writeFile('/game/vuro.his', new Uint8Array([1, 2, 3])));
        check((await tab.evaluate(() => Module.vuroStorage.flush())), 'the storage did not keep the file');
        state.swVersion = 'feedfacefeedface';
        await tab.evaluate(() => navigator.serviceWorker.getRegistration().then((r) => r.update()));
        await waitFor(tab, () => caches.keys().then((k) => k.length === 1 && k[0] === 'vuro-site-feedfacefeedface'),
          'the new build\'s cache alone', 30000);
        await tab.reload({ waitUntil: 'load' });
        await waitFor(tab, () => window.Module && Module.framesPresented > 0, 'the first picture');
        const kept = await tab.evaluate(() => Array.from(FS.readFile('/game/vuro.his')));
        check(JSON.stringify(kept) === '[1,2,3]', `the hiscore file after the new build: ${kept}`);
      } finally {
        await tab.close();
      }
    });
    check(!problems.length, problems.join('\n'));
  } finally {
    await browser.close();
    server.close();
  }
}
