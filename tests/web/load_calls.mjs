// By hand, not a test: what the page's JavaScript file system and console
// cost between main and the first frame (docs/performance.md, "Load to
// first frame"). Each site once, in a fresh headless Chromium: the times
// of the run dependencies, the fetches, and per function of emscripten's
// FS the calls and the time inside (nested calls count in both).
//   node tests/web/load_calls.mjs SITE...
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

import puppeteer from 'puppeteer-core';

const types = { '.wasm': 'application/wasm', '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

async function probe(site) {
  const server = http.createServer((request, response) => {
    const name = new URL(request.url, 'http://x').pathname;
    const file = path.join(site, name === '/' ? 'index.html' : name);
    if (!file.startsWith(site + path.sep) || !fs.existsSync(file)) return response.writeHead(404).end();
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vuro-load-calls-'));
  const args = ['--disable-background-networking', '--disable-component-update', '--no-first-run', '--disable-gpu',
    '--use-gl=swiftshader', '--mute-audio'];
  if (process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args, userDataDir: profile });
  try {
    const page = await browser.newPage();
    await page.evaluateOnNewDocument(() => {
      const spent = {}, calls = {}, steps = [];
      window.loadCalls = { spent, calls, steps };
      const timed = (owner, name, label) => {
        const inner = owner[name];
        if (!inner) return;
        owner[name] = function (...args) {
          const t0 = performance.now();
          try {
            return inner.apply(this, args);
          } finally {
            if (window.firstFrameMs === undefined) {
              spent[label] = (spent[label] || 0) + performance.now() - t0;
              calls[label] = (calls[label] || 0) + 1;
            }
          }
        };
      };
      let module;
      Object.defineProperty(window, 'Module', { configurable: true, get: () => module, set: (value) => {
        module = value;
        value.monitorRunDependencies = (left) => steps.push(`${left} left at ${performance.now().toFixed(0)}`);
        const before = value.onRuntimeInitialized;
        value.onRuntimeInitialized = () => {
          window.mainMs = performance.now();
          for (const name of ['open', 'read', 'write', 'close', 'llseek', 'stat', 'lstat', 'lookupPath'])
            timed(FS, name, 'FS.' + name);
          for (const name of ['flush', 'lock']) timed(vuroStorage, name, 'storage.' + name);
          timed(console, 'log', 'console.log');
          if (before) before();
        };
      } });
      const put = CanvasRenderingContext2D.prototype.putImageData;
      CanvasRenderingContext2D.prototype.putImageData = function (...args) {
        if (window.firstFrameMs === undefined) window.firstFrameMs = performance.now();
        return put.apply(this, args);
      };
    });
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await page.waitForFunction(() => window.firstFrameMs !== undefined, { polling: 20 });
    return await page.evaluate(() => ({ main: mainMs, first: firstFrameMs, ...loadCalls,
      fetched: performance.getEntriesByType('resource').map((e) =>
        `${e.name.replace(/.*\//, '')} ${e.startTime.toFixed(0)}-${e.responseEnd.toFixed(0)}`) }));
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

for (const site of process.argv.slice(2).map((s) => path.resolve(s))) {
  const r = await probe(site);
  console.log(`${site}: main at ${r.main.toFixed(0)} ms, first frame at ${r.first.toFixed(0)} ms`);
  console.log(`  fetched (start-end ms): ${r.fetched.join(', ')}`);
  console.log(`  run dependencies: ${r.steps.join(', ')}`);
  for (const name of Object.keys(r.spent).sort((x, y) => r.spent[y] - r.spent[x]))
    console.log(`  ${name}: ${r.calls[name]} calls, ${r.spent[name].toFixed(1)} ms`);
}
