// The page and the board: a real vuro-board on 127.0.0.1 serving the
// site under /play/, the page in Chromium. A game signed in the page is on
// the board with its rank under the canvas; the board down, its replay
// waits in the page's unsent/ for the next visit; a refused replay is set
// aside; a replay watched in the page shows the native program's screens
// of the same emulated instants and leaves the player's storage alone.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';

import {
  aLevel,
  check,
  clock,
  dataDir,
  differences,
  gameBackdrop,
  gameFolder,
  here,
  launchBrowser,
  nativeBuild,
  playAndSignFromTheMenu,
  readPng,
  runNative,
  scratch,
  serveSite,
  shownPicture,
  siteDir,
  sleep,
  test,
  waitFor,
  waitForScreen,
} from './page_driver.mjs';

// A vuro-board of the native build, on a port of its own, its table in a
// scratch SQLite file; resolves once it listens.
function startBoard(name) {
  const work = path.join(scratch, `board-${name}`);
  fs.mkdirSync(work, { recursive: true });
  const child = spawn(path.join(nativeBuild, 'board', 'vuro-board'), [
    '--host', '127.0.0.1', '--port', '0', '--database', path.join(work, 'board.sqlite'),
    '--vuro', path.join(nativeBuild, 'vuro'), '--data', dataDir, '--site', siteDir, '--work', work,
    '--verifiers', '2', '--rate-exempt-loopback',
  ], { stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  const ended = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return new Promise((resolve, reject) => {
    child.on('error', reject);
    ended.then(({ code, signal }) => reject(new Error(`vuro-board ended (${code}, ${signal}): ${log}`)));
    child.stderr.on('data', (chunk) => {
      log += chunk;
      const listening = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(log);
      if (listening) resolve({ url: listening[1], log: () => log, stop: async () => {
        child.kill('SIGTERM');
        return ended;
      } });
    });
  });
}

// A port where nothing listens: the board down.
function deadPort() {
  return new Promise((resolve) => {
    const server = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function getJson(url) {
  const response = await fetch(url);
  check(response.ok, `${url}: status ${response.status}`);
  return response.json();
}

// The page's stored game folder: {path: bytes as hex}.
const storedFiles = (tab) => tab.evaluate(() => new Promise((resolve, reject) => {
  const request = indexedDB.open('/game');
  request.onerror = () => reject(request.error);
  request.onsuccess = () => {
    const database = request.result;
    const files = {};
    if (!database.objectStoreNames.contains('FILE_DATA')) {
      database.close();
      return resolve(files);
    }
    const transaction = database.transaction(['FILE_DATA'], 'readonly');
    transaction.objectStore('FILE_DATA').openCursor().onsuccess = (event) => {
      const cursor = event.target.result;
      if (!cursor) return;
      files[cursor.key] = Array.from(new Uint8Array(cursor.value.contents), (b) => b.toString(16).padStart(2, '0')).join('');
      cursor.continue();
    };
    transaction.oncomplete = () => { database.close(); resolve(files); };
    transaction.onabort = () => reject(transaction.error);
  };
}));
// The replays waiting in a folder of the stored files.
const unsentIn = (files, folder = '/game/unsent/') => Object.keys(files)
  .filter((name) => name.startsWith(folder) && !name.slice(folder.length).includes('/') && name.endsWith('.replay')).sort();

const boardLine = (tab) => tab.evaluate(() => {
  const line = document.getElementById('board');
  return line && !line.hidden ? line.textContent : '';
});
async function waitForBoardLine(tab, pattern, what, timeoutMs = 60000) {
  const end = Date.now() + timeoutMs;
  let text = '';
  while (Date.now() < end) {
    text = await boardLine(tab);
    if (pattern.test(text)) return text;
    await sleep(100);
  }
  throw new Error(`${what}: the line under the canvas says "${text}"`);
}

// Samples of what the canvas shows during a level, each with the emulated
// instant of its frame.
async function levelFrames(tab, count) {
  const frames = [];
  for (const end = Date.now() + 60000; frames.length < count && Date.now() < end;) {
    const { shownAt, picture: frame } = await shownPicture(tab);
    if (aLevel(frame) && !frames.some((f) => f.shownAt === shownAt)) frames.push({ shownAt, frame });
    await sleep(frames.length ? 300 : 20);
  }
  check(frames.length === count, `only ${frames.length} level frames seen`);
  return frames;
}

// The replay with a shot at each instant, as a script: a frame shown from
// emulated instant a is the screen until the wait it began ends, so a shot
// at the first whole millisecond after a sees it.
export function withShots(replay, instantsMs) {
  const lines = replay.split('\n');
  if (lines[lines.length - 1] === '') lines.pop();
  const out = [];
  let cursor = 0, next = 0;
  const shotsUpTo = (limit) => {
    while (next < instantsMs.length && instantsMs[next] <= limit) {
      if (instantsMs[next] > cursor) out.push(`wait ${instantsMs[next] - cursor}`);
      cursor = Math.max(cursor, instantsMs[next]);
      out.push(`shot frame${next}.png`);
      next++;
    }
  };
  for (const line of lines) {
    const wait = /^wait (\d+)$/.exec(line);
    if (!wait) {
      out.push(line);
      continue;
    }
    const end = cursor + Number(wait[1]);
    shotsUpTo(end - 1);
    if (end > cursor) out.push(`wait ${end - cursor}`);
    cursor = end;
  }
  shotsUpTo(Infinity);
  return out.join('\n') + '\n';
}

// The notice canvas over the picture: its white dots and its dimmed box
// (black at alpha 176), and whether anything lies in its upper half.
const noticeOf = (tab) => tab.evaluate(() => {
  const canvas = document.getElementById('notice');
  const screen = document.getElementById('screen').getBoundingClientRect(), over = canvas.getBoundingClientRect();
  const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  let white = 0, box = 0, high = 0, other = 0;
  for (let i = 0; i < data.length; i += 4) {
    if (data[i + 3] === 0) continue;
    if (Math.floor(i / 4 / canvas.width) < canvas.height / 2) high++;
    if (data[i] === 255 && data[i + 1] === 255 && data[i + 2] === 255 && data[i + 3] === 255) white++;
    else if (data[i] === 0 && data[i + 1] === 0 && data[i + 2] === 0 && data[i + 3] === 176) box++;
    else other++;
  }
  const sameBox = ['left', 'top', 'width', 'height'].every((k) => Math.abs(screen[k] - over[k]) < 0.5);
  return { white, box, high, other, sameBox, size: `${canvas.width}x${canvas.height}` };
});
const showsNotice = (n) => n.white > 30 && n.box > n.white && n.high === 0 && n.other === 0 && n.sameBox;
// The notice's box on its canvas (the pixels drawn at all), the game's
// pixel size, and the white pixels of the character cell `column` of its
// first line (in game pixels).
const noticeLayout = (tab, column) => tab.evaluate((column) => {
  const canvas = document.getElementById('notice');
  const { width, height } = canvas;
  const data = canvas.getContext('2d').getImageData(0, 0, width, height).data;
  let x0 = width, y0 = height, x1 = -1, y1 = -1;
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++)
      if (data[(y * width + x) * 4 + 3] !== 0) {
        x0 = Math.min(x0, x); y0 = Math.min(y0, y); x1 = Math.max(x1, x); y1 = Math.max(y1, y);
      }
  const dot = Math.max(1, Math.floor(height / 200));
  let lit = 0;
  const left = x0 + 4 * dot + column * 8 * dot, top = y0 + 2 * dot;
  for (let y = top; y < top + 16 * dot && y < height; y++)
    for (let x = left; x < left + 8 * dot && x < width; x++)
      if (data[(y * width + x) * 4] === 255 && data[(y * width + x) * 4 + 3] === 255) lit++;
  return { w: x1 - x0 + 1, h: y1 - y0 + 1, dot, lit: lit / (dot * dot) };
}, column);
async function waitForNoticeLayout(tab, good, what, timeoutMs) {
  let seen = null;
  for (const end = Date.now() + timeoutMs; Date.now() < end;) {
    seen = await noticeLayout(tab, 0);
    if (good(seen)) return seen;
    await sleep(50);
  }
  throw new Error(`${what}: the notice canvas shows ${JSON.stringify(seen)}`);
}
// The line the page tells for an entry: "· your best" when it is its
// player's best row (the page's own key sent it).
const rankLine = async (base, entry, total) => {
  const one = await getJson(`${base}/api/entries/${entry.id}`);
  return `world rank ${entry.rank} of ${total}` + (Number.isSafeInteger(one.player_rank) ? ' \u00b7 your best' : '');
};
const rankPattern = /^world rank \d+ of \d+( \u00b7 your best)?$/;

// Watching `address` in `tab`: the same screens as the native program
// replaying `replay` at the same instants, no pointer lock, and the
// player's stored files as they were.
async function watchMatchesNative(tab, address, replay, name, says) {
  // The page's storage, read by a page of the site that is no game.
  const noGame = new URL('page.css', address).href;
  await tab.goto(noGame);
  const before = await storedFiles(tab);
  await tab.goto(address, { waitUntil: 'load' });
  await waitForBoardLine(tab, says, 'the page saying whose replay it is', 15000);
  // Said over the picture too, on a canvas of its own: the screen's frames
  // below are the game's alone.
  // The line below the canvas and the notice over it are drawn in turns:
  // on a busy machine the notice may come a little after the line.
  let notice = await noticeOf(tab);
  for (const end = Date.now() + 10000; !showsNotice(notice) && Date.now() < end;) {
    await sleep(50);
    notice = await noticeOf(tab);
  }
  check(showsNotice(notice), `no notice over the picture while watching: ${JSON.stringify(notice)}`);
  await waitForScreen(tab, aLevel, 'the replay\'s level', { timeoutMs: 30000 });
  await tab.mouse.click(800, 600);
  const frames = await levelFrames(tab, 4);
  check(await tab.evaluate(() => document.pointerLockElement === null), 'a click locked the pointer while watching');
  const help = await tab.$eval('#help-text', (line) => line.textContent);
  check(help === 'Watching a replay: it plays by itself.', `the help line says "${help}" while watching`);
  const instants = frames.map((f) => Math.floor(f.shownAt / 1e6) + 1);
  const dir = gameFolder(`watched-${name}`);
  const script = path.join(dir, 'shots.txt');
  fs.writeFileSync(script, withShots(replay, instants));
  const native = await runNative(dir, script, []);
  check(native.code === 0 || native.code === 124, `native replay: exit ${native.code} ${native.err}`);
  frames.forEach((f, i) => {
    const expected = readPng(path.join(dir, `frame${i}.png`));
    const count = differences(f.frame, expected);
    check(count === 0, `the frame at ${f.shownAt} ns differs from the native one at ${instants[i]} ms in ${count} pixels`);
  });
  const playYourself = await tab.$eval('#play-yourself', (link) => link.href);
  check(!/[?&]replay=/.test(playYourself), `"play yourself" goes to ${playYourself}`);
  await tab.goto(noGame);
  const after = await storedFiles(tab);
  check(JSON.stringify(after) === JSON.stringify(before), 'the stored game folder changed while watching');
}

export async function boardPageTests() {
  const board = await startBoard('page');
  const site = await serveSite();
  const siteOrigin = `http://127.0.0.1:${site.address().port}/`;
  // A native replay file, served as any web server would (with CORS, as a
  // page of another origin asks for it).
  const files = http.createServer((request, response) => {
    const name = path.basename(new URL(request.url, 'http://x').pathname);
    const file = path.join(scratch, 'served', name);
    if (!fs.existsSync(file)) return response.writeHead(404).end();
    response.writeHead(200, { 'Content-Type': 'text/plain', 'Access-Control-Allow-Origin': '*' });
    fs.createReadStream(file).pipe(response);
  });
  await new Promise((resolve) => files.listen(0, '127.0.0.1', resolve));
  const filesUrl = `http://127.0.0.1:${files.address().port}/`;
  fs.mkdirSync(path.join(scratch, 'served'), { recursive: true });

  const backdrop = gameBackdrop();
  const browser = await launchBrowser(path.join(scratch, 'board-profile'));
  const lines = [], pageErrors = [];
  const clockQuery = `clock=${encodeURIComponent(clock).replace(/%20/g, '+')}`;
  const openTab = async () => {
    const tab = await browser.newPage();
    await tab.setViewport({ width: 1600, height: 1200 });
    const session = await tab.createCDPSession();
    await session.send('Emulation.setFocusEmulationEnabled', { enabled: true });
    tab.on('console', (message) => lines.push(message.text()));
    tab.on('pageerror', (error) => {
      lines.push(`page error: ${error}`);
      pageErrors.push(`${tab.url()}: ${error}`);
    });
    return tab;
  };
  // From the start-up screen: a game with a hit, Esc, the signature, the table.
  const playAndSign = async (tab, name) => {
    // Keys wait in the BIOS buffer once the page listens.
    await waitFor(tab, () => window.Module && Module.framesPresented > 0, 'the start', 20000);
    await tab.keyboard.press('Enter');
    await waitFor(tab, () => document.getElementById('screen').width === 320, 'the menu', 20000);
    await playAndSignFromTheMenu(tab, backdrop, name);
  };
  let signedId = 0, signedReplay = '';
  try {
    const tab = await openTab();
    // The entry the tests below look at.
    const signTest = 'a game signed in the page under the world table\'s /play/ is on the table, its rank under the canvas';
    await test(signTest, 180000, async () => {
      await tab.goto(`${board.url}/play/?${clockQuery}`, { waitUntil: 'load' });
      await playAndSign(tab, 'webboard');
      // Over the picture before the first send (a new key): what a replay
      // makes public, in three lines, read whole.
      await waitForNoticeLayout(tab, (n) => n.h === 3 * 16 * n.dot + 4 * n.dot, 'the names notice', 60000);
      const said = await waitForBoardLine(tab, rankPattern, 'no world rank');
      const table = await getJson(`${board.url}/api/entries?limit=100&per=game`);
      const entry = table.entries.find((e) => e.name === 'WEBBOARD');
      check(entry, `the table holds ${JSON.stringify(table.entries)}`);
      // The page's key's only game: its best.
      check(said === `world rank ${entry.rank} of ${table.total} \u00b7 your best`,
        `"${said}", the table: rank ${entry.rank} of ${table.total}`);
      // Over the picture as well (fullscreen hides the line), for a while,
      // once the names notice is over: in one line, its middle dot the
      // font's small dot (code page 437's 0xFA), not a '?'.
      const notice = await noticeOf(tab);
      check(showsNotice(notice), `no notice over the picture: ${JSON.stringify(notice)}`);
      const rankShown = await waitForNoticeLayout(tab, (n) => n.h === 16 * n.dot + 4 * n.dot, 'the rank notice', 15000);
      check(rankShown.w === (said.length + 1) * 8 * rankShown.dot, `the rank notice is ${rankShown.w} wide for "${said}"`);
      const middle = await noticeLayout(tab, said.indexOf('\u00b7'));
      const letter = await noticeLayout(tab, said.indexOf('w'));
      check(middle.lit > 0 && middle.lit <= 6 && letter.lit > 6, `the middle dot drawn as ${JSON.stringify(middle)}`);
      await waitFor(tab, () => {
        const canvas = document.getElementById('notice');
        return canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data.every((b) => b === 0);
      }, 'the notice to go', 15000);
      const link = await tab.$eval('#board a', (a) => a.href);
      check(link === `${board.url}/?page=1&per=game`, `the rank links to ${link}`);
      check((await unsentIn(await storedFiles(tab))).length === 0, 'a sent replay is still in unsent/');
      // Signed with the page's own Ed25519 key, kept in its storage, after
      // the notice of what a replay makes public.
      check(/^[A-Za-z0-9_-]{43}$/.test(entry.player || ''), `sent anonymously: ${JSON.stringify(entry)}`);
      const kept = await tab.evaluate(() => JSON.parse(localStorage.getItem('vuro-player-key') || '{}').x);
      check(kept === entry.player, `the page keeps ${kept}, the entry is ${entry.player}'s`);
      const namesLine = await tab.$eval('#board-names', (p) => p.textContent).catch(() => '');
      check(namesLine.includes('the names of everyone who played here'), `no notice of the names: "${namesLine}"`);
      signedId = entry.id;
      signedReplay = await (await fetch(`${board.url}/api/entries/${entry.id}/replay`)).text();
      check(signedReplay.startsWith('# vuro replay 1\n'), 'the stored replay is no replay');
    });

    await test('the table, an entry\'s and a player\'s page fit a 360-px phone and link each other', 60000, async () => {
      check(signedId > 0, 'no entry signed in the page');
      const { player } = await getJson(`${board.url}/api/entries/${signedId}`);
      const phone = await browser.newPage();
      try {
        await phone.setViewport({ width: 360, height: 740, isMobile: true, deviceScaleFactor: 2 });
        for (const where of ['/', '/?per=game', `/entries/${signedId}`, `/players/${player}`]) {
          const answer = await phone.goto(`${board.url}${where}`, { waitUntil: 'load' });
          check(answer.status() === 200, `${where}: status ${answer.status()}`);
          const [scroll, width] = await phone.evaluate(() => [document.documentElement.scrollWidth,
            document.documentElement.clientWidth]);
          check(scroll <= width, `${where} scrolls sideways: ${scroll} px in ${width}`);
          check(await phone.evaluate(() => document.body.innerText.includes('WEBBOARD')), `${where} names no WEBBOARD`);
        }
        await phone.goto(`${board.url}/`, { waitUntil: 'load' });
        const links = await phone.$$eval('a', (all) => all.map((a) => a.getAttribute('href')));
        for (const link of [`/entries/${signedId}`, `/players/${player}`, '/play/'])
          check(links.includes(link), `the table does not link ${link}: ${links.join(' ')}`);
        // The page's own key marks its rows.
        check(await phone.evaluate(() => document.querySelectorAll('tr.you').length) === 1, 'the own row is not marked');
        const icon = await fetch(`${board.url}/favicon.ico`);
        check(icon.status === 200 && (await icon.text()).startsWith('<svg'), `the icon: ${icon.status}`);
      } finally {
        await phone.close();
      }
    }, [signTest]);

    await test('/play/?replay=ID of it: the native program\'s screens at the same instants, the storage untouched', 180000, async () => {
      check(signedId > 0, 'no entry signed in the page');
      const { score } = await getJson(`${board.url}/api/entries/${signedId}`);
      await watchMatchesNative(tab, `${board.url}/play/?replay=${signedId}`, signedReplay, 'page',
        new RegExp(`^(Watching|The replay is over:) the replay of entry ${signedId} of the world table, WEBBOARD with ${score} points, world rank \\d+\\. play yourself$`));
    }, [signTest]);

    await test('?replay=URL of a natively recorded replay: the same screens as the native program', 180000, async () => {
      const dir = gameFolder('recorded-natively');
      const recorded = path.join(scratch, 'served', 'level.replay');
      const run = await runNative(dir, path.join(here, 'scripts', 'level.txt'), ['-l'], undefined, { VURO_RECORD: recorded });
      check(run.code === 0, `native recording: exit ${run.code} ${run.err}`);
      await watchMatchesNative(tab, `${siteOrigin}?replay=${encodeURIComponent(`${filesUrl}level.replay`)}`,
        fs.readFileSync(recorded, 'latin1'), 'native', /^(Watching|The replay is over:) a replay\. play yourself$/);
    });

    for (const bad of [
      { what: 'no such entry', query: 'replay=999999', says: /^vuro: replay= in the page's address: cannot fetch .*\/api\/entries\/999999\/replay \(status 404: no such entry\)$/, served: true },
      { what: 'not a replay', query: `replay=${encodeURIComponent(`${filesUrl}garbage.replay`)}`, says: /^vuro: replay= in the page's address: line 1: /, served: false },
      { what: 'over 8 MiB', query: `replay=${encodeURIComponent(`${filesUrl}huge.replay`)}`, says: /^vuro: replay= in the page's address: cannot fetch .*huge\.replay \(the answer is over 8388608 bytes\)$/, served: false },
      // The browser's URL parser refuses it: the fetch fails, not the page.
      { what: 'no URL at all', query: `replay=${encodeURIComponent('http://[bad/x.replay')}`, says: /^vuro: replay= in the page's address: cannot fetch http:\/\/\[bad\/x\.replay \(TypeError: .*Invalid URL\)$/, served: false },
      { what: 'another scheme', query: 'replay=javascript%3Aalert(1)', says: /^vuro: replay= in the page's address: 'javascript:' is not http: or https:$/, served: false },
      { what: 'an entry without a table', query: 'replay=5', says: /^vuro: replay= in the page's address: replay=5: this page is not served by a world table; give its address as board=URL$/, served: false },
    ]) {
      await test(`a bad replay (${bad.what}): the reason on the console, nothing runs`, 60000, async () => {
        fs.writeFileSync(path.join(scratch, 'served', 'garbage.replay'), 'this is not a replay\n');
        fs.writeFileSync(path.join(scratch, 'served', 'huge.replay'), '# vuro replay 1\n' + 'wait 1\n'.repeat(1300000));
        lines.length = 0;
        await tab.goto(`${bad.served ? `${board.url}/play/` : siteOrigin}?${bad.query}`, { waitUntil: 'load' });
        await waitFor(tab, () => !document.getElementById('again').hidden, 'the end of the program', 40000);
        // Broken between words for the 80 columns: the lines joined by a
        // space are the message again.
        const from = lines.findIndex((line) => line.startsWith('vuro: '));
        const said = lines.slice(Math.max(from, 0)).filter((line) => line !== '');
        check(from >= 0 && bad.says.test(said.join(' ')), `not on the console: ${lines.join(' | ')}`);
        check(said.every((line) => line.length <= 79), `a line over 79 columns: ${said.join(' | ')}`);
        check(!lines.some((line) => line.startsWith('vuro taplimo!')), 'the program ran');
        const help = await tab.evaluate(() => document.getElementById('help-text').textContent);
        check(help === 'The replay cannot be watched: the reason is on the screen.', `the help line says "${help}"`);
      });
    }

    await test('offline, the installed page under /play/ keeps a signed game in unsent/, and the next visit online sends it', 240000, async () => {
      await tab.goto(`${board.url}/play/?${clockQuery}`, { waitUntil: 'load' });
      await waitFor(tab, () => navigator.serviceWorker.controller !== null, 'the service worker in charge', 30000);
      await tab.setOfflineMode(true);
      try {
        await tab.reload({ waitUntil: 'load' });
        await playAndSign(tab, 'offline');
        await waitForBoardLine(tab, /^world table not reached \(.*\); the game will be sent at the next visit$/,
          'the replay kept offline');
      } finally {
        await tab.setOfflineMode(false);
      }
      const waiting = unsentIn(await storedFiles(tab));
      check(waiting.length === 1, `unsent/ holds ${waiting}`);
      await tab.goto(`${board.url}/play/?${clockQuery}`, { waitUntil: 'load' });
      const said = await waitForBoardLine(tab, rankPattern, 'the waiting replay sent');
      const table = await getJson(`${board.url}/api/entries?limit=100&per=game`);
      const entry = table.entries.find((e) => e.name === 'OFFLINE');
      check(entry && said === await rankLine(board.url, entry, table.total), `"${said}"; the table: ${JSON.stringify(table)}`);
      // The key was made at the first visit's send: no notice of the names again.
      check(!(await tab.$('#board-names')), 'the notice of the names came again');
    });

    const siteTab = await openTab();
    await test('the board down: the replay waits in the page\'s unsent/, and the next visit (board up) sends it', 240000, async () => {
      await siteTab.goto(`${siteOrigin}?${clockQuery}&board=http://127.0.0.1:${await deadPort()}`, { waitUntil: 'load' });
      await playAndSign(siteTab, 'waiter');
      await waitForBoardLine(siteTab, /^world table not reached \(.*\); the game will be sent at the next visit$/, 'the board down');
      let stored = await storedFiles(siteTab);
      const waiting = unsentIn(stored);
      check(waiting.length === 1 && /\/\d{13}-\d+-1\.replay$/.test(waiting[0]), `unsent/ holds ${waiting}`);
      await siteTab.goto(`${siteOrigin}?${clockQuery}&board=${encodeURIComponent(board.url)}`, { waitUntil: 'load' });
      const said = await waitForBoardLine(siteTab, rankPattern, 'the waiting replay sent');
      const table = await getJson(`${board.url}/api/entries?limit=100&per=game`);
      const entry = table.entries.find((e) => e.name === 'WAITER');
      check(entry && said === await rankLine(board.url, entry, table.total), `"${said}"; the table: ${JSON.stringify(table)}`);
      for (const end = Date.now() + 10000; Date.now() < end && unsentIn(stored).length > 0;) {
        await sleep(200);
        stored = await storedFiles(siteTab);
      }
      check(unsentIn(stored).length === 0, `unsent/ still holds ${unsentIn(stored)}`);
    });

    await test('a replay the world table refuses lands in unsent/refused/ with the reason', 60000, async () => {
      // Put into the stored unsent/ by a page of the site that is no game.
      await siteTab.goto(`${siteOrigin}page.css`);
      await siteTab.evaluate(() => new Promise((resolve, reject) => {
        const request = indexedDB.open('/game');
        request.onerror = () => reject(request.error);
        request.onsuccess = () => {
          const database = request.result;
          const transaction = database.transaction(['FILE_DATA'], 'readwrite');
          transaction.objectStore('FILE_DATA').put({ timestamp: new Date(), mode: 0o100666,
            contents: new TextEncoder().encode('not a replay at all\n') }, '/game/unsent/0000000000001-0-1.replay');
          transaction.oncomplete = () => { database.close(); resolve(); };
          transaction.onabort = () => reject(transaction.error);
        };
      }));
      await siteTab.goto(`${siteOrigin}?${clockQuery}&board=${encodeURIComponent(board.url)}`, { waitUntil: 'load' });
      await waitForBoardLine(siteTab, /^world table refused the replay \(status 422: .*\); it is kept in unsent\/refused\/$/, 'the refusal');
      let stored = {};
      for (const end = Date.now() + 10000; Date.now() < end;) {
        stored = await storedFiles(siteTab);
        if (stored['/game/unsent/refused/0000000000001-0-1.reason']) break;
        await sleep(200);
      }
      check(unsentIn(stored).length === 0, `unsent/ still holds ${unsentIn(stored)}`);
      check(stored['/game/unsent/refused/0000000000001-0-1.replay'], `unsent/refused/ holds ${Object.keys(stored)}`);
      const reason = Buffer.from(stored['/game/unsent/refused/0000000000001-0-1.reason'] || '', 'hex').toString();
      check(/^status 422: .+\n$/.test(reason), `the reason reads "${reason}"`);
    });
    await test('a focus lost in a level: the recorded session lets go of the key held, and of no key never pressed', 120000, async () => {
      await tab.goto(`${board.url}/play/?${clockQuery}`, { waitUntil: 'load' });
      await waitFor(tab, () => window.Module && Module.framesPresented > 0, 'the start', 20000);
      await tab.keyboard.press('Enter');
      await waitFor(tab, () => document.getElementById('screen').width === 320, 'the menu', 20000);
      await tab.keyboard.press('Enter');  // START
      await waitForScreen(tab, aLevel, 'the level');
      const recorded = () => tab.evaluate(() => new TextDecoder().decode(FS.readFile('/game/session.replay')));
      await tab.keyboard.down('ShiftLeft');
      await waitFor(tab, () => / -\n/.test(new TextDecoder().decode(FS.readFile('/game/session.replay'))),
        'the shift pressed', 10000);
      const shift = (await recorded()).split('\n').find((line) => / -$/.test(line)).split(' ')[1];
      await tab.evaluate(() => window.dispatchEvent(new FocusEvent('blur')));
      await waitFor(tab, (name) => new TextDecoder().decode(FS.readFile('/game/session.replay')).includes(`\nrelease ${name}\n`),
        'the held shift let go', 10000, shift);
      await tab.keyboard.up('ShiftLeft');  // already let go: no second release
      // Input reaches the PC in order: once Esc is let go, all before it is in.
      await tab.keyboard.press('Escape');
      await waitFor(tab, () => {
        const lines = new TextDecoder().decode(FS.readFile('/game/session.replay')).split('\n');
        const press = lines.findLastIndex((line) => line.startsWith('press '));
        return press >= 0 && lines.slice(press + 1).includes(`release ${lines[press].split(' ')[1]}`);
      }, 'Esc let go', 10000);
      // Each release is of a key pressed and not let go since.
      const held = new Set(), stray = [];
      for (const line of (await recorded()).split('\n')) {
        const [command, key] = line.split(' ');
        if (command === 'press') held.add(key);
        else if (command === 'release' && !held.delete(key)) stray.push(line);
      }
      check(stray.length === 0, `releases of keys not held: ${stray.join(', ')}`);
    });
    await test('no page errors in the world table\'s pages', 1000, async () => {
      check(pageErrors.length === 0, pageErrors.join('\n'));
    });
  } finally {
    await browser.close();
    site.close();
    files.close();
    await board.stop();
  }
}
