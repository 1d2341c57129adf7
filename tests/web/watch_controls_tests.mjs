// Watching a replay in the page with t= and the controls: every frame shown
// after a start at a moment, a step, a seek forward or back (in place, or
// from a checkpoint) is the native program's screen at that emulated
// moment, and a run with seeks ends with the native run's files; a bad t=
// is refused by name.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

import {
  check,
  dataDir,
  differences,
  gameFolder,
  here,
  launchBrowser,
  readPng,
  runNative,
  scratch,
  serveSite,
  shownPicture,
  test,
  waitFor,
} from './page_driver.mjs';
import { withShots } from './board_page_tests.mjs';

const kFrameMs = 14.27;

// The emulated instant of each of the replay's lines, in ms.
function instantsOf(replay) {
  let at = 0;
  const lines = [];
  for (const line of replay.split('\n')) {
    const wait = /^wait (\d+)$/.exec(line);
    if (wait) at += Number(wait[1]);
    else if (line && !line.startsWith('#')) lines.push({ line, at });
  }
  return { lines, length: at };
}

// Where two text screens differ, when that fits in one character cell (the
// cursor's): to be skipped; else nothing is.
function cursorCell(a, b) {
  let x0 = Infinity, y0 = Infinity, x1 = -1, y1 = -1;
  for (let y = 0; y < a.height; y++)
    for (let x = 0; x < a.width; x++) {
      const i = 4 * (y * a.width + x);
      if (a.rgba[i] === b.rgba[i] && a.rgba[i + 1] === b.rgba[i + 1] && a.rgba[i + 2] === b.rgba[i + 2]) continue;
      x0 = Math.min(x0, x); y0 = Math.min(y0, y); x1 = Math.max(x1, x); y1 = Math.max(y1, y);
    }
  return x1 >= 0 && x1 - x0 < 18 && y1 - y0 < 16 ? [{ x: x0, y: y0, w: x1 - x0 + 1, h: y1 - y0 + 1 }] : [];
}

// The watcher's state, once no seek runs and a frame is shown.
const settled = (tab) => waitFor(tab, () => window.Module && Module._vuro_watch_seeking &&
  Module._vuro_watch_seeking() === 0 && Module.frameShownAtNs !== undefined, 'the seek to end', 60000);
const momentOf = (tab) => tab.evaluate(() => Module._vuro_watch_moment_ms());
const pausedIn = (tab) => tab.evaluate(() => Module._vuro_watch_paused() === 1);

export async function watchControlsTests() {
  // A scoring game with its signature, recorded natively.
  const recordDir = gameFolder('watch-recorded');
  const served = path.join(scratch, 'watch-served');
  fs.mkdirSync(served, { recursive: true });
  const replayFile = path.join(served, 'signed.replay');
  const recorded = await runNative(recordDir, path.join(here, 'scripts', 'signature.txt'), ['-c64', '-l'], undefined,
    { VURO_RECORD: replayFile });
  check(recorded.code === 0, `native recording: exit ${recorded.code} ${recorded.err}`);
  const replay = fs.readFileSync(replayFile, 'latin1');
  const { lines, length } = instantsOf(replay);
  const down = lines.find((l) => l.line === 'button left down').at, up = lines.find((l) => l.line === 'button left up').at;
  // The level's first screen, by the native program's shots every 100 ms.
  const scanDir = gameFolder('watch-scan');
  const scan = Array.from({ length: Math.floor(up / 100) }, (_, i) => (i + 1) * 100);
  fs.writeFileSync(path.join(scanDir, 'scan.txt'), withShots(replay, scan));
  const scanned = await runNative(scanDir, path.join(scanDir, 'scan.txt'), []);
  check(scanned.code === 0, `native scan: exit ${scanned.code} ${scanned.err}`);
  const first = scan.findIndex((ms, i) => readPng(path.join(scanDir, `frame${i}.png`)).width === 320);
  check(first >= 0, 'the replay shows no level');
  const levelStart = scan[first] + 50;
  const signed = lines.find((l) => l.line.startsWith('press r ')).at + 60;
  // Mid-shot: the brightest of the level's first 3 s of frames (the flash of
  // a shot), by native shots every 10 ms.
  const flashDir = gameFolder('watch-flash');
  const flashScan = Array.from({ length: 300 }, (_, i) => levelStart + 10 * i);
  fs.writeFileSync(path.join(flashDir, 'scan.txt'), withShots(replay, flashScan));
  const flashed = await runNative(flashDir, path.join(flashDir, 'scan.txt'), []);
  check(flashed.code === 0, `native scan: exit ${flashed.code} ${flashed.err}`);
  const brightness = flashScan.map((ms, i) => {
    const { rgba } = readPng(path.join(flashDir, `frame${i}.png`));
    let sum = 0;
    for (let j = 0; j < rgba.length; j += 4) sum += rgba[j] + rgba[j + 1] + rgba[j + 2];
    return sum;
  });
  const midShot = flashScan[brightness.indexOf(Math.max(...brightness))];
  check(midShot > levelStart, 'no shot in the level\'s first seconds');
  // The menu with Quit chosen, before the last line (Enter) ends the program.
  const lastFrame = length - 25;

  const files = http.createServer((request, response) => {
    const file = path.join(served, path.basename(new URL(request.url, 'http://x').pathname));
    if (!fs.existsSync(file)) return response.writeHead(404).end();
    response.writeHead(200, { 'Content-Type': 'text/plain', 'Access-Control-Allow-Origin': '*' });
    fs.createReadStream(file).pipe(response);
  });
  await new Promise((resolve) => files.listen(0, '127.0.0.1', resolve));
  const site = await serveSite();
  const origin = `http://127.0.0.1:${site.address().port}/`;
  const watchQuery = `replay=${encodeURIComponent(`http://127.0.0.1:${files.address().port}/signed.replay`)}`;
  const browser = await launchBrowser(path.join(scratch, 'watch-profile'));
  const lines_ = [];
  let shots = 0;

  // The canvas against the native program's screens at the frame's own
  // instant and at `atMs` (straight play shows the frame until its wait ends).
  const matchesNative = async (tab, atMs, what) => {
    const { shownAt, picture } = await shownPicture(tab);
    const frameMs = Math.floor(shownAt / 1e6) + 1;
    check(shownAt <= atMs * 1e6 + 1e4 && atMs * 1e6 - shownAt < 250e6,
      `${what}: the frame shown is of ${shownAt / 1e6} ms, not of the moment ${atMs} ms`);
    const dir = gameFolder(`watch-shots-${++shots}`);
    // Shots are of whole milliseconds: those from the frame's instant on.
    const instants = [...new Set([frameMs, Math.floor(atMs)].filter((ms) => ms <= length && ms * 1e6 >= shownAt))]
      .sort((a, b) => a - b);
    fs.writeFileSync(path.join(dir, 'shots.txt'), withShots(replay, instants));
    const native = await runNative(dir, path.join(dir, 'shots.txt'), []);
    check(native.code === 0, `native replay: exit ${native.code} ${native.err}`);
    instants.forEach((ms, i) => {
      const native = readPng(path.join(dir, `frame${i}.png`));
      // A text screen: the cursor the page draws is no shot's, and may
      // differ within its one character cell (9 x 16, 18 wide at 40 columns).
      const count = differences(picture, native, picture.width === 720 ? cursorCell(picture, native) : []);
      check(count === 0, `${what}: the frame of ${shownAt / 1e6} ms differs from the native one at ${ms} ms in ${count} pixels`);
    });
  };
  // A seek from the page's script (as the controls make them), to its end.
  const seekIn = async (tab, ms) => {
    check(await tab.evaluate((to) => Module._vuro_watch_seek(to), ms) === 1, `the seek to ${ms} ms was refused`);
    await settled(tab);
    check(await tab.evaluate(() => window.sameLoad === true), `the seek to ${ms} ms loaded the page again`);
    const at = await momentOf(tab);
    check(Math.abs(at - Math.min(ms, length)) < 0.01, `the seek to ${ms} ms went to ${at} ms`);
  };

  try {
    const tab = await browser.newPage();
    await tab.setViewport({ width: 1600, height: 1200 });
    const session = await tab.createCDPSession();
    await session.send('Emulation.setFocusEmulationEnabled', { enabled: true });
    tab.on('console', (message) => lines_.push(message.text()));
    tab.on('pageerror', (error) => lines_.push(`page error: ${error}`));
    // Paused as it arrives (the state a seek back keeps), so that the frame
    // at the moment stays for the test to read.
    const openPaused = async (query) => {
      await tab.goto(new URL('page.css', origin).href);
      await tab.evaluate(() => sessionStorage.setItem('vuro-watch-controls', JSON.stringify({ speed: 1, paused: true })));
      await tab.goto(`${origin}?${query}`, { waitUntil: 'load' });
      await settled(tab);
      // Gone with a load of the page: a seek that reloads shows.
      await tab.evaluate(() => { window.sameLoad = true; });
    };

    for (const at of [
      { what: 'the first frame', ms: 0 },
      { what: 'a level start', ms: levelStart },
      { what: 'mid-shot', ms: midShot },
      { what: 'mid-level', ms: Math.floor((levelStart + up) / 2) + 0.5 },
      { what: 'the signature', ms: signed },
      { what: 'the last frame', ms: lastFrame },
    ]) {
      await test(`at ${at.what}: the native program's screen of that moment by ?t=, a seek back and a seek forward`, 120000, async () => {
        await openPaused(`${watchQuery}&t=${at.ms / 1000}`);
        check(await pausedIn(tab), 'not paused as kept');
        const expected = Math.min(at.ms, length);
        await matchesNative(tab, expected, `t=${at.ms / 1000}`);
        // Later on (but for the last frame), then back to the moment: from
        // a checkpoint before it.
        const later = Math.min(lastFrame, at.ms + 30000);
        await seekIn(tab, later);
        const restored = await tab.evaluate(() => Module.vuroCheckpoints.restored);
        await seekIn(tab, at.ms);
        check(later === at.ms || await tab.evaluate(() => Module.vuroCheckpoints.restored) === restored + 1,
          'the seek back used no checkpoint');
        await matchesNative(tab, expected, `back to ${at.ms} ms`);
        // From the start, forward to it.
        await seekIn(tab, 0);
        await seekIn(tab, at.ms);
        await matchesNative(tab, expected, `forward to ${at.ms} ms`);
        const { value, max, text } = await tab.$eval('#watch-seek', (bar) =>
          ({ value: Number(bar.value), max: Number(bar.max), text: bar.getAttribute('aria-valuetext') }));
        const clock = (ms) => `${Math.floor(ms / 60000)}:${String(Math.floor(ms / 1000) % 60).padStart(2, '0')}`;
        check(max === length, `the seek bar's max is ${max}, the replay's length ${length}`);
        check(Math.abs(value - expected) <= 1, `the seek bar stands at ${value}, not ${expected}`);
        check(text === `${clock(value)} of ${clock(length)}`, `the seek bar reads "${text}"`);
      });
    }

    await test('?t= past the end: the replay played to its end (its Quit), the bar at the length', 120000, async () => {
      await openPaused(`${watchQuery}&t=${(length + 60000) / 1000}`);
      await waitFor(tab, () => !document.getElementById('again').hidden, 'the end of the program', 60000);
      check(Math.abs(await tab.$eval('#watch-seek', (bar) => Number(bar.value)) - length) <= 1, 'the bar is not at the end');
      check(Math.abs(await momentOf(tab) - length) <= 1, 'the moment is not the end');
    });

    await test('the controls by keyboard, mouse and touch: steps, seeks forward and back, pause, speed, the link', 240000, async () => {
      await openPaused(`${watchQuery}&t=${(levelStart + 6000) / 1000}`);
      await tab.focus('#watch-play');
      // One frame on, paused.
      let before = await momentOf(tab);
      await tab.keyboard.press('Period');
      await settled(tab);
      check(Math.abs(await momentOf(tab) - (before + kFrameMs)) < 0.01, 'the step forward went elsewhere');
      await matchesNative(tab, before + kFrameMs, 'a frame forward');
      // Five seconds on, then back: the page again from the start.
      before = await momentOf(tab);
      await tab.keyboard.press('ArrowRight');
      await settled(tab);
      check(Math.abs(await momentOf(tab) - (before + 5000)) < 0.01, 'the seek forward went elsewhere');
      await matchesNative(tab, before + 5000, 'five seconds forward');
      before = await momentOf(tab);
      await tab.keyboard.press('ArrowLeft');
      await settled(tab);
      check(await tab.evaluate(() => window.sameLoad === true), 'a seek back loaded the page again');
      check(Math.abs(await momentOf(tab) - (before - 5000)) < 0.01, 'the seek back went elsewhere');
      check(await pausedIn(tab), 'a seek back lost the pause');
      await matchesNative(tab, before - 5000, 'five seconds back');
      // The button, by the mouse: on, then paused again.
      before = await momentOf(tab);
      await tab.click('#watch-play');
      await waitFor(tab, (from) => Module._vuro_watch_moment_ms() > from + 300, 'the replay going on', 20000, before);
      await tab.click('#watch-play');
      await settled(tab);  // a page behind the watcher's clock runs there first
      check(await pausedIn(tab), 'the button did not pause');
      check(await tab.$eval('#watch-play', (b) => b.textContent) === 'play', 'the paused button does not say play');
      await matchesNative(tab, await momentOf(tab), 'paused by the button');
      // A click on the seek bar at three quarters: there.
      const box = await (await tab.$('#watch-seek')).boundingBox();
      check(box.height >= 44 && (await (await tab.$('#watch-play')).boundingBox()).height >= 44, 'a control under 44 px');
      await tab.mouse.click(box.x + box.width * 0.75, box.y + box.height / 2);
      await settled(tab);
      const value = await tab.$eval('#watch-seek', (bar) => Number(bar.value));
      check(Math.abs(value - length * 0.75) < length * 0.05, `a click at 3/4 of the bar went to ${value} of ${length}`);
      check(Math.abs(await momentOf(tab) - value) <= 1, 'the bar and the moment differ after a click');
      await matchesNative(tab, await momentOf(tab), 'a click on the bar');
      // One frame back: the page again, a frame earlier, paused.
      before = await momentOf(tab);
      await tab.keyboard.press('Comma');
      await settled(tab);
      check(await pausedIn(tab), 'a step back is not paused');
      const stepped = before - kFrameMs;
      check(Math.abs(await momentOf(tab) - stepped) < 0.01, `the step back went to ${await momentOf(tab)}, not ${stepped}`);
      await matchesNative(tab, stepped, 'a frame back');
      // The marks passed so far (kept across loads): the level's start and,
      // from the runs to the end before, the signature; Page Up goes to the
      // start of this level.
      const marks = await tab.evaluate(() => Array.from(document.querySelectorAll('#watch-marks option'),
        (option) => ({ kind: option.label, ms: Number(option.value) })));
      const levels = marks.filter((m) => m.kind === 'level'), signatures = marks.filter((m) => m.kind === 'signature');
      check(levels.length === 1 && Math.abs(levels[0].ms - levelStart) < 500, `level marks ${JSON.stringify(levels)}`);
      check(signatures.length === 1 && Math.abs(signatures[0].ms - signed) < 2000, `signature marks ${JSON.stringify(signatures)}`);
      await tab.keyboard.press('PageUp');
      await settled(tab);
      // A level starts amid the game's drawing: the seek stops there all
      // the same, with the screen of that moment.
      const upTo = await momentOf(tab);
      // (The mark's option holds the moment to the millisecond.)
      check(Math.abs(upTo - levels[0].ms) <= 0.5, `Page Up went to ${upTo}, not ${levels[0].ms}`);
      // Amid the drawing the screen changes within a millisecond, finer
      // than the native shots: held to straight play in the page, a load
      // at t= of the same moment.
      const byPageUp = (await shownPicture(tab)).picture;
      await openPaused(`${watchQuery}&t=${upTo / 1000}`);
      check(Math.abs(await momentOf(tab) - upTo) < 0.01, `t=${upTo / 1000} went to ${await momentOf(tab)}`);
      const count = differences(byPageUp, (await shownPicture(tab)).picture);
      check(count === 0, `the level's start by Page Up differs from t= of its moment in ${count} pixels`);
      // 2x: the emulated clock goes twice as fast as the page's.
      await tab.select('#watch-speed', '2');
      await tab.keyboard.press('Home');
      await settled(tab);
      check(await tab.evaluate(() => window.sameLoad === true), 'Home loaded the page again');
      check(await tab.$eval('#watch-speed', (s) => s.value) === '2', 'the speed was lost by the seek back');
      const rate = await tab.evaluate(() => new Promise((resolve) => {
        const from = Module._vuro_watch_moment_ms(), start = performance.now();
        Module._vuro_watch_pause(0);
        const look = () => {
          const gone = Module._vuro_watch_moment_ms() - from;
          if (gone >= 1000) return resolve(gone / (performance.now() - start));
          requestAnimationFrame(look);
        };
        look();
      }));
      check(rate > 1.5 && rate < 2.5, `at 2x the emulated clock ran ${rate.toFixed(2)}x real time`);
      // The link: this page at this moment.
      await tab.keyboard.press('KeyK');
      const at = await momentOf(tab);
      await tab.click('#watch-link');
      const link = new URL(await tab.$eval('#watch-link', (b) => b.dataset.link));
      check(link.searchParams.get('replay') === new URLSearchParams(watchQuery).get('replay'), `the link ${link} lost replay=`);
      check(Math.abs(Number(link.searchParams.get('t')) * 1000 - at) < 1, `the link ${link} is not at ${at} ms`);
      // A finger on the button: on again. The first touch brings the page's
      // touch layout (touch.js), the controls where the game's keys were.
      const label = await (await tab.$('#watch-time')).boundingBox();
      await tab.touchscreen.tap(label.x + 2, label.y + 2);
      await waitFor(tab, () => document.body.classList.contains('touch'), 'the touch layout');
      check(await tab.$eval('#keys', (keys) => getComputedStyle(keys).display === 'none'), 'the game\'s keys shown while watching');
      const play = await (await tab.$('#watch-play')).boundingBox();
      check(play.height >= 44 && play.width >= 44, `the button is ${play.width} x ${play.height} px to a finger`);
      await tab.touchscreen.tap(play.x + play.width / 2, play.y + play.height / 2);
      await waitFor(tab, () => Module._vuro_watch_paused() === 0, 'a tap on the button to go on', 5000);
    });

    await test('hovering the bar shows the frame of the moment under the pointer and leaves the game be; a drag shows frames as it goes', 180000, async () => {
      await openPaused(`${watchQuery}&t=${signed / 1000}`);
      const before = { at: await momentOf(tab), shown: await tab.evaluate(() => Module.frameShownAtNs) };
      const box = await (await tab.$('#watch-seek')).boundingBox();
      const y = box.y + box.height / 2, pointedMs = (length - 1) * 0.3, msPerPixel = length / box.width;
      const previewShown = () => tab.evaluate(() => {
        const preview = document.getElementById('watch-preview'), canvas = preview.querySelector('canvas');
        return { ms: Number(preview.dataset.ms), text: preview.querySelector('span').textContent,
          rgba: Array.from(canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data),
          width: canvas.width, height: canvas.height };
      });
      const says = (ms) => `${Math.floor(ms / 60000)}:${String(Math.floor(ms / 1000) % 60).padStart(2, '0')}.${Math.floor(ms % 1000 / 100)}`;
      await tab.mouse.move(box.x + box.width * 0.3, y);
      // The frame of that very moment, from the preview's own instance.
      await waitFor(tab, () => document.getElementById('watch-preview').dataset.exact === '1', 'the exact preview', 30000);
      const shown = await previewShown();
      check(Math.abs(shown.ms - pointedMs) <= 2 * msPerPixel, `the preview is of ${shown.ms} ms for the pointer at ${pointedMs} ms`);
      check(shown.text === says(shown.ms), `the preview says ${shown.text} for ${shown.ms} ms`);
      check(await momentOf(tab) === before.at && await tab.evaluate(() => Module.frameShownAtNs) === before.shown,
        'hovering moved the watched game');
      // Until it is ready: the last checkpoint's picture before the moment,
      // under that checkpoint's moment (every second pixel of its screen).
      const thumb = await tab.evaluate((ms) => {
        const found = Module.vuroCheckpoints.previewAt(ms);
        return { ms: found.ms, width: found.thumb.width, height: found.thumb.height, rgba: Array.from(found.thumb.rgba) };
      }, pointedMs);
      check(thumb.ms <= pointedMs && pointedMs - thumb.ms < 5000 + 100, `the checkpoint's picture is of ${thumb.ms} ms`);
      await tab.mouse.move(box.x + box.width / 2, box.y - 200);
      await waitFor(tab, () => document.getElementById('watch-preview').hidden, 'the preview gone with the pointer');
      await seekIn(tab, shown.ms);
      const exact = (await shownPicture(tab)).picture;
      const differ = differences(exact, { width: shown.width, height: shown.height, rgba: Buffer.from(shown.rgba) });
      check(differ === 0, `the preview differs from the screen at ${shown.ms} ms in ${differ} pixels`);
      await seekIn(tab, thumb.ms);
      const { picture } = await shownPicture(tab);
      check(picture.width === 320 && thumb.width === 160 && thumb.height === 100,
        `a ${picture.width} wide screen, a ${thumb.width} wide picture`);
      let differing = 0;
      for (let py = 0; py < 100; py++)
        for (let px = 0; px < 160; px++) {
          const i = 4 * (py * 160 + px), j = 4 * ((2 * py + 1) * 320 + 2 * px + 1);
          if ([0, 1, 2].some((c) => thumb.rgba[i + c] !== picture.rgba[j + c])) differing++;
        }
      check(differing === 0, `the checkpoint's picture differs from the screen at ${thumb.ms} ms in ${differing} pixels`);
      // A drag from a fifth to seven tenths: frames on the way, the moment where it is let go.
      await tab.evaluate(() => {
        window.framesSeen = new Set();
        (function look() {
          window.framesSeen.add(Module.frameShownAtNs);
          requestAnimationFrame(look);
        })();
      });
      await tab.mouse.move(box.x + box.width * 0.2, y);
      await tab.mouse.down();
      for (let step = 1; step <= 30; step++) {
        await tab.mouse.move(box.x + box.width * (0.2 + 0.5 * step / 30), y);
        await new Promise((resolve) => setTimeout(resolve, 30));
      }
      await tab.mouse.up();
      await settled(tab);
      const seen = await tab.evaluate(() => window.framesSeen.size);
      check(seen >= 5, `only ${seen} frames shown while dragging`);
      const at = await momentOf(tab);
      check(Math.abs(at - length * 0.7) < length * 0.05, `the drag let go at 7/10 went to ${at} of ${length}`);
      check(await tab.evaluate(() => window.sameLoad === true), 'the drag loaded the page again');
      await matchesNative(tab, at, 'the end of a drag');
    });

    await test('past the checkpoints\' cap every other one goes, seeks stay exact; at the program\'s end all go', 180000, async () => {
      await openPaused(`${watchQuery}&t=${signed / 1000}`);
      const held = () => tab.evaluate(() => {
        const kept = Module.vuroCheckpoints;
        return { slots: kept.list.map((copy) => copy.slot), stride: kept.stride, bytes: kept.bytes };
      });
      const all = await held();
      check(all.slots.length >= 6 && all.slots.every((slot, i) => slot === i), `checkpoints at ${all.slots}`);
      await tab.evaluate(() => {
        Module.vuroCheckpoints.maxCount = 3;
        Module.vuroCheckpoints.thin();
      });
      const thinned = await held();
      check(thinned.slots.length <= 3 && thinned.slots[0] === 0 && thinned.slots.every((slot) => slot % thinned.stride === 0),
        `after thinning: ${JSON.stringify(thinned)}`);
      check(thinned.bytes < all.bytes, `thinning kept ${thinned.bytes} of ${all.bytes} bytes`);
      await seekIn(tab, midShot);
      await matchesNative(tab, midShot, 'mid-shot from a thinned checkpoint');
      await tab.evaluate((to) => Module._vuro_watch_seek(to), length + 1000);
      await waitFor(tab, () => !document.getElementById('again').hidden, 'the end of the program', 60000);
      const gone = await held();
      check(gone.slots.length === 0 && gone.bytes === 0, `after the end: ${JSON.stringify(gone)}`);
    });

    await test('seeks back and forth, steps and speeds, then on to the end: the files of straight play', 180000, async () => {
      await openPaused(`${watchQuery}&t=${(levelStart + 3000) / 1000}`);
      await seekIn(tab, signed + 500);
      await seekIn(tab, levelStart + 1000);
      await tab.keyboard.press('Period');
      await settled(tab);
      await tab.keyboard.press('Comma');
      await settled(tab);
      await seekIn(tab, midShot);
      await tab.select('#watch-speed', '16');
      await tab.evaluate(() => Module._vuro_watch_pause(0));
      await waitFor(tab, (from) => Module._vuro_watch_moment_ms() > from + 3000, 'the replay going on at 16x', 20000, midShot);
      await tab.evaluate(() => Module._vuro_watch_pause(1));
      await seekIn(tab, signed - 2000);
      // The folder's files as the program leaves them, before its scratch
      // folder goes.
      await tab.evaluate(() => {
        window.leftFiles = {};
        const folder = FS.cwd(), unlink = FS.unlink;
        FS.unlink = (name) => {
          const full = name.startsWith('/') ? name : `${FS.cwd()}/${name}`;
          if (full.startsWith(`${folder}/`)) window.leftFiles[full.slice(folder.length + 1)] = Array.from(FS.readFile(full));
          return unlink(name);
        };
      });
      await tab.evaluate((to) => Module._vuro_watch_seek(to), length + 1000);
      await waitFor(tab, () => !document.getElementById('again').hidden, 'the end of the program', 60000);
      const left = await tab.evaluate(() => window.leftFiles);
      const data = new Set(fs.readdirSync(dataDir));
      // (The script's own shot is no file of the game's.)
      const straight = fs.readdirSync(recordDir).filter((name) => !data.has(name) && !/\.(dump|png)$/.test(name)).sort();
      const watched = Object.keys(left).filter((name) => !data.has(name)).sort();
      check(JSON.stringify(watched) === JSON.stringify(straight), `the watched run left ${watched}, straight play ${straight}`);
      for (const name of straight)
        check(Buffer.from(left[name]).equals(fs.readFileSync(path.join(recordDir, name))), `${name} differs from straight play's`);
      check(straight.includes('vuro.his') && straight.includes('vuro.log'), `straight play left ${straight}`);
    });

    for (const bad of [
      { t: 'abc', says: "vuro: t= in the page's address: 'abc' is not a number of seconds from the start (42 or 42.5)" },
      { t: '-1', says: "vuro: t= in the page's address: '-1' is not a number of seconds from the start (42 or 42.5)" },
      { t: '1e3', says: "vuro: t= in the page's address: '1e3' is not a number of seconds from the start (42 or 42.5)" },
    ]) {
      await test(`a bad t=${bad.t}: the reason on the console under t=, nothing runs`, 60000, async () => {
        lines_.length = 0;
        await tab.goto(`${origin}?${watchQuery}&t=${bad.t}`, { waitUntil: 'load' });
        await waitFor(tab, () => !document.getElementById('again').hidden, 'the end of the program', 40000);
        const said = lines_.filter((line) => line !== '');
        check(said.join(' ').includes(bad.says), `not on the console: ${said.join(' | ')}`);
        check(!said.some((line) => line.startsWith('vuro taplimo!')), 'the program ran');
        const again = await tab.evaluate(() => Module.againAddress);
        check(!/[?&]t=/.test(again) && /[?&]replay=/.test(again), `"play again" goes to ${again}`);
      });
    }
  } finally {
    await browser.close();
    site.close();
    files.close();
  }
}
