// What the browser tests share: the two builds, runs of the headless
// program, pictures, the site served, the page read and played.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { PNG } from 'pngjs';
import puppeteer from 'puppeteer-core';

export const here = path.dirname(fileURLToPath(import.meta.url));
export const [nativeBuild, webBuild] = process.argv.slice(2).map((p) => path.resolve(p));
if (!nativeBuild || !webBuild) {
  console.error('usage: node run_tests.mjs NATIVE_BUILD WEB_BUILD');
  process.exit(64);
}
export const dataDir = path.join(nativeBuild, 'data');
export const siteDir = path.join(webBuild, 'site');
export const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'vuro-web-tests-'));
export const clock = '1998-03-05 12:00:00';

// ------------------------------------------------------------ the runner
import { check } from './runner.mjs';

export { check, report, results, test } from './runner.mjs';

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// ------------------------------------------- runs of the headless program
export function gameFolder(name) {
  const dir = path.join(scratch, name);
  fs.mkdirSync(dir, { recursive: true });
  for (const file of fs.readdirSync(dataDir)) fs.copyFileSync(path.join(dataDir, file), path.join(dir, file));
  return dir;
}

export function run(command, args, dir, script, machine, settings = {}) {
  return new Promise((resolve, reject) => {
    const env = { ...process.env, VURO_VIDEO: 'headless', VURO_CLOCK: clock, VURO_INPUT: script };
    delete env.VURO_MACHINE;
    if (machine !== undefined) env.VURO_MACHINE = machine;
    Object.assign(env, settings);
    const child = spawn(command, args, { cwd: dir, env, stdio: ['ignore', 'pipe', 'pipe'] });
    const out = [], err = [];
    child.stdout.on('data', (chunk) => out.push(chunk));
    child.stderr.on('data', (chunk) => err.push(chunk));
    child.on('error', reject);
    child.on('close', (code, signal) =>
      resolve({ code, signal, out: Buffer.concat(out), err: Buffer.concat(err) }));
  });
}

export const runNative = (dir, script, switches, machine, settings) =>
  run(path.join(nativeBuild, 'vuro'), switches, dir, script, machine, settings);
export const runNode = (dir, script, switches) =>
  run(process.execPath, ['--no-experimental-fetch', path.join(webBuild, 'vuro.js'), ...switches], dir, script);

export function folderContents(dir) {
  const files = {};
  for (const name of fs.readdirSync(dir).sort()) files[name] = fs.readFileSync(path.join(dir, name));
  return files;
}

// ------------------------------------------------------------- pictures
export function readPng(file) {
  const png = PNG.sync.read(fs.readFileSync(file));
  return { width: png.width, height: png.height, rgba: png.data };
}

// Pixels that differ, outside the rectangles of `skip` ({x, y, w, h}).
export function differences(a, b, skip = []) {
  if (a.width !== b.width || a.height !== b.height) return a.width * a.height || 1;
  let count = 0;
  for (let y = 0; y < a.height; y++)
    for (let x = 0; x < a.width; x++) {
      if (skip.some((r) => x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h)) continue;
      const i = 4 * (y * a.width + x);
      if (a.rgba[i] !== b.rgba[i] || a.rgba[i + 1] !== b.rgba[i + 1] || a.rgba[i + 2] !== b.rgba[i + 2]) count++;
    }
  return count;
}

// An 8-bit PCX picture, run-length decoded.
export function decodePcx(bytes) {
  const width = bytes.readUInt16LE(66);
  const height = bytes.readUInt16LE(10) - bytes.readUInt16LE(6) + 1;
  const pixels = new Uint8Array(width * height);
  let at = 128;
  for (let row = 0; row < height; row++) {
    let count = 0;
    while (count < width) {
      const b = bytes[at++];
      const run = b >= 192 ? b - 192 : 1;
      const value = b >= 192 ? bytes[at++] : b;
      for (let k = 0; k < run && count < width; k++, count++) pixels[row * width + count] = value;
    }
  }
  return { width, height, pixels };
}

// The prepared game backdrop (the picture inverted, the gun stamped on at
// (243, 20)) in the game's colours (the palette inside face.mif).
export function gameBackdrop() {
  const backdrop = decodePcx(fs.readFileSync(path.join(dataDir, 'tausta.pcx'))).pixels.map((p) => 255 - p);
  const gun = decodePcx(fs.readFileSync(path.join(dataDir, 'gun2.pcx')));
  for (let y = 0; y < gun.height; y++)
    for (let x = 0; x < gun.width; x++) {
      const g = gun.pixels[y * gun.width + x];
      if (g !== 0) backdrop[(20 + y) * 320 + 243 + x] = g;
    }
  const face = fs.readFileSync(path.join(dataDir, 'face.mif'));
  const palette = face.subarray(64592 - 768, 64592);
  const rgba = Buffer.alloc(320 * 200 * 4);
  for (let i = 0; i < 64000; i++)
    for (let c = 0; c < 3; c++) {
      const v = palette[3 * backdrop[i] + c] >> 2;  // 8-bit file bytes to the DAC's 6 bits
      rgba[4 * i + c] = Math.round(v * 255 / 63);
    }
  return { width: 320, height: 200, rgba };
}

// ----------------------------------------------------------- the page
export function serveSite() {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
    '.wasm': 'application/wasm', '.data': 'application/octet-stream', '.webmanifest': 'application/manifest+json',
    '.png': 'image/png' };
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = path.join(siteDir, name === '/' ? 'index.html' : name);
    if (!file.startsWith(siteDir + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream',
      'Cache-Control': 'no-store' });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

export async function canvasPicture(page) {
  return (await shownPicture(page)).picture;
}

// The canvas and the emulated instant of its frame, read together (the
// page's script runs between the game's steps).
export async function shownPicture(page) {
  const { width, height, base64, shownAt } = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let text = '';
    for (let i = 0; i < data.length; i += 8192) text += String.fromCharCode.apply(null, data.subarray(i, i + 8192));
    return { width: canvas.width, height: canvas.height, base64: btoa(text),
      shownAt: window.Module ? Module.frameShownAtNs : undefined };
  });
  return { shownAt, picture: { width, height, rgba: Buffer.from(base64, 'base64') } };
}

// Where two pictures of one size differ, for a failure's message.
function differingBox(a, b) {
  if (!a || a.width !== b.width || a.height !== b.height) return a ? `, a ${a.width} x ${a.height} canvas` : '';
  let x0 = a.width, y0 = a.height, x1 = -1, y1 = -1;
  for (let y = 0; y < a.height; y++)
    for (let x = 0; x < a.width; x++) {
      const i = 4 * (y * a.width + x);
      if (a.rgba[i] === b.rgba[i] && a.rgba[i + 1] === b.rgba[i + 1] && a.rgba[i + 2] === b.rgba[i + 2]) continue;
      x0 = Math.min(x0, x); y0 = Math.min(y0, y); x1 = Math.max(x1, x); y1 = Math.max(y1, y);
    }
  return x1 < 0 ? '' : `, within x ${x0}..${x1}, y ${y0}..${y1}`;
}

// Waits until the canvas shows `expected` (outside `skip`); the last
// difference count in the error otherwise.
export async function waitForPicture(page, expected, skip, timeoutMs) {
  const end = Date.now() + timeoutMs;
  let last = -1, picture = null;
  while (Date.now() < end) {
    picture = await canvasPicture(page);
    last = differences(picture, expected, skip);
    if (last === 0) return;
    await sleep(100);
  }
  throw new Error(`the canvas never showed the expected screen (${last} pixels differ${differingBox(picture, expected)})`);
}

// Waits until the canvas shows a picture that `accept` takes and that
// stays the same for 300 ms (`still`), or just one it takes; returns it.
export async function waitForScreen(page, accept, what, { still = false, timeoutMs = 20000 } = {}) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    const picture = await canvasPicture(page);
    if (accept(picture)) {
      if (!still) return picture;
      await sleep(300);
      const again = await canvasPicture(page);
      if (again.width === picture.width && differences(again, picture) === 0) return again;
    }
    await sleep(100);
  }
  throw new Error(`${what} did not show in ${timeoutMs / 1000} s`);
}
export const aLevel = (picture) => picture.width === 320 && findCrosshair(picture) !== null;
// The table has slid in once "ESC TO DA MENU" is under it (x 212.., y 186..).
export const escToTheMenu = { x: 212, y: 186, w: 60, h: 5 };
export const tableShown = (backdrop) => (picture) => picture.width === 320 && findCrosshair(picture) === null &&
  differences(picture, backdrop) - differences(picture, backdrop, [escToTheMenu]) > 20;

export async function waitFor(page, predicate, what, timeoutMs = 10000, ...args) {
  try {
    await page.waitForFunction(predicate, { timeout: timeoutMs, polling: 50 }, ...args);
  } catch {
    throw new Error(`${what} did not happen in ${timeoutMs / 1000} s`);
  }
}

// Clicks the picture to lock the pointer and waits until the program has
// run past the lock's event: the browser tells the lock to the page before
// the program's handler runs, and a lock ended before then reaches the
// program as no lock at all (so no Esc).
export async function lockThePointer(tab, x = 800, y = 600) {
  await tab.mouse.click(x, y);
  await waitFor(tab, () => document.pointerLockElement !== null, 'the pointer lock');
  const shown = await tab.evaluate(() => Module.frameShownAtNs);
  await waitFor(tab, (since) => Module.frameShownAtNs > since + 30e6, 'frames after the pointer lock', 10000, shown);
}

// The crosshair's corner: the default shape's twelve cells in one colour
// with its clear centre cross around them; null when it is not seen.
export const kShape = ['.........', '....#....', '....#....', '...#.#...', '.##...##.', '...#.#...', '....#....',
  '....#....', '.........'];
export function findCrosshair(picture) {
  const set = [], clear = [[4, 4], [3, 4], [5, 4], [4, 3], [4, 5]];
  kShape.forEach((row, i) => [...row].forEach((c, j) => c === '#' && set.push([i, j])));
  const colour = (x, y) => picture.rgba.readUInt32BE(4 * (y * 320 + x));
  for (let y = 0; y + 9 <= 200; y++)
    for (let x = 0; x + 9 <= 320; x++) {
      const c = colour(x + set[0][1], y + set[0][0]);
      if (!set.every(([i, j]) => colour(x + j, y + i) === c)) continue;
      if (clear.some(([i, j]) => colour(x + j, y + i) === c)) continue;
      return { x, y };
    }
  return null;
}

// Whether a pixel of `picture` is unlike the backdrop's.
const differsFromBackdrop = (picture, backdrop) => (x, y) => {
  const i = 4 * (y * 320 + x);
  return picture.rgba[i] !== backdrop.rgba[i] || picture.rgba[i + 1] !== backdrop.rgba[i + 1] ||
    picture.rgba[i + 2] !== backdrop.rgba[i + 2];
};
// Whether a pixel is the crosshair's or next to it (none: never).
const nearCrosshair = (crosshair) => (x, y) =>
  crosshair && x >= crosshair.x - 1 && x <= crosshair.x + 9 && y >= crosshair.y - 1 && y <= crosshair.y + 9;

// A solid pixel of a target (3x3 unlike the backdrop) nearest `aim`.
export function findTarget(picture, backdrop, aim, crosshair) {
  const differs = differsFromBackdrop(picture, backdrop), inCrosshair = nearCrosshair(crosshair);
  // How far a pixel is inside a target: the largest square around it that
  // differs from the backdrop all through. Aimed deep inside, a shot still
  // hits a target that has moved on a little while the page was read.
  const depth = (x, y) => {
    let r = 0;
    while (r < 4) {
      const next = r + 1;
      if (x - next < 8 || x + next > 310 || y - next < 42 || y + next > 195) break;
      let solid = true;
      for (let d = -next; d <= next && solid; d++)
        solid = differs(x + d, y - next) && differs(x + d, y + next) && differs(x - next, y + d) &&
          differs(x + next, y + d) && !inCrosshair(x + d, y - next) && !inCrosshair(x + d, y + next);
      if (!solid) break;
      r = next;
    }
    return r;
  };
  let best = null;
  for (let y = 42; y < 196; y++)
    for (let x = 8; x < 311; x++) {
      if (inCrosshair(x, y) || !differs(x, y)) continue;
      const r = depth(x, y);
      if (r === 0) continue;
      const distance = Math.abs(x - aim.x) + Math.abs(y - aim.y);
      if (!best || r > best.r || (r === best.r && distance < best.distance)) best = { x, y, r, distance };
    }
  return best;
}

// Row 1 of the hiscore table, its name: the cells unlike the row's most
// common colour, whatever colour the row is drawn in.
export function firstEntryName(picture) {
  const cells = [];
  for (let y = 76; y <= 81; y++)
    for (let x = 200; x < 260; x++) cells.push(picture.rgba.readUInt32BE(4 * (y * 320 + x)));
  const counts = new Map();
  for (const c of cells) counts.set(c, (counts.get(c) || 0) + 1);
  const background = [...counts.entries()].sort((a, b) => b[1] - a[1])[0][0];
  return cells.map((c) => (c === background ? '.' : '#')).join('');
}

// The names of a hiscore file, unscrambled.
export function hiscoreNames(file) {
  const keys = file[31] + file[202];
  const names = [];
  for (let k = 1; k <= 10; k++) {
    const at = 32 + 13 * (k - 1);
    let name = '';
    for (let i = 1; i <= file[at] && i <= 12; i++) name += String.fromCharCode((file[at + i] - keys + k + i) & 255);
    names.push(name);
  }
  return names;
}

// A hiscore file of ten entries scrambled with the keys a and b, as the
// format describes it.
export function hiscoreFile(entries, a, b) {
  const file = Buffer.alloc(207);
  file.write('vuro taplimo! <crypted hiscore>', 0, 'latin1');
  file[31] = a;
  file[202] = b;
  const keys = a + b;
  entries.forEach(({ name, score }, index) => {
    const k = index + 1, at = 32 + 13 * index;
    file[at] = name.length;
    for (let i = 1; i <= 12; i++) file[at + i] = ((i <= name.length ? name.charCodeAt(i - 1) : 0) + keys - k - i) & 255;
    file.writeUInt32LE((score + keys + k + 12) >>> 0, 162 + 4 * index);
  });
  return file;
}

// The score panel's digits, to see a score change.
export const scoreArea = { x: 20, y: 7, w: 30, h: 5 };
export function scoreAt(picture) {
  const rows = [];
  for (let y = scoreArea.y; y < scoreArea.y + scoreArea.h; y++)
    rows.push(picture.rgba.subarray(4 * (y * 320 + scoreArea.x), 4 * (y * 320 + scoreArea.x + scoreArea.w)).toString('hex'));
  return rows.join('');
}

// The differing pixels joined to `from` (a target, or a few that touch),
// outside the crosshair: their middle, and the solid pixel nearest it.
function targetAround(picture, backdrop, from, crosshair) {
  const differs = differsFromBackdrop(picture, backdrop), inCrosshair = nearCrosshair(crosshair);
  const field = (x, y) => x >= 8 && x <= 310 && y >= 42 && y <= 195;
  const seen = new Set(), todo = [[from.x, from.y]];
  let n = 0, sx = 0, sy = 0;
  while (todo.length && n < 4000) {
    const [x, y] = todo.pop();
    const key = y * 320 + x;
    if (seen.has(key) || !field(x, y) || inCrosshair(x, y) || !differs(x, y)) continue;
    seen.add(key);
    n++; sx += x; sy += y;
    todo.push([x + 1, y], [x - 1, y], [x, y + 1], [x, y - 1]);
  }
  if (n === 0) return null;
  const middle = { x: sx / n, y: sy / n };
  const solid = findTarget(picture, backdrop, { x: Math.round(middle.x), y: Math.round(middle.y) }, crosshair);
  return { middle, solid };
}

// Aims at the target nearest the crosshair and fires until the score
// changes; the mouse is locked, `mouse` is where the page's pointer is and
// moves with it. False when no shot hit.
export function shootUntilAHit(page, backdrop, mouse) {
  return aimAndFire(page, backdrop, {
    press: 'mousedown',
    crosshairGoes: true,
    // The crosshair onto the goal, if the page's pointer reaches it.
    async place(goal, aim) {
      const next = { x: mouse.x + 8 * (goal.x - aim.x), y: mouse.y + 8 * (goal.y - aim.y) };
      if (next.x < 1 || next.x > 1599 || next.y < 1 || next.y > 1199) {
        Object.assign(mouse, { x: 800, y: 600 });
        await page.mouse.move(mouse.x, mouse.y, { steps: 4 });
        return false;
      }
      Object.assign(mouse, next);
      await page.mouse.move(mouse.x, mouse.y);
      return true;
    },
    async fire() {
      await page.mouse.down();
      await sleep(60);
      await page.mouse.up();
    },
  });
}

// The same with taps: a tap moves the crosshair and fires at once, so the
// page watches the goal itself and the tap lands there. `pointOf` gives the
// page's point of a screen pixel.
export function tapUntilAHit(page, backdrop, pointOf) {
  return aimAndFire(page, backdrop, {
    press: 'touchstart',
    crosshairGoes: false,
    async place() { return true; },
    async fire(goal) {
      const at = await pointOf(goal.x, goal.y);
      await page.touchscreen.tap(at.x, at.y);
    },
  });
}

// Targets move, and on a busy machine a picture read by the test is old by
// the time a shot it aimed reaches the game. So the shot goes ahead of a
// target, onto where its motion (seen in two pictures) takes it, and the
// page itself watches that point for the target coming over it: the shot
// then leaves at once. The game takes a hit where the aiming point is on
// something drawn over the backdrop and the crosshair's corner (4 up and
// left of it) is inside the target's box, so the points 5 left of and 5
// above the aiming point must be the target's too.
async function aimAndFire(page, backdrop, hand) {
  await page.bringToFront();  // a tab behind others gets no animation frames
  const noScore = scoreAt(await canvasPicture(page));
  const seen = { noCrosshair: 0, noTarget: 0, outOfReach: 0, notCovered: 0, shots: 0 };
  const leadNs = 500e6;
  // The pistol reloads for 19 ticks (1.04 s of the emulated clock, the one
  // that counts on a machine too busy to keep up with real time) from the
  // last press; until a press is seen here, from now.
  const reloadNs = 1.1e9;
  await page.evaluate((press) => {
    if (window.vuroLastPress !== undefined) return;
    window.vuroLastPress = Module.frameShownAtNs;
    document.addEventListener(press, () => { window.vuroLastPress = Module.frameShownAtNs; }, true);
  }, hand.press);
  const set = [], open = [[4, 4], [3, 4], [5, 4], [4, 3], [4, 5], [4, -1], [-1, 4]];
  kShape.forEach((row, i) => [...row].forEach((c, j) => c === '#' && set.push([i, j])));
  for (let attempt = 0; attempt < 40; attempt++) {
    const first = await shownPicture(page);
    if (scoreAt(first.picture) !== noScore) return true;
    const crosshair = findCrosshair(first.picture);
    if (!crosshair) { seen.noCrosshair++; await sleep(200); continue; }
    const aim = { x: crosshair.x + 4, y: crosshair.y + 4 };
    const found = findTarget(first.picture, backdrop, aim, crosshair);
    if (!found) { seen.noTarget++; await sleep(200); continue; }
    const before = targetAround(first.picture, backdrop, found, crosshair);
    await sleep(120);
    const second = await shownPicture(page);
    const after = before && targetAround(second.picture, backdrop,
      findTarget(second.picture, backdrop, { x: Math.round(before.middle.x), y: Math.round(before.middle.y) }, crosshair) ||
        found, crosshair);
    if (!after || !after.solid || second.shownAt <= first.shownAt) { seen.noTarget++; continue; }
    const lead = leadNs / (second.shownAt - first.shownAt);
    const goal = {
      x: Math.round(after.solid.x + (after.middle.x - before.middle.x) * lead),
      y: Math.round(after.solid.y + (after.middle.y - before.middle.y) * lead),
    };
    const corner = { x: goal.x - 4, y: goal.y - 4 };
    // A crosshair left where it is must not be taken for the target.
    const onTheCrosshair = !hand.crosshairGoes && open.some(([i, j]) =>
      corner.x + j >= crosshair.x && corner.x + j < crosshair.x + 9 && corner.y + i >= crosshair.y && corner.y + i < crosshair.y + 9);
    if (goal.x < 9 || goal.x > 309 || goal.y < 43 || goal.y > 194 || onTheCrosshair || !await hand.place(goal, aim)) {
      seen.outOfReach++;
      continue;
    }
    const under = open.map(([i, j]) => backdrop.rgba.readUInt32BE(4 * ((corner.y + i) * 320 + corner.x + j)) >>> 8);
    try {
      await page.waitForFunction((at, cells, clear, backdropColours, reloaded, crosshairThere) => {
        const canvas = document.getElementById('screen');
        if (canvas.width !== 320 || Module.frameShownAtNs - window.vuroLastPress < reloaded) return false;
        const d = canvas.getContext('2d').getImageData(at.x - 1, at.y - 1, 10, 10).data;
        const colour = ([i, j]) => {
          const k = 4 * ((i + 1) * 10 + j + 1);
          return (d[k] << 16) | (d[k + 1] << 8) | d[k + 2];
        };
        const c = colour(cells[0]);
        if (crosshairThere && !cells.every((cell) => colour(cell) === c)) return false;
        return clear.every((cell, k) => (!crosshairThere || colour(cell) !== c) && colour(cell) !== backdropColours[k]);
      }, { polling: 'raf', timeout: 3000 }, corner, set, open, under, reloadNs, hand.crosshairGoes);
    } catch {
      seen.notCovered++;
      continue;
    }
    seen.shots++;
    await hand.fire(goal);
    for (const end = Date.now() + 800; Date.now() < end; await sleep(50))
      if (scoreAt(await canvasPicture(page)) !== noScore) return true;
  }
  // A hit seen late still counts.
  if (scoreAt(await canvasPicture(page)) !== noScore) return true;
  console.log(`        no hit: ${JSON.stringify(seen)}`);
  return false;
}

// From the menu: a game (a hit in it unless `shoot` is false), Esc, the
// signature (typed at once: the keys wait in the BIOS buffer for the
// prompt), until the table has slid in.
export async function playAndSignFromTheMenu(tab, backdrop, name, { shoot = true } = {}) {
  await tab.keyboard.press('Enter');
  await waitForScreen(tab, aLevel, 'the level');
  if (shoot) {
    const mouse = { x: 800, y: 600 };
    await lockThePointer(tab, mouse.x, mouse.y);
    check(await shootUntilAHit(tab, backdrop, mouse), 'no shot hit a target');
  }
  await tab.keyboard.press('Escape');
  await tab.keyboard.type(name);
  await tab.keyboard.press('Enter');
  await waitForScreen(tab, tableShown(backdrop), 'the hiscore table', { still: true });
}

// A browser context closed once its tests are done. Chromium now and then
// answers the disposal with an error about one of the context's sessions
// (a tab ended by the program racing the close): that says nothing about
// the page, so it is told and not failed.
export async function closeContext(context) {
  for (const tab of await context.pages().catch(() => [])) await tab.close().catch(() => {});
  try {
    await context.close();
  } catch (error) {
    console.log(`        (closing a browser context: ${error.message})`);
  }
}

// Chromium as every suite starts it: headless, software rendering, quiet.
export function launchBrowser(profile) {
  const args = ['--disable-background-networking', '--disable-component-update', '--disable-default-apps',
    '--disable-sync', '--no-first-run', '--no-default-browser-check', '--metrics-recording-only',
    '--disable-features=Translate,MediaRouter,OptimizationHints', '--mute-audio', '--use-gl=swiftshader'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return puppeteer.launch({
    executablePath: process.env.VURO_CHROMIUM || '/usr/bin/chromium',
    headless: true, args, userDataDir: profile, protocolTimeout: 60000,
  });
}
