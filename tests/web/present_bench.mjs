// By hand, not a test: what presenting a level-like picture costs the
// browser in each way the page could present it, in headless Chromium with
// software rendering (docs/performance.md). The scene stands in for a
// level: a fixed 320 x 200 backdrop, 31 sprites of 32 x 20 flying on
// circles, the crosshair, 70 frames a second from a timer, the changed
// rectangle found by comparing rows as the page's presenter does (or a box
// for each band of 8 rows, several puts a frame). Beside it,
// one pixel a frame: the browser's own cost of a frame; and a text screen's
// blinking cursor alone.
//   node tests/web/present_bench.mjs [--rounds N] [--seconds S]
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

import puppeteer from 'puppeteer-core';

import { browserCpuSeconds } from './browser_cpu.mjs';

const argv = process.argv.slice(2);
const option = (name, fallback) => {
  const at = argv.indexOf(name);
  return at < 0 ? fallback : argv[at + 1];
};
const rounds = Number(option('--rounds', 3));
const seconds = Number(option('--seconds', 8));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const page = `<!doctype html><html><head><style>
html, body { margin: 0; height: 100%; background: #000; }
body { display: flex; align-items: center; justify-content: center; }
canvas { width: min(100vw, calc((100vh - 3em) * 4 / 3)); aspect-ratio: 4 / 3; height: auto;
  image-rendering: pixelated; background: #000; }
</style></head><body><canvas id="screen" width="320" height="200"></canvas><script>
const method = location.hash.slice(1);
const W = 320, H = 200;
const backdrop = new Uint8Array(W * H), now = new Uint8Array(W * H), was = new Uint8Array(W * H);
for (let y = 0; y < H; y++) for (let x = 0; x < W; x++) backdrop[y * W + x] = (x >> 3) ^ (y >> 2) & 63;
const palette = new Uint32Array(256);
for (let i = 0; i < 256; i++) palette[i] = 0xff000000 | (i * 3 << 16) | (i * 5 & 255) << 8 | (i * 7 & 255);
const rgba = new Uint8ClampedArray(W * H * 4), words = new Uint32Array(rgba.buffer);
const canvas = document.getElementById('screen');
let put;
if (method.startsWith('2d')) {
  const context = canvas.getContext('2d');
  const image = new ImageData(rgba, W, H);
  put = (x, y, w, h) => method === '2d-whole' ? context.putImageData(image, 0, 0) : context.putImageData(image, 0, 0, x, y, w, h);
} else {
  // webgl-rows: the canvas at the size it is shown, the scaling the GPU's;
  // webgl-320: at the picture's size, scaled by the compositor as the 2D one.
  if (method === 'webgl-rows') {
    canvas.width = Math.round(canvas.clientWidth * devicePixelRatio);
    canvas.height = Math.round(canvas.clientHeight * devicePixelRatio);
  }
  const gl = canvas.getContext('webgl', { alpha: false, antialias: false, depth: false, preserveDrawingBuffer: false });
  const shader = (type, text) => { const s = gl.createShader(type); gl.shaderSource(s, text); gl.compileShader(s); return s; };
  const program = gl.createProgram();
  gl.attachShader(program, shader(gl.VERTEX_SHADER, 'attribute vec2 p; varying vec2 t; void main() { t = vec2(p.x + 1.0, 1.0 - p.y) / 2.0; gl_Position = vec4(p, 0, 1); }'));
  gl.attachShader(program, shader(gl.FRAGMENT_SHADER, 'precision mediump float; varying vec2 t; uniform sampler2D s; void main() { gl_FragColor = texture2D(s, t); }'));
  gl.linkProgram(program);
  gl.useProgram(program);
  gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
  gl.enableVertexAttribArray(0);
  gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
  gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());
  for (const [k, v] of [[gl.TEXTURE_MIN_FILTER, gl.NEAREST], [gl.TEXTURE_MAG_FILTER, gl.NEAREST],
    [gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE], [gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE]]) gl.texParameteri(gl.TEXTURE_2D, k, v);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, W, H, 0, gl.RGBA, gl.UNSIGNED_BYTE, rgba);
  gl.viewport(0, 0, canvas.width, canvas.height);
  put = (x, y, w, h) => {
    // Whole rows of the changed band: a sub-upload takes a packed rectangle.
    gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, y, W, h, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(rgba.buffer, 4 * y * W, 4 * W * h));
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
  };
}
window.frames = 0;
let frame = 0;
// A text screen's blinking cursor: a 720 x 400 canvas, a 9 x 2 rectangle
// every 8 retraces.
// 2d-blink-unscaled: the same canvas shown at its own size, no scaling.
if (method.startsWith('2d-blink')) {
  canvas.width = 720;
  canvas.height = 400;
  if (method === '2d-blink-unscaled') Object.assign(canvas.style, { width: '720px', height: '400px', aspectRatio: 'auto' });
  const context = canvas.getContext('2d');
  const text = new ImageData(720, 400);
  for (let i = 3; i < text.data.length; i += 4) text.data[i] = 255;
  context.putImageData(text, 0, 0);
  setInterval(() => {
    for (let y = 13; y < 15; y++) for (let x = 0; x < 9; x++) text.data.fill(frame & 1 ? 170 : 0, 4 * (y * 720 + 225 + x), 4 * (y * 720 + 225 + x) + 3);
    context.putImageData(text, 0, 0, 225, 13, 9, 2);
    frame++;
    window.frames++;
  }, 8000 / 70.086);
}
const next = performance.now();
function draw() {
  if (method.startsWith('2d-blink')) return;
  was.set(now);
  now.set(backdrop);
  for (let k = 0; k < 31; k++) {
    const a = frame / 70 * (0.5 + k / 40) + k, cx = 144 + Math.round(120 * Math.cos(a)), cy = 90 + Math.round(70 * Math.sin(a * 1.3));
    for (let y = 0; y < 20; y++) for (let x = 0; x < 32; x++) if ((x + y) & 1) now[(cy + y) * W + cx + x] = 200 + k;
  }
  const mx = 150 + Math.round(60 * Math.sin(frame / 30)), my = 90;
  for (let d = 0; d < 9; d++) { now[(my + 4) * W + mx + d] = 255; now[(my + d) * W + mx + 4] = 255; }
  let top = H, bottom = -1, left = W, right = 0;
  // 2d-strips: a box of its own for each band of 8 rows.
  const strips = [];
  for (let y = 0; y < H; y++) {
    let first = 0, last = W;
    while (first < W && was[y * W + first] === now[y * W + first]) first++;
    if (first === W) continue;
    while (was[y * W + last - 1] === now[y * W + last - 1]) last--;
    top = Math.min(top, y); bottom = y; left = Math.min(left, first); right = Math.max(right, last);
    const strip = strips[y >> 3] || (strips[y >> 3] = { top: y, bottom: y, left: first, right: last });
    strip.bottom = y; strip.left = Math.min(strip.left, first); strip.right = Math.max(strip.right, last);
  }
  if (frame === 0) { top = 0; bottom = H - 1; left = 0; right = W; }
  if (method === '2d-whole') { top = 0; bottom = H - 1; left = 0; right = W; }
  // The floor: one pixel a frame, what the browser's own frame costs.
  if (method === '2d-pixel') { now.set(was); now[0] = frame & 1 ? 255 : 0; top = bottom = left = 0; right = 1; }
  for (let y = top; y <= bottom; y++) for (let x = left; x < right; x++) words[y * W + x] = palette[now[y * W + x]];
  if (method === '2d-strips' && frame > 0) {
    for (const strip of strips) if (strip) put(strip.left, strip.top, strip.right - strip.left, strip.bottom - strip.top + 1);
    if (bottom >= 0) window.frames++;
  } else if (bottom >= 0) { put(left, top, right - left, bottom - top + 1); window.frames++; }
  frame++;
  setTimeout(draw, Math.max(0, next + frame * 1000 / 70.086 - performance.now()));
}
draw();
</script></body></html>`;

const server = http.createServer((request, response) => response.writeHead(200, { 'Content-Type': 'text/html' }).end(page));
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));

const methods = ['2d-whole', '2d-rect', '2d-strips', '2d-pixel', '2d-blink', '2d-blink-unscaled', 'webgl-rows', 'webgl-320'];
const results = Object.fromEntries(methods.map((m) => [m, []]));
for (let round = 0; round < rounds; round++)
  for (const method of methods) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vuro-bench-'));
    const args = ['--disable-background-networking', '--disable-component-update', '--no-first-run',
      '--disable-gpu', '--use-gl=swiftshader', '--mute-audio', '--enable-unsafe-swiftshader'];
    if (process.getuid() === 0) args.push('--no-sandbox');
    const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args, userDataDir: profile });
    try {
      const tab = await browser.newPage();
      await tab.setViewport({ width: 1280, height: 1024 });
      await tab.goto(`http://127.0.0.1:${server.address().port}/#${method}`);
      await sleep(3000);
      const cpu0 = browserCpuSeconds(browser).all, f0 = await tab.evaluate(() => window.frames), t0 = Date.now();
      await sleep(seconds * 1000);
      const cpu1 = browserCpuSeconds(browser).all, f1 = await tab.evaluate(() => window.frames), t1 = Date.now();
      const wall = (t1 - t0) / 1000;
      const webgl = await tab.evaluate(() => !!document.getElementById('screen').getContext(location.hash.startsWith('#webgl') ? 'webgl' : '2d'));
      results[method].push({ cpu: (100 * (cpu1 - cpu0)) / wall, fps: (f1 - f0) / wall });
      console.log(`round ${round + 1} ${method}: ${results[method].at(-1).cpu.toFixed(1)} % of a core, ${results[method].at(-1).fps.toFixed(1)} frames/s${webgl ? '' : ' (no context!)'}`);
    } finally {
      await browser.close();
      fs.rmSync(profile, { recursive: true, force: true });
    }
  }
server.close();
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
console.log(`\nmedians of ${rounds}, ${seconds} s samples; load average ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
for (const method of methods)
  console.log(`| ${method} | ${median(results[method].map((r) => r.cpu)).toFixed(1)} % | ${median(results[method].map((r) => r.fps)).toFixed(1)} |`);
