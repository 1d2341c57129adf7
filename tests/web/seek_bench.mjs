// Seeks in a replay watched in the page, in headless Chromium: each seek
// runs on in place or from the last checkpoint before its moment
// (replay_checkpoints.js). A replay of seven games (as tests/benchmarks/
// seek), recorded natively; medians over random moments, backward and
// forward, then a drag across the seek bar (distinct frames a second) and
// hovers over it (the time to the exact preview).
//
//   node seek_bench.mjs NATIVE_BUILD WEB_BUILD [MOMENTS]
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

import { gameFolder, launchBrowser, runNative, scratch, serveSite, sleep, waitFor } from './page_driver.mjs';

const moments = Number(process.argv[4] || 20);

// Seven games of about 97 s: START, aiming and a shot a second until the
// level's time is out, a signature, the table, back to the menu.
function tenMinutes() {
  let script = 'key enter\nwait 2000\n';
  for (let game = 0; game < 7; ++game) {
    script += 'key enter\n';
    for (let i = 0; i < 90 * 20; ++i) {
      script += `wait 50\nmove 3 ${i % 40 < 20 ? 1 : -1}\n`;
      if (i % 20 === 0) script += 'click\n';
    }
    script += `type B${game}\nkey enter\nwait 4000\nkey esc\nwait 2000\n`;
  }
  return script;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

try {
  const dir = gameFolder('seek-bench');
  const script = path.join(dir, 'ten-minutes.txt'), replay = path.join(dir, 'ten-minutes.replay');
  fs.writeFileSync(script, tenMinutes());
  const recorded = await runNative(dir, script, ['-l'], undefined, { VURO_RECORD: replay });
  // 124: the script ends with the game waiting for more, as meant.
  if (recorded.code !== 0 && recorded.code !== 124) throw new Error(`native recording: exit ${recorded.code} ${recorded.err}`);
  const files = http.createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/plain', 'Access-Control-Allow-Origin': '*' });
    fs.createReadStream(replay).pipe(response);
  });
  await new Promise((resolve) => files.listen(0, '127.0.0.1', resolve));
  const site = await serveSite();
  const origin = `http://127.0.0.1:${site.address().port}/`;
  const query = `replay=${encodeURIComponent(`http://127.0.0.1:${files.address().port}/ten-minutes.replay`)}`;
  const browser = await launchBrowser(path.join(scratch, 'seek-bench-profile'));
  const tab = await browser.newPage();
  await tab.setViewport({ width: 1600, height: 1200 });
  const settled = () => waitFor(tab, () => window.Module && Module._vuro_watch_seeking &&
    Module._vuro_watch_seeking() === 0 && Module.frameShownAtNs !== undefined, 'the seek to end', 120000);
  // The first pass, to the end: it makes the checkpoints.
  const firstStart = Date.now();
  await tab.goto(`${origin}?${query}&t=99999`);
  await settled();
  const firstPass = Date.now() - firstStart;
  const length = await tab.evaluate(() => Number(document.getElementById('watch-seek').max));
  // A seek from the page's own script, timed there: until the frame of the
  // moment is on the canvas.
  const seekTimed = (ms) => tab.evaluate((to) => new Promise((resolve) => {
    Module._vuro_watch_pause(1);
    const from = performance.now();
    if (!Module._vuro_watch_seek(to)) return resolve(-1);
    const look = () => (Module._vuro_watch_seeking() ? setTimeout(look, 0) : resolve(performance.now() - from));
    look();
  }), ms);
  // The same moments on every run.
  let seed = 35;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const back = [], forward = [];
  for (let i = 0; i < moments; ++i) {
    const a = Math.floor(next() * length), b = Math.floor(next() * length);
    const lo = Math.min(a, b), hi = Math.max(a, b);
    await seekTimed(hi);
    back.push(await seekTimed(lo));
    forward.push(await seekTimed(hi));
  }
  const held = await tab.evaluate(() => ({ count: Module.vuroCheckpoints.list.length,
    bytes: Module.vuroCheckpoints.bytes, stride: Module.vuroCheckpoints.stride,
    first: Module.vuroCheckpoints.list[0].end, heap: HEAPU8.length }));

  // A drag across the bar from a tenth to nine tenths in 3 s: the distinct
  // frames the canvas shows meanwhile.
  const box = await (await tab.$('#watch-seek')).boundingBox();
  await tab.evaluate(() => {
    window.framesSeen = new Set();
    (function look() {
      window.framesSeen.add(Module.frameShownAtNs);
      window.lookingFrames = requestAnimationFrame(look);
    })();
  });
  const y = box.y + box.height / 2, steps = 180, dragMs = 3000;
  await tab.mouse.move(box.x + box.width * 0.1, y);
  await tab.mouse.down();
  const dragStart = Date.now();
  for (let step = 1; step <= steps; ++step) {
    await tab.mouse.move(box.x + box.width * (0.1 + 0.8 * step / steps), y);
    const due = dragStart + dragMs * step / steps - Date.now();
    if (due > 0) await sleep(due);
  }
  const dragged = Date.now() - dragStart;
  const distinct = await tab.evaluate(() => {
    cancelAnimationFrame(window.lookingFrames);
    return window.framesSeen.size;
  });
  await tab.mouse.up();

  // Hovering: the time from the pointer's move to the exact frame of its
  // moment in the preview (the preview's instance loaded first).
  await tab.mouse.move(box.x + box.width / 2, y);
  await waitFor(tab, () => document.getElementById('watch-preview').dataset.exact === '1', 'the preview', 60000);
  await tab.evaluate(() => {
    const preview = document.getElementById('watch-preview');
    let moved = 0;
    window.hoverTimes = [];
    document.getElementById('watch-seek').addEventListener('pointermove', () => { moved = performance.now(); }, true);
    new MutationObserver(() => {
      if (preview.dataset.exact !== '1' || !moved) return;
      window.hoverTimes.push(performance.now() - moved);
      moved = 0;
    }).observe(preview, { attributes: true, attributeFilter: ['data-exact'] });
  });
  for (let i = 0; i < moments; ++i) {
    await tab.mouse.move(box.x + 1 + Math.floor(next() * (box.width - 2)), y);
    await waitFor(tab, (count) => window.hoverTimes.length >= count, 'the preview', 60000, i + 1);
  }
  const hover = await tab.evaluate(() => window.hoverTimes);

  console.log(`replay length              ${(length / 1000).toFixed(1)} s`);
  console.log(`first pass to the end      ${firstPass} ms (the page's load included)`);
  console.log(`seek backward              median ${median(back).toFixed(0)} ms, max ${Math.max(...back).toFixed(0)} ms`);
  console.log(`seek forward               median ${median(forward).toFixed(0)} ms, max ${Math.max(...forward).toFixed(0)} ms`);
  console.log(`checkpoints                ${held.count} (every ${5 * held.stride} s), ${(held.bytes / 1048576).toFixed(1)} MB` +
    ` (the first ${(held.first / 1048576).toFixed(1)} MB whole; the module's memory ${(held.heap / 1048576).toFixed(0)} MB)`);
  console.log(`drag across the bar        ${(distinct / (dragged / 1000)).toFixed(1)} distinct frames a second (${distinct} in ${dragged} ms)`);
  console.log(`hover to its exact preview median ${median(hover).toFixed(0)} ms, max ${Math.max(...hover).toFixed(0)} ms`);
  await browser.close();
  site.close();
  files.close();
} finally {
  fs.rmSync(scratch, { recursive: true, force: true });
}
