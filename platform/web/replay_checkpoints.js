// Checkpoints of a watched replay (replay_checkpoints.cpp): copies of the
// whole program's state at moments the run passed, so that a seek back
// goes on from the last one before the moment instead of from the start.
//
// A copy is taken while the program sleeps at a yield point (ASYNCIFY has
// unwound its stack into memory): the linear memory up to the break, the
// stack pointer and the unwound stack's record, and what lives in JS: the
// game folder's files and directories, the open files with their
// positions, the consoles' unfinished lines. Bringing one back puts all of
// that back and wakes the program into the copy's sleep, which then
// returns 1 instead of 0.
//
// Memory is kept in pages shared with the copy before (a page that did not
// change is not stored again); past the caps every other copy goes, and the
// interval between copies doubles.
//
// The seek bar's preview is a second instance of the program in a hidden
// frame of the page (named vuro-preview, page.js): it takes no copies of
// its own but brings back the watching page's, and runs from one to the
// moment under the pointer, never touching the watched game.
var vuroCheckpoints = {
  pageBytes: 16384,
  maxBytes: 160 * 1024 * 1024,
  maxCount: 200,
  thumbWidth: 160,
  thumbHeight: 100,
  stride: 1,     // copies are kept at the slots that are multiples of this
  list: [],      // in the order of their moments
  bytes: 0,      // pages and pictures held
  resume: null,  // what the watcher wants, for the run brought back
  taken: 0,
  restored: 0,
  previewing: typeof window !== 'undefined' && window.name === 'vuro-preview' && window.parent !== window,
};
Module['vuroCheckpoints'] = vuroCheckpoints;

// The copies held: the watching page's, for the preview.
vuroCheckpoints.copies = function () {
  if (!this.previewing) return this.list;
  var watching = window.parent.Module && window.parent.Module['vuroCheckpoints'];
  return watching ? watching.list : [];
};

vuroCheckpoints.find = function (slot) {
  for (var i = 0; i < this.list.length; i++) if (this.list[i].slot === slot) return this.list[i];
  return null;
};

vuroCheckpoints.wanted = function (slot) {
  return !this.previewing && slot % this.stride === 0 && this.find(slot) === null;
};

// The last copy at or before `ns`; null: none.
vuroCheckpoints.before = function (ns) {
  var list = this.copies(), found = null;
  for (var i = 0; i < list.length && list[i].atNs <= ns; i++) found = list[i];
  return found;
};

vuroCheckpoints.samePage = function (memory, at, bytes) {
  var a = new Int32Array(memory.buffer, at, bytes.length >> 2);
  var b = new Int32Array(bytes.buffer, bytes.byteOffset, bytes.length >> 2);
  for (var i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
};

vuroCheckpoints.sameBytes = function (a, b) {
  if (!a || !b || a.length !== b.length) return false;
  for (var i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
};

// The folder tree under `root`: {dirs: [path], files: {path: node}}.
vuroCheckpoints.walk = function (root) {
  var tree = { dirs: [], files: {} };
  var visit = function (folder) {
    FS.readdir(folder).forEach(function (name) {
      if (name === '.' || name === '..') return;
      var path = folder + '/' + name;
      var node = FS.lookupPath(path).node;
      if (FS.isDir(node.mode)) {
        tree.dirs.push(path);
        visit(path);
      } else if (FS.isFile(node.mode)) {
        tree.files[path] = node;
      }
    });
  };
  visit(root);
  return tree;
};

vuroCheckpoints.contents = function (node) {
  var used = node.usedBytes || 0;
  if (!node.contents) return new Uint8Array(0);
  return node.contents.subarray ? node.contents.subarray(0, used) : new Uint8Array(node.contents.slice(0, used));
};

vuroCheckpoints.release = function (copy) {
  var self = this;
  copy.pages.forEach(function (page) {
    if (--page.refs === 0) self.bytes -= page.bytes.length;
  });
  if (copy.thumb) this.bytes -= copy.thumb.rgba.length;
  copy.pages = [];
};

// Past the caps: every other copy goes (the first one stays).
vuroCheckpoints.thin = function () {
  while (this.list.length > 1 && (this.list.length > this.maxCount || this.bytes > this.maxBytes)) {
    this.stride *= 2;
    var self = this, kept = [];
    this.list.forEach(function (copy) {
      if (copy.slot % self.stride === 0) kept.push(copy);
      else self.release(copy);
    });
    this.list = kept;
  }
};

// The picture at the copy's moment, a quarter of it (nearest pixels).
vuroCheckpoints.thumbnail = function (rgba, width, height) {
  if (!rgba || width <= 0 || height <= 0) return null;
  var w = this.thumbWidth, h = this.thumbHeight, out = new Uint8ClampedArray(w * h * 4);
  var from = new Uint32Array(HEAPU8.buffer, rgba, width * height), to = new Uint32Array(out.buffer);
  for (var y = 0; y < h; y++) {
    var row = Math.floor((y + 0.5) * height / h) * width;
    for (var x = 0; x < w; x++) to[y * w + x] = from[row + Math.floor((x + 0.5) * width / w)];
  }
  return { width: w, height: h, rgba: out };
};

// False when no copy can be made here: the stack not unwound, or an open
// file without a name to open it by again.
vuroCheckpoints.take = function (slot, atNs, end, sp, rgba, width, height) {
  if (Asyncify.state !== Asyncify.State.Normal || !Asyncify.currData) return false;
  var named = FS.streams.every(function (stream, fd) {
    if (!stream || fd <= 2) return true;
    try {
      return FS.lookupPath(stream.path).node === stream.node;
    } catch (error) {
      return false;
    }
  });
  if (!named) return false;
  var memory = HEAPU8, size = this.pageBytes;
  end = Math.min(memory.length, Math.ceil(end / size) * size);
  var base = this.before(atNs);
  var copy = { slot: slot, atNs: atNs, end: end, sp: sp, data: Asyncify.currData, pages: [], files: {}, dirs: [],
               streams: [], ttys: [], cwd: FS.cwd(), thumb: this.thumbnail(rgba, width, height) };
  for (var at = 0, i = 0; at < end; at += size, i++) {
    var shared = base && base.pages[i];
    if (shared && this.samePage(memory, at, shared.bytes)) {
      shared.refs++;
      copy.pages.push(shared);
    } else {
      copy.pages.push({ bytes: memory.slice(at, at + size), refs: 1 });
      this.bytes += size;
    }
  }
  if (copy.thumb) this.bytes += copy.thumb.rgba.length;
  // The game folder: every file's bytes, shared with the copy before when
  // they did not change.
  var tree = this.walk(copy.cwd);
  copy.dirs = tree.dirs;
  for (var path in tree.files) {
    var node = tree.files[path], bytes = this.contents(node);
    var before = base && base.files[path];
    copy.files[path] = {
      bytes: before && this.sameBytes(before.bytes, bytes) ? before.bytes : bytes.slice(),
      mode: node.mode, timestamp: node.timestamp,
    };
  }
  // The open files (past the consoles), by path and position.
  FS.streams.forEach(function (stream, fd) {
    if (!stream || fd <= 2) return;
    var kept = {};
    for (var key in stream) {
      if (!Object.prototype.hasOwnProperty.call(stream, key)) continue;
      if (key === 'node' || key === 'stream_ops' || key === 'tty') continue;
      kept[key] = stream[key];
    }
    kept.ungotten = (stream.ungotten || []).slice();
    copy.streams.push({ fd: fd, path: stream.path, fields: kept });
  });
  TTY.ttys.forEach(function (tty, device) {
    if (tty) copy.ttys.push({ device: device, input: tty.input.slice(), output: tty.output.slice() });
  });
  this.list.splice(this.list.indexOf(base) + 1, 0, copy);
  this.taken++;
  this.thin();
  return true;
};

vuroCheckpoints.putFiles = function (copy) {
  FS.mkdirTree(copy.cwd);  // another instance's scratch folder, for the preview
  var now = this.walk(copy.cwd);
  for (var path in now.files) if (!(path in copy.files)) FS.unlink(path);
  now.dirs.slice().reverse().forEach(function (dir) {
    if (copy.dirs.indexOf(dir) < 0) FS.rmdir(dir);
  });
  copy.dirs.forEach(function (dir) { FS.mkdirTree(dir); });
  for (var file in copy.files) {
    var kept = copy.files[file], node = now.files[file];
    if (!node || !this.sameBytes(this.contents(node), kept.bytes)) FS.writeFile(file, new Uint8Array(kept.bytes));
    node = FS.lookupPath(file).node;
    node.mode = kept.mode;
    node.timestamp = kept.timestamp;
  }
  FS.chdir(copy.cwd);
  for (var fd = 3; fd < FS.streams.length; fd++) FS.streams[fd] = null;
  copy.streams.forEach(function (saved) {
    var stream = Object.assign(new FS.FSStream(), saved.fields);
    stream.node = FS.lookupPath(saved.path).node;
    stream.stream_ops = stream.node.stream_ops;
    stream.ungotten = saved.fields.ungotten.slice();
    FS.streams[saved.fd] = stream;
  });
  copy.ttys.forEach(function (saved) {
    var tty = TTY.ttys[saved.device];
    if (!tty) return;
    tty.input = saved.input.slice();
    tty.output = saved.output.slice();
  });
};

// The copy before `targetNs` in place of the program's state; false when
// there is none. `end`: the program's break now.
vuroCheckpoints.restore = function (targetNs, end, paused, speed) {
  var copy = this.before(targetNs);
  if (!copy) return false;
  // The preview's instance may not have grown as far as the copy's.
  if (copy.end > HEAPU8.length && !_emscripten_resize_heap(copy.end)) return false;
  if (this.previewing) {
    var watching = window.parent.Asyncify;
    Object.assign(Asyncify.callStackNameToId, watching.callStackNameToId);
    Object.assign(Asyncify.callStackIdToName, watching.callStackIdToName);
    Asyncify.callStackId = Math.max(Asyncify.callStackId, watching.callStackId);
  }
  var memory = HEAPU8, size = this.pageBytes;
  copy.pages.forEach(function (page, i) { memory.set(page.bytes, i * size); });
  if (end > copy.end) memory.fill(0, copy.end, Math.min(end, memory.length));
  Module['_vuro_checkpoint_stack'](copy.sp);
  Asyncify.currData = copy.data;
  this.putFiles(copy);
  this.resume = { targetNs: targetNs, paused: paused, speed: speed, atNs: copy.atNs };
  this.restored++;
  return true;
};

// The program ended: nothing can be brought back.
vuroCheckpoints.drop = function () {
  if (this.previewing) return;
  var self = this;
  this.list.forEach(function (copy) { self.release(copy); });
  this.list = [];
};

// For the seek bar's preview: the picture of the last copy at or before
// `ms` (the first one before them all), and its moment.
vuroCheckpoints.previewAt = function (ms) {
  var copy = this.before(ms * 1e6) || this.list[0];
  if (!copy || !copy.thumb) return null;
  return { ms: copy.atNs / 1e6, thumb: copy.thumb };
};

vuroCheckpoints.memoryBytes = function () { return this.bytes; };
