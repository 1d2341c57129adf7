// The game folder's storage as tabs of the site share it (platform/web/pre.js):
// a tab's flush writes only what that tab changed and deletes only what it
// saw, so a tab loaded earlier never puts its stale copy over another's
// save; the package's data files are never stored; a write the browser
// refused is made by the next flush.
//
//   node storage_tests.mjs NATIVE_BUILD WEB_BUILD   (also run by run_tests.mjs)
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { check, clock, closeContext, launchBrowser, report, scratch, serveSite, test, waitFor } from './page_driver.mjs';

// Every record of the stored game folder: {path: text}.
const storedFiles = (tab) => tab.evaluate(() => new Promise((resolve, reject) => {
  const request = indexedDB.open('/game', 21);
  request.onerror = () => reject(request.error);
  request.onsuccess = () => {
    const database = request.result;
    const files = {};
    const transaction = database.transaction(['FILE_DATA'], 'readonly');
    transaction.objectStore('FILE_DATA').openCursor().onsuccess = (event) => {
      const cursor = event.target.result;
      if (!cursor) return;
      files[cursor.key] = new TextDecoder('latin1').decode(new Uint8Array(cursor.value.contents));
      cursor.continue();
    };
    transaction.oncomplete = () => { database.close(); resolve(files); };
    transaction.onabort = () => reject(transaction.error);
  };
}));

// The tab's flush, as the game's file layer asks for one: true once stored.
const flush = (tab) => tab.evaluate(() => Module.vuroStorage.flush());
const writeFile = (tab, name, text) => tab.evaluate((n, t) => FS.writeFile(`/game/${n}`, t), name, text);
const removeFile = (tab, name) => tab.evaluate((n) => FS.unlink(`/game/${n}`), name);

export async function storageTests() {
  const server = await serveSite();
  const origin = `http://127.0.0.1:${server.address().port}/`;
  const browser = await launchBrowser(path.join(scratch, 'storage-profile'));
  // A tab whose game waits at its key prompt, its storage read.
  const openTab = async (context, lines) => {
    const tab = await context.newPage();
    tab.on('console', (message) => lines.push(message.text()));
    tab.on('pageerror', (error) => lines.push(`page error: ${error}`));
    await tab.goto(`${origin}?clock=${encodeURIComponent(clock).replace(/%20/g, '+')}`, { waitUntil: 'load' });
    await waitFor(tab, () => window.Module && Module.framesPresented > 0 && Module.vuroStorage.database !== null,
      'the game running on its storage', 20000);
    return tab;
  };
  try {
    await test('two tabs: a flush stores only its own tab\'s changes and deletes only files that tab saw', 60000, async () => {
      const context = await browser.createBrowserContext();
      const lines = [];
      try {
        const a = await openTab(context, lines);
        await writeFile(a, 'shared.dat', 'first');
        await writeFile(a, 'gone.dat', 'to be deleted');
        check(await flush(a), 'A\'s first flush failed');
        // B reads both; then A saves the shared file anew and adds one
        // that B never sees.
        const b = await openTab(context, lines);
        await writeFile(a, 'shared.dat', 'saved by A');
        await writeFile(a, 'new.dat', 'made by A');
        check(await flush(a), 'A\'s second flush failed');
        // B changes only files of its own: its old copy of shared.dat
        // must not come back over A's.
        await writeFile(b, 'own.dat', 'made by B');
        await removeFile(b, 'gone.dat');
        check(await flush(b), 'B\'s flush failed');
        const stored = await storedFiles(a);
        check(stored['/game/shared.dat'] === 'saved by A', `shared.dat holds "${stored['/game/shared.dat']}"`);
        check(stored['/game/new.dat'] === 'made by A', `new.dat holds "${stored['/game/new.dat']}"`);
        check(stored['/game/own.dat'] === 'made by B', `own.dat holds "${stored['/game/own.dat']}"`);
        check(!('/game/gone.dat' in stored), 'gone.dat, deleted by B, is still stored');
        // The package brings its data files on every visit.
        const dataFiles = await b.evaluate(() => FS.readdir('/data').filter((name) => name !== '.' && name !== '..'));
        check(dataFiles.length > 0, 'no data files in the package');
        const storedData = dataFiles.filter((name) => `/game/${name}` in stored);
        check(storedData.length === 0, `data files stored: ${storedData}`);
        check(!lines.some((line) => line.startsWith('page error')), lines.join(' | '));
      } finally {
        await closeContext(context);
      }
    });

    await test('two tabs: the lock, taken twice by one, holds until both are let go and brings in the other\'s file', 60000, async () => {
      const context = await browser.createBrowserContext();
      const lines = [];
      try {
        const a = await openTab(context, lines);
        const b = await openTab(context, lines);
        await writeFile(a, 'shared.dat', 'saved by A');
        check(await flush(a), 'A\'s flush failed');
        // B's own copy is stale (it has none): the lock puts A's in its folder.
        check(await b.evaluate(() => Module.vuroStorage.lock('/game/shared.dat')) === 0, 'the lock failed');
        check(await b.evaluate(() => new TextDecoder().decode(FS.readFile('/game/shared.dat'))) === 'saved by A',
          'B merges into a copy without A\'s save');
        // A close handler's save inside a save takes it a second time.
        await b.evaluate(() => Module.vuroStorage.lock('/game/shared.dat'));
        const free = () => a.evaluate(() => navigator.locks.request('vuro taplimo! /game/shared.dat', { ifAvailable: true },
          (lock) => lock !== null));
        check(!(await free()), 'A could take the lock B holds');
        await b.evaluate(() => Module.vuroStorage.unlock('/game/shared.dat'));
        check(!(await free()), 'the lock went with the first of two unlocks');
        await b.evaluate(() => Module.vuroStorage.unlock('/game/shared.dat'));
        check(await free(), 'the lock is still held after both unlocks');
      } finally {
        await closeContext(context);
      }
    });

    await test('a file a refused flush held (the quota full) is stored by the next flush', 60000, async () => {
      const context = await browser.createBrowserContext();
      const lines = [];
      try {
        const tab = await context.newPage();
        tab.on('console', (message) => lines.push(message.text()));
        const session = await tab.createCDPSession();
        const site = origin.replace(/\/$/, '');
        await session.send('Storage.overrideQuotaForOrigin', { origin: site, quotaSize: 1000 });
        await tab.goto(`${origin}?clock=${encodeURIComponent(clock).replace(/%20/g, '+')}`, { waitUntil: 'load' });
        // The start-up's save is refused, and the program ends on it.
        await waitFor(tab, () => !document.getElementById('again').hidden, 'the end of the program', 20000);
        check(lines.some((line) => /QuotaExceededError/.test(line)), `no refusal told: ${lines.join(' | ')}`);
        const big = 'x'.repeat(5000);
        await writeFile(tab, 'big.dat', big);
        check(!(await flush(tab)), 'a flush over the quota said it stored the file');
        await session.send('Storage.overrideQuotaForOrigin', { origin: site });  // the browser's own quota again
        check(await flush(tab), 'the flush after the quota was lifted failed');
        const stored = await storedFiles(tab);
        check(stored['/game/big.dat'] === big, `big.dat stored with ${(stored['/game/big.dat'] || '').length} bytes`);
        // Nothing else of the folder is left out either.
        const folder = await tab.evaluate(() => {
          const files = Module.vuroStorage.folderFiles();
          return Object.fromEntries(Object.keys(files).map((name) => [name, new TextDecoder('latin1').decode(files[name])]));
        });
        const unstored = Object.keys(folder).filter((name) => stored[name] !== folder[name]);
        check(unstored.length === 0, `not stored as they are: ${unstored}`);
      } finally {
        await closeContext(context);
      }
    });
  } finally {
    await browser.close();
    server.close();
  }
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  try {
    await storageTests();
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
  process.exit(report('web storage'));
}
