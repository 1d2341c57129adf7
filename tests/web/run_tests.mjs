// The browser build's tests: the headless program built with em++ against
// the native one, then the site played in the system's Chromium.
//
//   node run_tests.mjs NATIVE_BUILD WEB_BUILD
//
// Ends with "web: N passed, M failed"; the exit status is 1 on a failure.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import {
  aLevel,
  canvasPicture,
  check,
  closeContext,
  clock,
  differences,
  findCrosshair,
  firstEntryName,
  folderContents,
  gameBackdrop,
  gameFolder,
  here,
  hiscoreFile,
  hiscoreNames,
  launchBrowser,
  lockThePointer,
  playAndSignFromTheMenu,
  readPng,
  report,
  run,
  runNative,
  runNode,
  scratch,
  serveSite,
  shootUntilAHit,
  sleep,
  tableShown,
  test,
  waitFor,
  waitForPicture,
  waitForScreen,
} from './page_driver.mjs';
import { phoneTests } from './phone_tests.mjs';
import { boardPageTests } from './board_page_tests.mjs';
import { storageTests } from './storage_tests.mjs';
import { watchControlsTests } from './watch_controls_tests.mjs';
// --------------------------------------------------------------- tests
async function compareCompilers() {
  for (const [name, switches] of [['startup', ['-l']], ['level', ['-l']], ['signature', ['-c64', '-l']]]) {
    await test(`same run from g++ and em++: ${name}`, 120000, async () => {
      const script = path.join(here, 'scripts', `${name}.txt`);
      const nativeDir = gameFolder(`${name}-native`), nodeDir = gameFolder(`${name}-node`);
      const [native, node] = await Promise.all([runNative(nativeDir, script, switches), runNode(nodeDir, script, switches)]);
      check(native.code === 0, `native exit ${native.code}: ${native.err}`);
      check(node.code === native.code, `exit ${node.code} under node, ${native.code} natively: ${node.err}`);
      check(node.out.equals(native.out), `console text differs:\n${node.out}\n---\n${native.out}`);
      check(node.err.equals(native.err), `standard error differs:\n${node.err}\n---\n${native.err}`);
      const a = folderContents(nativeDir), b = folderContents(nodeDir);
      check(JSON.stringify(Object.keys(a)) === JSON.stringify(Object.keys(b)),
        `files differ: ${Object.keys(b)} under node, ${Object.keys(a)} natively`);
      for (const file of Object.keys(a)) check(a[file].equals(b[file]), `${file} differs`);
      check(Object.keys(a).some((file) => file.endsWith('.dump')), 'no screen dump to compare');
      if (name === 'signature')
        check(a['vuro.log'].includes('TESTER get into hiscores'), 'the run never reached the signature');
    });
  }
}

async function browserTests() {
  // The native screens of the same moments, for the page to match.
  const reference = gameFolder('reference');
  const referenceScript = path.join(scratch, 'reference.txt');
  fs.writeFileSync(referenceScript, 'wait 500\nshot startup.png\nkey enter\nwait 2000\nshot menu.png\nkey up\nkey enter\n');
  const native = await runNative(reference, referenceScript, []);
  check(native.code === 0, `native reference run: exit ${native.code} ${native.err}`);
  const startupScreen = readPng(path.join(reference, 'startup.png'));
  const menuScreen = readPng(path.join(reference, 'menu.png'));
  const backdrop = gameBackdrop();

  const server = await serveSite();
  const origin = `http://127.0.0.1:${server.address().port}/`;
  const profile = path.join(scratch, 'profile');
  const browser = await launchBrowser(profile);
  const console_ = [];
  let page, signedName = '';
  const clockQuery = `clock=${encodeURIComponent(clock).replace(/%20/g, '+')}`;
  // A new tab of `context`, its console lines into `lines`; `prepare` runs
  // before it loads the page.
  const openTab = async (context, lines, prepare = async () => {}) => {
    const tab = await context.newPage();
    await tab.setViewport({ width: 1600, height: 1200 });
    // Each tab of several has the focus when brought to the front, as a
    // player's would; the page reads an Esc that ends the pointer lock only
    // with the focus.
    const session = await tab.createCDPSession();
    await session.send('Emulation.setFocusEmulationEnabled', { enabled: true });
    tab.on('console', (message) => lines.push(message.text()));
    tab.on('pageerror', (error) => lines.push(`page error: ${error}`));
    await prepare(tab);
    await tab.goto(`${origin}?${clockQuery}`, { waitUntil: 'load' });
    return tab;
  };
  const open = async () => {
    page = await openTab(browser.defaultBrowserContext(), console_);
  };
  // The start-up screen's cursor blinks: its cell is left out.
  const cursorCell = (() => {
    const prompt = 'press a key to proceed...';
    const row = native.out.toString('latin1').split('\r\n').findIndex((line) => line.startsWith(prompt));
    check(row >= 0, 'no key prompt in the native run');
    return [{ x: prompt.length * 9, y: row * 16, w: 9, h: 16 }];
  })();
  // Tabs of one browser share the game folder's storage; each test has a
  // browser context of its own, so it starts from an empty one.
  const readStoredNames = async (context) => {
    const lines = [];
    const tab = await openTab(context, lines);
    await waitForPicture(tab, startupScreen, cursorCell, 15000);
    const names = hiscoreNames(Buffer.from(await tab.evaluate(() => Array.from(FS.readFile('/game/vuro.his')))));
    await tab.close();
    return names;
  };
  // Puts a file into the context's stored game folder before any tab of
  // it runs, in the record the page keeps.
  const storeFile = async (context, name, bytes) => {
    const tab = await context.newPage();
    await tab.goto(`${origin}page.css`);
    await tab.evaluate((path, contents) => new Promise((resolve, reject) => {
      const request = indexedDB.open('/game', 21);
      request.onupgradeneeded = () => {
        const store = request.result.createObjectStore('FILE_DATA');
        store.createIndex('timestamp', 'timestamp', { unique: false });
      };
      request.onerror = () => reject(request.error);
      request.onsuccess = () => {
        const database = request.result;
        const transaction = database.transaction(['FILE_DATA'], 'readwrite');
        transaction.objectStore('FILE_DATA').put(
          { timestamp: new Date(), mode: 0o100666, contents: new Uint8Array(contents) }, path);
        transaction.oncomplete = () => { database.close(); resolve(); };
        transaction.onabort = () => reject(transaction.error);
      };
    }), `/game/${name}`, Array.from(bytes));
    await tab.close();
  };
  const toTheMenu = async (tab) => {
    await tab.bringToFront();
    await waitForPicture(tab, startupScreen, cursorCell, 15000);
    await tab.keyboard.press('Enter');
    await waitForPicture(tab, menuScreen, [], 15000);
  };
  // From the menu: a game with a hit, Esc, the signature (typed at once:
  // the keys wait in the BIOS buffer for the prompt), the table, the menu.
  const playAndSign = async (tab, name, { shoot = true } = {}) => {
    await tab.bringToFront();
    await playAndSignFromTheMenu(tab, backdrop, name, { shoot });
    await tab.keyboard.press('Escape');
    await waitForPicture(tab, menuScreen, [], 15000);
  };
  const quit = async (tab) => {
    await tab.bringToFront();
    await tab.keyboard.press('ArrowUp');
    await tab.keyboard.press('Enter');
    await waitFor(tab, () => !document.getElementById('again').hidden, 'the end of the program');
  };
  async function sharedStorageTests() {
    const context = await browser.createBrowserContext();
    const lines = [];
    try {
      // A table that a game of no points beats: the tabs sign without
      // having to hit anything (the shooting has a test of its own).
      await storeFile(context, 'vuro.his',
        hiscoreFile(Array.from({ length: 10 }, (_, k) => ({ name: `OLD${k + 1}`, score: -(k + 1) })), 9, 77));
      const [a, b, idle] = [await openTab(context, lines), await openTab(context, lines), await openTab(context, lines)];
      for (const tab of [a, b, idle]) await toTheMenu(tab);
      const both = await test('two tabs: A signs AAA, then B (loaded before it) signs BBB: a new tab has both entries', 180000, async () => {
        await playAndSign(a, 'aaa', { shoot: false });
        await playAndSign(b, 'bbb', { shoot: false });
        const names = await readStoredNames(context);
        check(names.includes('AAA') && names.includes('BBB'), `the stored table holds ${JSON.stringify(names)}`);
      });
      await test('A quits, then a tab that never played quits: the entries stay', 60000, async () => {
        await quit(a);
        await quit(idle);
        const names = await readStoredNames(context);
        const kept = both ? ['AAA', 'BBB'] : ['AAA'];
        check(kept.every((name) => names.includes(name)), `the stored table holds ${JSON.stringify(names)}`);
      });
      check(!lines.some((line) => line.startsWith('page error')), lines.filter((line) => line.startsWith('page error')).join('\n'));
    } finally {
      await closeContext(context);
    }

    // Storage that is missing, that will not open, that is full.
    const told = async (tab) => {
      await waitFor(tab, () => !document.getElementById('storage').hidden, 'a message on the page');
      const text = await tab.evaluate(() => document.getElementById('storage').textContent);
      check(/hiscores cannot be kept/.test(text), `the page says "${text}"`);
      return text;
    };
    for (const storage of [
      { what: 'indexedDB removed before the page\'s script runs', says: /IndexedDB is not available/,
        prepare: (tab) => tab.evaluateOnNewDocument(() => {
          Object.defineProperty(window, 'indexedDB', { value: undefined, configurable: true });
        }) },
      { what: 'IndexedDB refusing to open (its database of a newer version)', says: /VersionError/,
        prepare: async (tab) => {
          await tab.goto(`${origin}page.css`);
          await tab.evaluate(() => new Promise((resolve, reject) => {
            const request = indexedDB.open('/game', 1000);
            request.onsuccess = () => { request.result.close(); resolve(); };
            request.onerror = () => reject(request.error);
          }));
        } },
    ]) {
      await test(`${storage.what}: the page says hiscores cannot be kept, and the game plays on`, 60000, async () => {
        const alone = await browser.createBrowserContext();
        try {
          const output = [];
          const tab = await openTab(alone, output, storage.prepare);
          const text = await told(tab);
          check(storage.says.test(text), `the page says "${text}"`);
          await toTheMenu(tab);
          await quit(tab);
          check(output.some((line) => line.startsWith('tnx for playing vuro taplimo!')), `no farewell line: ${output.join(' | ')}`);
          check(!output.some((line) => /Runtime error|page error/.test(line)), output.join(' | '));
        } finally {
          await closeContext(alone);
        }
      });
    }
    // A flush that fails: the quota full from the first visit (the
    // issue's 1000 bytes), the start-up's save fails; the site's data
    // cleared at the menu (the browser then closes the page's storage),
    // Quit's save fails inside the hiscore lock, which must not stay held
    // for the other tabs.
    const overrideQuota = async (tab) => {
      const session = await tab.createCDPSession();
      // Kept while the session lasts.
      await session.send('Storage.overrideQuotaForOrigin', { origin: origin.replace(/\/$/, ''), quotaSize: 1000 });
    };
    for (const full of [
      { when: 'a quota of 1000 bytes', says: /QuotaExceededError/, prepare: overrideQuota, then: async () => {} },
      { when: 'the site\'s data cleared at the menu, then Quit', says: /would not store the game's files/, prepare: async () => {},
        then: async (tab) => {
          await toTheMenu(tab);
          const session = await tab.createCDPSession();
          await session.send('Storage.clearDataForOrigin', { origin: origin.replace(/\/$/, ''), storageTypes: 'indexeddb' });
          await tab.keyboard.press('ArrowUp');
          await tab.keyboard.press('Enter');
        } },
    ]) {
      await test(`storage that fails, ${full.when}: the page says why, the flush ends the program with run-time error 101`, 60000, async () => {
        const alone = await browser.createBrowserContext();
        try {
          const output = [];
          const tab = await openTab(alone, output, full.prepare);
          await full.then(tab);
          const text = await told(tab);
          check(full.says.test(text), `the page says "${text}"`);
          console.log(`        (${text})`);
          await waitFor(tab, () => !document.getElementById('again').hidden, 'the end of the program', 15000);
          check(output.includes('Runtime error 101'), `no run-time error 101: ${output.join(' | ')}`);
          const screen = await canvasPicture(tab);
          check(screen.width === 720 && differences(screen, { ...screen, rgba: Buffer.alloc(screen.rgba.length) }) > 100,
            'a black screen');
          const held = await tab.evaluate(async () => (await navigator.locks.query()).held.map((lock) => lock.name));
          check(held.length === 0, `locks still held: ${held}`);
        } finally {
          await closeContext(alone);
        }
      });
    }
  }

  try {
    const chain = [];  // on one tab, each from where the one before left it
    const startupTest = 'the start-up text screen appears in the VGA font and colours';
    chain.push(await test(startupTest, 30000, async () => {
      await open();
      await waitForPicture(page, startupScreen, cursorCell, 15000);
    }));
    const menuTest = 'a key leads to the menu, the same pixels as the native program';
    chain.push(await test(menuTest, 30000, async () => {
      await page.keyboard.press('Enter');
      await waitForPicture(page, menuScreen, [], 15000);
    }, [startupTest]));
    const gameTest = 'a game: the mouse locked, the crosshair moves, a shot scores, Esc ends it, the table shows';
    chain.push(await test(gameTest, 120000, async () => {
      await page.keyboard.press('Enter');  // START
      await waitForScreen(page, aLevel, 'the level');
      const mouse = { x: 800, y: 600 };
      await page.mouse.move(mouse.x, mouse.y);
      await page.mouse.down();
      await page.mouse.up();
      await waitFor(page, () => document.pointerLockElement === document.getElementById('screen'), 'the pointer lock');
      let picture = await canvasPicture(page);
      const before = findCrosshair(picture);
      check(before, 'no crosshair on the screen');
      // SLOW: 32 and 64 mickeys for 8 driver units; a host pixel is a mickey.
      Object.assign(mouse, { x: mouse.x + 160, y: mouse.y - 160 });
      await page.mouse.move(mouse.x, mouse.y, { steps: 8 });
      let after = null;
      for (const end = Date.now() + 5000; Date.now() < end;) {
        picture = await canvasPicture(page);
        after = findCrosshair(picture);
        if (after && after.x === before.x + 20 && after.y === before.y - 20) break;
        await sleep(100);
      }
      check(after && after.x === before.x + 20 && after.y === before.y - 20,
        `the crosshair went from ${JSON.stringify(before)} to ${JSON.stringify(after)}, not 20 right and 20 up`);
      check(await shootUntilAHit(page, backdrop, mouse), 'no shot hit a target');
      await page.keyboard.press('Escape');
      const lockAfterEscape = await page.evaluate(() => document.pointerLockElement !== null);
      // A score earns a place: the signature prompt, then the sliding table.
      await sleep(1500);
      await page.keyboard.type('webtest');
      // The last letter from a German layout: the key at US Y types z.
      const session = await page.createCDPSession();
      for (const type of ['keyDown', 'keyUp'])
        await session.send('Input.dispatchKeyEvent', { type, code: 'KeyY', key: 'z', text: type === 'keyDown' ? 'z' : undefined,
          windowsVirtualKeyCode: 90 });
      await session.detach();
      await page.keyboard.press('Enter');
      // The table once it has slid in.
      const table = await waitForScreen(page, tableShown(backdrop), 'the hiscore table', { still: true });
      // The ten rows of names and scores, drawn over the backdrop.
      check(differences(table, backdrop) > 200, 'no hiscore table on the screen');
      signedName = firstEntryName(table);
      check(signedName.split('#').length > 30, 'no signature in the table');
      await page.keyboard.press('Escape');
      await waitFor(page, () => FS.analyzePath('/game/vuro001.sav').exists, 'the savegame');
      const saved = await page.evaluate(() => Array.from(FS.readFile('/game/vuro001.sav')));
      check(Buffer.from(saved).readUInt16LE(48) > 0, 'the savegame has no score');
      console.log(`        (Esc ${lockAfterEscape ? 'reached the page with the lock kept' : 'also ended the pointer lock'})`);
    }, [menuTest]));
    const reloadTest = 'after a reload the table shows the signature (its z typed as a German layout does): the hiscore file survived';
    chain.push(await test(reloadTest, 60000, async () => {
      // Quit saves the table; its file is flushed before the program ends.
      await page.keyboard.press('ArrowUp');
      await page.keyboard.press('Enter');
      await waitFor(page, () => !document.getElementById('again').hidden, 'the end of the program');
      await page.reload({ waitUntil: 'load' });
      await waitForPicture(page, startupScreen, cursorCell, 15000);
      await page.keyboard.press('Enter');
      await waitForPicture(page, menuScreen, [], 15000);
      // A game of no score: no signature, straight to the table. It ends
      // the way a browser takes Esc for itself: the pointer lock is lost.
      await page.keyboard.press('Enter');
      await waitForScreen(page, aLevel, 'the level');
      await lockThePointer(page);
      await page.evaluate(() => document.exitPointerLock());
      const table = await waitForScreen(page, tableShown(backdrop), 'the hiscore table', { still: true });
      check(firstEntryName(table) === signedName, 'the table after the reload lacks the signature');
      const file = Buffer.from(await page.evaluate(() => Array.from(FS.readFile('/game/vuro.his'))));
      const name = hiscoreNames(file)[0];
      check(name === 'WEBTESTZ', `the hiscore file's first name is "${name}"`);
      await page.keyboard.press('Escape');
      await waitForPicture(page, menuScreen, [], 15000);
    }, [gameTest]));
    const quitTest = 'Quit ends the program with the farewell line; "play again" starts it again';
    chain.push(await test(quitTest, 60000, async () => {
      console_.length = 0;
      await page.keyboard.press('ArrowUp');
      await page.keyboard.press('Enter');
      await waitFor(page, () => !document.getElementById('again').hidden, 'the end of the program');
      check(console_.some((line) => line.startsWith('tnx for playing vuro taplimo! 1.0 beta')),
        `no farewell line on the console: ${console_.join(' | ')}`);
      const last = await canvasPicture(page);
      check(last.width === 720 && last.height === 400, 'the page did not keep the text screen');
      await page.click('#again');
      await waitFor(page, () => document.getElementById('again').hidden && document.getElementById('screen').width === 720 &&
        (window.Module && Module.framesPresented > 0), 'a new start');
      await waitForPicture(page, startupScreen, cursorCell, 15000);
    }, [reloadTest]));
    // A test of the chain that gave up may still be driving its tab: the
    // ones below get a new tab instead.
    if (!chain.every(Boolean) && page) {
      await page.close().catch(() => {});
      page = undefined;
    }
    for (const bad of [
      { parameter: 'machine', query: `${clockQuery}&machine=cpu%3D9`, settings: { VURO_MACHINE: 'cpu=9' }, again: `?${clockQuery}` },
      { parameter: 'clock', query: 'clock=1970-01-01+00:00:00&machine=cpu%3D386', settings: { VURO_CLOCK: '1970-01-01 00:00:00' },
        again: '?machine=cpu%3D386' },
    ]) {
      await test(`a bad ${bad.parameter}= in the query string: the native reason under the parameter's name, nothing runs, "play again" leaves it out`, 30000, async () => {
        const native = (await runNative(gameFolder(`bad-${bad.parameter}`), referenceScript, [], undefined, bad.settings)).err.toString().trim();
        const variable = Object.keys(bad.settings)[0];
        check(native.startsWith(`vuro: ${variable}: `), `native: ${native}`);
        const expected = `vuro: ${bad.parameter}= in the page's address: ${native.slice(`vuro: ${variable}: `.length)}`;
        if (!page) await open();
        console_.length = 0;
        await page.goto(`${origin}?${bad.query}`, { waitUntil: 'load' });
        await waitFor(page, () => !document.getElementById('again').hidden, 'the end of the program');
        // Broken between words for the text screen's 80 columns.
        const from = console_.findIndex((line) => line.startsWith('vuro: '));
        const said = console_.slice(Math.max(from, 0)).filter((line) => line !== '');
        check(from >= 0 && said.join(' ') === expected, `"${expected}" not on the console: ${console_.join(' | ')}`);
        check(said.every((line) => line.length <= 79), `a line over 79 columns: ${said.join(' | ')}`);
        check(!console_.some((line) => line.startsWith('vuro taplimo!')), 'the program ran');
        check(!console_.some((line) => line.endsWith('\r')), `a console line ends in CR: ${JSON.stringify(console_)}`);
        const screen = await canvasPicture(page);
        check(screen.width === 720 && differences(screen, { ...screen, rgba: Buffer.alloc(screen.rgba.length) }) > 100,
          'no message on the text screen');
        console_.length = 0;
        await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.click('#again')]);
        const search = await page.evaluate(() => location.search);
        check(search === bad.again, `"play again" went to ${search}, not ${bad.again}`);
        await waitFor(page, () => window.Module && Module.framesPresented > 0, 'a new start');
        for (const end = Date.now() + 10000; Date.now() < end && !console_.includes('vuro taplimo! 1.0 beta');) await sleep(100);
        check(console_.includes('vuro taplimo! 1.0 beta'), `the program did not start again: ${console_.join(' | ')}`);
      });
    }
    await sharedStorageTests();
    await presentedFramesTest(browser, origin, clockQuery);
    const badConsole = console_.filter((line) => line.startsWith('page error'));
    check(badConsole.length === 0 || !chain.every(Boolean), badConsole.join('\n'));
  } finally {
    await browser.close();
    server.close();
  }
}

// ------------------------------------------- presents of changed rectangles
// The canvas gets only the rectangle of each present that changed: held,
// frame after frame, to the whole picture a full present of the same screen
// draws (the page's vuro_whole_picture, which says when the screen has moved
// on since the canvas got it). Over the start-up's blinking cursor, the
// menu, a level with the crosshair moving and the targets flying, and the
// table sliding in.
async function presentedFramesTest(browser, origin, query) {
  await test('partial presents: the canvas shows, frame after frame, what a whole present draws', 120000, async () => {
    const context = await browser.createBrowserContext();
    try {
      const tab = await context.newPage();
      await tab.setViewport({ width: 1600, height: 1200 });
      const errors = [];
      tab.on('pageerror', (error) => errors.push(String(error)));
      await tab.goto(`${origin}?${query}`, { waitUntil: 'load' });
      await waitFor(tab, () => window.Module && Module.framesPresented > 0, 'the first frame', 15000);
      const checked = { 320: new Set(), 720: new Set() };
      const holdToWhole = async () => {
        const seen = await tab.evaluate(() => {
          if (!Module._vuro_whole_picture()) return null;  // the screen has moved on: not yet presented
          const whole = Module.wholePicture, canvas = document.getElementById('screen');
          if (canvas.width !== whole.width || canvas.height !== whole.height)
            return { frame: Module.framesPresented, width: whole.width, differ: `a ${canvas.width} x ${canvas.height} canvas` };
          const shown = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
          let differ = 0;
          for (let i = 0; i < shown.length; i++) if (shown[i] !== whole.rgba[i]) differ++;
          return { frame: Module.framesPresented, width: whole.width, differ };
        });
        if (!seen) return;
        check(seen.differ === 0, `after ${seen.frame} presents the canvas differs from a whole present: ${seen.differ} bytes`);
        checked[seen.width].add(seen.frame);
      };
      const holdFor = async (ms) => {
        for (const end = Date.now() + ms; Date.now() < end;) await holdToWhole();
      };
      await holdFor(2000);  // the key prompt's cursor blinks
      await tab.keyboard.press('Enter');
      await holdFor(2000);
      await tab.keyboard.press('Enter');  // START
      await waitForScreen(tab, aLevel, 'the level');
      await lockThePointer(tab);
      for (let step = 0; step < 40; step++) {
        await tab.mouse.move(800 + 300 * Math.sin(step / 4), 600 + 200 * Math.cos(step / 5), { steps: 2 });
        await holdToWhole();
      }
      await holdFor(1500);
      await tab.keyboard.press('Escape');  // no score: straight to the sliding table
      await holdFor(2500);
      check(checked[720].size >= 5, `only ${checked[720].size} text screens held to a whole present`);
      check(checked[320].size >= 50, `only ${checked[320].size} graphics frames held to a whole present`);
      check(errors.length === 0, errors.join('\n'));
      console.log(`        (${checked[720].size} text and ${checked[320].size} graphics frames held to a whole present)`);
    } finally {
      await closeContext(context);
    }
  });
}

try {
  await test('the runner: every test runs and is reported, a dependant of a failed one skipped', 30000, async () => {
    const run = spawnSync(process.execPath, [path.join(here, 'runner_test.mjs')], { encoding: 'utf8', timeout: 25000 });
    check(run.status === 0, `${run.stdout}${run.stderr}`);
  });
  await compareCompilers();
  await test('the browser tests', 500000, browserTests);
  await test('the page on phones and tablets', 900000, phoneTests);
  await storageTests();
  await boardPageTests();
  await watchControlsTests();
} finally {
  fs.rmSync(scratch, { recursive: true, force: true });
}
process.exit(report('web'));
