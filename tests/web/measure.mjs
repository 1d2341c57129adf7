// By hand, not a test: the site's figures in headless Chromium with software
// rendering (docs/performance.md). Several sites are measured in turns, a
// fresh browser each time, and the medians printed side by side.
//   node tests/web/measure.mjs [--rounds N] [--seconds S] [--trace DIR] [--returning] [--network MBITS,MS] SITE...
// A SITE that is an address (http://127.0.0.1:8771/play/) is measured as
// that server serves it; a folder is served by a plain server of this
// script's, uncompressed.
// --trace writes Chromium's trace of each run's level to DIR. --returning
// measures a second visit: the profile already has the page's storage,
// its service worker and its cache, as a returning player's has.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

import puppeteer from 'puppeteer-core';

import { browserCpuSeconds } from './browser_cpu.mjs';

const argv = process.argv.slice(2);
const option = (name, fallback) => {
  const at = argv.indexOf(name);
  if (at < 0) return fallback;
  const value = argv[at + 1];
  argv.splice(at, 2);
  return value;
};
const rounds = Number(option('--rounds', 3));
const seconds = Number(option('--seconds', 10));
const traceDir = option('--trace', null);
// --network MBITS,MS: every load through a link of that speed and round trip.
const link = option('--network', null);
const returning = argv.includes('--returning');
if (returning) argv.splice(argv.indexOf('--returning'), 1);
const isAddress = (site) => /^https?:\/\//.test(site);
const sites = (argv.length ? argv : ['build-web/site']).map((site) => isAddress(site) ? site : path.resolve(site));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function serve(site) {
  const server = http.createServer((request, response) => {
    const name = new URL(request.url, 'http://x').pathname;
    const file = path.join(site, name === '/' ? 'index.html' : name);
    if (!file.startsWith(site + path.sep) || !fs.existsSync(file)) return response.writeHead(404).end();
    const type = { '.wasm': 'application/wasm', '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' }[path.extname(file)];
    response.writeHead(200, { 'Content-Type': type || 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

const counters = (page) => page.evaluate(() => ({
  frames: window.Module ? Module.framesPresented || 0 : 0,
  pixels: window.pixelsPut || 0,
}));

async function sample(browser, page) {
  const cpu0 = browserCpuSeconds(browser), count0 = await counters(page), t0 = Date.now();
  await sleep(seconds * 1000);
  const cpu1 = browserCpuSeconds(browser), count1 = await counters(page), t1 = Date.now();
  const wall = (t1 - t0) / 1000;
  const cpu = {};
  for (const kind of Object.keys(cpu1)) cpu[kind] = (100 * (cpu1[kind] - (cpu0[kind] || 0))) / wall;
  const frames = count1.frames - count0.frames;
  return { cpu, fps: frames / wall, pixelsPerFrame: frames ? (count1.pixels - count0.pixels) / frames : 0 };
}

async function measure(site) {
  const server = isAddress(site) ? null : await serve(site);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vuro-measure-'));
  const args = ['--disable-background-networking', '--disable-component-update', '--no-first-run',
    '--disable-gpu', '--use-gl=swiftshader', '--mute-audio'];
  if (process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args, userDataDir: profile });
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1280, height: 1024 });
    // The first frame and the pixels each build puts, counted the same way
    // for every build: at the canvas's own putImageData.
    await page.evaluateOnNewDocument(() => {
      // When main starts: the page's Module gets a hook as page.js sets it.
      let module;
      Object.defineProperty(window, 'Module', { configurable: true, get: () => module, set: (value) => {
        module = value;
        const before = value.onRuntimeInitialized;
        value.onRuntimeInitialized = () => { window.mainMs = performance.now(); if (before) before(); };
      } });
      const put = CanvasRenderingContext2D.prototype.putImageData;
      window.pixelsPut = 0;
      CanvasRenderingContext2D.prototype.putImageData = function (image, x, y, ...dirty) {
        if (window.firstFrameMs === undefined) window.firstFrameMs = performance.now();
        window.pixelsPut += dirty.length === 4 ? dirty[2] * dirty[3] : image.width * image.height;
        return put.call(this, image, x, y, ...dirty);
      };
    });
    const address = server ? `http://127.0.0.1:${server.address().port}/` : site;
    // Bytes over the network (bodies as sent, headers included) until the first frame.
    const network = await page.createCDPSession();
    await network.send('Network.enable');
    let received = 0;
    network.on('Network.loadingFinished', (event) => { received += event.encodedDataLength; });
    if (link) {
      const [mbits, ms] = link.split(',').map(Number);
      const bytesPerSecond = (mbits * 1e6) / 8;
      await network.send('Network.emulateNetworkConditions',
        { offline: false, latency: ms, downloadThroughput: bytesPerSecond, uploadThroughput: bytesPerSecond });
    }
    if (returning) {
      await page.goto(address);
      await page.waitForFunction(() => window.firstFrameMs !== undefined, { polling: 20 });
      await page.waitForFunction(() => navigator.serviceWorker.controller !== null, { polling: 50, timeout: 30000 });
      await sleep(1000);  // the first visit's saves reach the storage
    }
    received = 0;
    await page.goto(address);
    await page.waitForFunction(() => window.firstFrameMs !== undefined, { polling: 20 });
    const bytes = received;
    const load = await page.evaluate(() => {
      const fetched = {};
      for (const entry of performance.getEntriesByType('resource'))
        fetched[entry.name.replace(/.*\//, '')] = Math.round(entry.responseEnd);
      return { first: window.firstFrameMs, main: window.mainMs, fetched };
    });
    load.bytes = bytes;
    // The browser's own start-up work of a new profile settles first.
    await sleep(3000);
    const prompt = await sample(browser, page);
    await page.keyboard.press('Enter');
    await sleep(3000);
    const menu = await sample(browser, page);
    await page.keyboard.press('Enter');
    await sleep(1500);
    if (traceDir) {
      fs.mkdirSync(traceDir, { recursive: true });
      await page.tracing.start({ path: path.join(traceDir, `${path.basename(path.dirname(site))}-${Date.now()}.json`),
        categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'toplevel', 'viz', 'cc', 'gpu', 'blink'] });
    }
    const playing = await sample(browser, page);
    if (traceDir) await page.tracing.stop();
    return { load, prompt, menu, playing };
  } finally {
    await browser.close();
    if (server) server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

const results = sites.map(() => []);
for (let round = 0; round < rounds; round++)
  for (const [i, site] of sites.entries()) {
    const result = await measure(site);
    results[i].push(result);
    const cpu = (s) => `${s.cpu.all.toFixed(1)} %`;
    console.log(`round ${round + 1} ${site}: first frame ${result.load.first.toFixed(0)} ms, ${result.load.bytes} bytes, key prompt ${cpu(result.prompt)},` +
      ` menu ${cpu(result.menu)}, playing ${cpu(result.playing)} at ${result.playing.fps.toFixed(1)} frames/s`);
  }

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
const rows = [
  ['load to first frame, ms', (r) => r.load.first, 0],
  ['bytes received to the first frame', (r) => r.load.bytes, 0],
  ['main starts (files fetched, wasm compiled, storage read), ms', (r) => r.load.main, 0],
  ['vuro.wasm fetched, ms', (r) => r.load.fetched['vuro.wasm'], 0],
  ['vuro.data fetched, ms', (r) => r.load.fetched['vuro.data'], 0],
];
for (const [phase, name] of [['prompt', 'key prompt'], ['menu', 'menu'], ['playing', 'level playing']]) {
  rows.push([`${name}, % of a core (all processes)`, (r) => r[phase].cpu.all, 1]);
  for (const kind of ['browser', 'renderer', 'gpu-process', 'utility'])
    rows.push([`  ${kind}`, (r) => r[phase].cpu[kind] || 0, 1]);
  rows.push([`${name}, frames presented a second`, (r) => r[phase].fps, 1]);
  rows.push([`${name}, pixels put a frame`, (r) => r[phase].pixelsPerFrame, 0]);
}
console.log(`\nmedians of ${rounds}, ${seconds} s samples; load average ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
console.log(`| figure | ${sites.join(' | ')} |`);
console.log(`| --- |${sites.map(() => ' --- |').join('')}`);
for (const [name, get, digits] of rows)
  console.log(`| ${name} | ${results.map((list) => {
    const values = list.map(get).filter((v) => v !== undefined);
    return values.length ? median(values).toFixed(digits) : '-';
  }).join(' | ')} |`);
const size = (site, name) => fs.statSync(path.join(site, name)).size;
for (const site of sites.filter((s) => !isAddress(s) && fs.existsSync(path.join(s, 'vuro.wasm'))))
  console.log(`${site}: vuro.wasm ${size(site, 'vuro.wasm')} bytes, vuro.js ${size(site, 'vuro.js')} bytes, vuro.data ${size(site, 'vuro.data')} bytes`);
