// Seeks in a replay watched in the page, in headless Chromium: a seek back
// is the page loaded again at t= (the game run from its start to there), a
// seek forward runs on in place. A replay of seven games (as
// tests/benchmarks/seek), recorded natively; medians over random moments.
//
//   node seek_bench.mjs NATIVE_BUILD WEB_BUILD [MOMENTS]
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

import { gameFolder, launchBrowser, runNative, scratch, serveSite, waitFor } from './page_driver.mjs';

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
  const settled = () => waitFor(tab, () => window.Module && Module._vuro_watch_seeking &&
    Module._vuro_watch_seeking() === 0 && Module.frameShownAtNs !== undefined, 'the seek to end', 120000);
  await tab.goto(`${origin}?${query}&t=99999`);
  await settled();
  const length = await tab.evaluate(() => Number(document.getElementById('watch-seek').max));
  // The same moments on every run.
  let seed = 35;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const back = [], forward = [];
  for (let i = 0; i < moments; ++i) {
    const at = Math.floor(next() * length);
    // Back: the page again at t= (its files cached, the replay fetched again).
    const start = Date.now();
    await tab.goto(`${origin}?${query}&t=${at / 1000}`);
    await settled();
    back.push(Date.now() - start);
    // Forward from there, in place.
    const to = at + Math.floor(next() * (length - at));
    forward.push(await tab.evaluate((ms) => new Promise((resolve) => {
      Module._vuro_watch_pause(1);
      const from = performance.now();
      Module._vuro_watch_seek(ms);
      const look = () => (Module._vuro_watch_seeking() ? setTimeout(look, 0) : resolve(performance.now() - from));
      look();
    }), to));
  }
  console.log(`replay length              ${(length / 1000).toFixed(1)} s`);
  console.log(`seek backward (load at t=) median ${median(back)} ms, max ${Math.max(...back)} ms`);
  console.log(`seek forward (in place)    median ${median(forward).toFixed(0)} ms, max ${Math.max(...forward).toFixed(0)} ms`);
  await browser.close();
  site.close();
  files.close();
} finally {
  fs.rmSync(scratch, { recursive: true, force: true });
}
