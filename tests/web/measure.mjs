// By hand, not a test: the site's figures in headless Chromium with software
// rendering (docs/performance.md).
//   node tests/web/measure.mjs build-web/site
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

import puppeteer from 'puppeteer-core';

const site = path.resolve(process.argv[2] || 'build-web/site');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const server = http.createServer((request, response) => {
  const name = new URL(request.url, 'http://x').pathname;
  const file = path.join(site, name === '/' ? 'index.html' : name);
  if (!file.startsWith(site + path.sep) || !fs.existsSync(file)) return response.writeHead(404).end();
  const type = { '.wasm': 'application/wasm', '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' }[path.extname(file)];
  response.writeHead(200, { 'Content-Type': type || 'application/octet-stream' });
  fs.createReadStream(file).pipe(response);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vuro-measure-'));
const args = ['--disable-background-networking', '--disable-component-update', '--no-first-run',
  '--disable-gpu', '--use-gl=swiftshader', '--mute-audio'];
if (process.getuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args, userDataDir: profile });

// CPU seconds of the browser and all its processes.
function browserCpuSeconds() {
  const root = browser.process().pid;
  const children = new Map();
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      children.set(Number(pid), { parent: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) });
    } catch { /* gone */ }
  }
  let ticks = 0;
  const mine = (pid) => pid === root || (children.has(pid) && children.get(pid).parent !== pid && mine(children.get(pid).parent));
  for (const [pid, info] of children) if (mine(pid)) ticks += info.ticks;
  return ticks / 100;  // USER_HZ
}

async function sample(page, seconds) {
  const cpu0 = browserCpuSeconds(), frames0 = await page.evaluate(() => Module.framesPresented), t0 = Date.now();
  await sleep(seconds * 1000);
  const cpu1 = browserCpuSeconds(), frames1 = await page.evaluate(() => Module.framesPresented), t1 = Date.now();
  const wall = (t1 - t0) / 1000;
  return { cpu: (100 * (cpu1 - cpu0)) / wall, fps: (frames1 - frames0) / wall, frames: frames1 - frames0 };
}

const page = await browser.newPage();
await page.setViewport({ width: 1280, height: 1024 });
const start = Date.now();
await page.goto(`http://127.0.0.1:${server.address().port}/`);
await page.waitForFunction(() => window.Module && Module.framesPresented > 0, { polling: 5 });
const load = Date.now() - start;
await sleep(1500);
await page.keyboard.press('Enter');
await sleep(3000);
const menu = await sample(page, 10);
await page.keyboard.press('Enter');
await sleep(1500);
const playing = await sample(page, 10);
const size = (name) => fs.statSync(path.join(site, name)).size;
console.log(`page load to the first text screen: ${load} ms`);
console.log(`menu: ${menu.fps.toFixed(1)} frames/s presented, browser CPU ${menu.cpu.toFixed(1)} % of a core`);
console.log(`playing: ${playing.fps.toFixed(1)} frames/s presented (${playing.frames} in 10 s), browser CPU ${playing.cpu.toFixed(1)} % of a core`);
console.log(`vuro.wasm ${size('vuro.wasm')} bytes, vuro.js ${size('vuro.js')} bytes, vuro.data ${size('vuro.data')} bytes`);
await browser.close();
server.close();
fs.rmSync(profile, { recursive: true, force: true });
