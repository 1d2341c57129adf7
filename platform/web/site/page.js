// The page around the program: the console, the fullscreen button (with
// Esc kept for the game), and "play again" once the program has ended.
// The console's lines end in CR LF, as on the PC; the browser's console
// wants them without the CR.
var Module = {
  print: function (text) { console.log(text.replace(/\r+$/, '')); },
  printErr: function (text) { console.error(text.replace(/\r+$/, '')); },
  // The browser's storage failed or is missing: the player learns it here,
  // not from a black screen.
  onStorageProblem: function (text) {
    var problem = document.getElementById('storage');
    problem.textContent = text.charAt(0).toUpperCase() + text.slice(1);
    problem.hidden = false;
  },
  // The program refused the page's address: a replay asked for is not
  // being watched, and the reason is on the screen.
  onRefused: function () {
    if (!document.body.classList.contains('watching')) return;
    document.body.classList.remove('watching');
    document.getElementById('help-text').textContent = 'The replay cannot be watched: the reason is on the screen.';
  },
  onProgramEnd: function () {
    var again = document.getElementById('again');
    again.hidden = false;
    again.focus();
  },
};

// A watched replay plays itself: the help line says so, not how to play.
if (new URLSearchParams(location.search).has('replay')) {
  document.body.classList.add('watching');
  document.getElementById('help-text').textContent = 'Watching a replay: it plays by itself.';
}

// The watcher's controls: the program keeps the clock (web_backend.cpp);
// a seek runs the game on without showing it, from where it is or from the
// last checkpoint before the moment (replay_checkpoints.js). Only when
// there is none (the program has ended) the page starts again at that
// moment (t=), keeping the speed and the pause.
(function () {
  if (!document.body.classList.contains('watching')) return;
  // The seek bar's preview, in a hidden frame of the watching page: paused
  // where it stands, and moved by that page alone.
  if (window.name === 'vuro-preview' && window.parent !== window) {
    Module.onWatchReady = function () {
      Module._vuro_watch_pause(1);
      Module.previewReady = true;
    };
    Module.onProgramEnd = function () { Module.previewEnded = true; };
    return;
  }
  var kFrameMs = 14.27;
  var kSpeeds = [0.25, 0.5, 1, 2, 4, 8, 16];
  var kKept = 'vuro-watch-controls';
  var bar = document.getElementById('watch');
  var play = document.getElementById('watch-play');
  var seek = document.getElementById('watch-seek');
  var time = document.getElementById('watch-time');
  var speed = document.getElementById('watch-speed');
  var link = document.getElementById('watch-link');
  var preview = document.getElementById('watch-preview');
  var lengthMs = 0, ready = false, dragging = false, ended = false;
  // A drag seeks as it goes: one seek at a time, the latest place next.
  var dragTo = null;
  // The level starts and signatures passed so far, kept for this replay
  // across the loads a seek back makes.
  var kMarks = 'vuro-watch-marks:' + new URLSearchParams(location.search).get('replay');
  var marks = [];
  try { marks = JSON.parse(sessionStorage.getItem(kMarks) || '[]'); } catch (error) { marks = []; }
  var showMarks = function () {
    var list = document.getElementById('watch-marks');
    list.textContent = '';
    marks.forEach(function (mark) {
      var option = document.createElement('option');
      option.value = String(Math.round(mark.ms));
      option.label = mark.kind;
      list.appendChild(option);
    });
  };
  showMarks();
  Module.onWatchMark = function (kind, ms) {
    if (marks.some(function (mark) { return mark.kind === kind && Math.abs(mark.ms - ms) < 1; })) return;
    marks.push({ kind: kind, ms: ms });
    marks.sort(function (a, b) { return a.ms - b.ms; });
    try { sessionStorage.setItem(kMarks, JSON.stringify(marks)); } catch (error) { /* kept in this load only */ }
    showMarks();
  };
  // Page Up: the start of this level (from well inside it) or the one
  // before; Page Down: the next level's start, when a run has passed it.
  var levelStarts = function () {
    return marks.filter(function (mark) { return mark.kind === 'level'; }).map(function (mark) { return mark.ms; });
  };

  var clock = function (ms, tenths) {
    var s = Math.floor(ms / 1000);
    var text = Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0');
    return tenths ? text + '.' + Math.floor(ms % 1000 / 100) : text;
  };
  var moment = function () { return ready ? Module._vuro_watch_moment_ms() : 0; };
  var paused = function () { return ready && Module._vuro_watch_paused() !== 0; };
  var show = function (ms) {
    seek.value = String(Math.round(ms));
    seek.setAttribute('aria-valuetext', clock(ms, false) + ' of ' + clock(lengthMs, false));
    time.textContent = clock(ms, true) + ' / ' + clock(lengthMs, true);
  };
  var showPaused = function () {
    var now = paused();
    play.textContent = now ? 'play' : 'pause';
    play.setAttribute('aria-pressed', now ? 'true' : 'false');
  };
  var addressAt = function (ms) {
    var query = new URLSearchParams(location.search);
    query.set('t', (Math.max(0, Math.round(ms)) / 1000).toFixed(3).replace(/\.?0+$/, ''));
    return location.pathname + '?' + query.toString().replace(/%2C/g, ',') + location.hash;
  };
  var reload = function (ms) {
    sessionStorage.setItem(kKept, JSON.stringify({ speed: Number(speed.value), paused: paused() }));
    location.replace(addressAt(ms));
  };
  var seekTo = function (ms) {
    if (!ready) return;
    ms = Math.max(0, Math.min(lengthMs, ms));
    show(ms);
    if (Module._vuro_watch_seek(ms)) return;
    // No checkpoint to go back to: the page again, from the start to there.
    reload(ms);
  };
  Module.onWatchReload = reload;
  var setPaused = function (on) {
    if (!ready || ended) return;
    Module._vuro_watch_pause(on ? 1 : 0);
    showPaused();
  };
  var setSpeed = function (value) {
    speed.value = String(value);
    if (ready) Module._vuro_watch_speed(value);
  };
  var stepSpeed = function (by) {
    var at = kSpeeds.indexOf(Number(speed.value));
    setSpeed(kSpeeds[Math.max(0, Math.min(kSpeeds.length - 1, at + by))]);
  };

  Module.onWatchReady = function (length) {
    lengthMs = Math.max(0, Math.round(length));
    seek.max = String(lengthMs);
    ready = true;
    bar.hidden = false;
    var kept = null;
    try { kept = JSON.parse(sessionStorage.getItem(kKept) || 'null'); } catch (error) { kept = null; }
    sessionStorage.removeItem(kKept);
    if (kept && kSpeeds.indexOf(kept.speed) >= 0) setSpeed(kept.speed);
    if (kept && kept.paused) Module._vuro_watch_pause(1);
    showPaused();
    show(moment());
    (function follow() {
      if (dragTo !== null && Module._vuro_watch_seeking() === 0) {
        seekTo(dragTo);
        dragTo = null;
      }
      if (!dragging) show(moment());
      requestAnimationFrame(follow);
    })();
  };
  var ending = Module.onProgramEnd;
  Module.onProgramEnd = function () {
    ended = true;
    dragTo = null;
    if (ending) ending();
  };

  play.addEventListener('click', function () { setPaused(!paused()); });
  speed.addEventListener('change', function () { setSpeed(Number(speed.value)); });
  seek.addEventListener('pointerdown', function () { dragging = true; });
  // A press on the thumb that moves nothing brings no change event.
  seek.addEventListener('pointerup', function () { setTimeout(function () { dragging = false; }, 0); });
  seek.addEventListener('pointercancel', function () { dragging = false; });
  seek.addEventListener('input', function () {
    show(Number(seek.value));
    if (dragging && !ended) dragTo = Number(seek.value);
  });
  seek.addEventListener('change', function () {
    dragging = false;
    dragTo = null;
    seekTo(Number(seek.value));
  });
  // Hovering: the frame of the moment under the pointer, from a second
  // instance of the program in a hidden frame that runs there from the
  // watched run's checkpoints (replay_checkpoints.js). Until it is ready,
  // or once its program has ended, the picture of the last checkpoint
  // before the moment, under that checkpoint's own moment.
  var previewCanvas = preview.querySelector('canvas'), previewTime = preview.querySelector('span');
  var previewer = null, previewBusy = false, previewWanted = null;
  var showPreview = function (source, width, height, ms, exact) {
    previewCanvas.width = width;
    previewCanvas.height = height;
    var context = previewCanvas.getContext('2d');
    if (source instanceof ImageData) context.putImageData(source, 0, 0);
    else context.drawImage(source, 0, 0);
    previewTime.textContent = clock(ms, true);
    preview.dataset.ms = String(ms);
    preview.dataset.exact = exact ? '1' : '0';
  };
  var previewModule = function () {
    if (!previewer) {
      var query = new URLSearchParams(location.search);
      query.delete('t');
      previewer = document.createElement('iframe');
      previewer.name = 'vuro-preview';
      previewer.hidden = true;
      previewer.tabIndex = -1;
      previewer.setAttribute('aria-hidden', 'true');
      previewer.src = location.pathname + '?' + query.toString();
      document.body.appendChild(previewer);
    }
    var module = previewer.contentWindow && previewer.contentWindow.Module;
    if (module && module.previewEnded) {
      previewer.remove();  // a fresh one for the next hover
      previewer = null;
      return null;
    }
    return module && module.previewReady ? module : null;
  };
  var previewNext = function () {
    if (previewBusy || previewWanted === null || ended) return;
    var module = previewModule();
    if (!module) return setTimeout(previewNext, 100);  // still loading
    var ms = previewWanted;
    previewWanted = null;
    previewBusy = true;
    if (!module._vuro_watch_seek(ms)) {
      previewBusy = false;
      return;
    }
    (function done() {
      if (module._vuro_watch_seeking() !== 0 && !module.previewEnded) return setTimeout(done, 0);
      previewBusy = false;
      var screen = previewer && previewer.contentDocument.getElementById('screen');
      if (screen && !module.previewEnded && !preview.hidden) showPreview(screen, screen.width, screen.height, ms, true);
      previewNext();
    })();
  };
  seek.addEventListener('pointermove', function (event) {
    if (!ready || !Module.vuroCheckpoints || event.pointerType === 'touch') return;
    var box = seek.getBoundingClientRect();
    // Short of the last moment: a replay that ends with Quit ends the
    // program there.
    var ms = Math.round(Math.max(0, Math.min(1, (event.clientX - box.left) / box.width)) * Math.max(0, lengthMs - 1));
    var found = Module.vuroCheckpoints.previewAt(ms);
    if (!found) {
      preview.hidden = true;
      return;
    }
    if (preview.hidden || preview.dataset.exact !== '1') {
      var thumb = found.thumb;
      showPreview(new ImageData(thumb.rgba, thumb.width, thumb.height), thumb.width, thumb.height, found.ms, false);
    }
    var bar = document.getElementById('watch').getBoundingClientRect();
    preview.style.left = (event.clientX - bar.left) + 'px';
    preview.hidden = false;
    previewWanted = ms;
    previewNext();
  });
  seek.addEventListener('pointerleave', function () {
    preview.hidden = true;
    preview.dataset.exact = '0';
    previewWanted = null;
  });
  link.addEventListener('click', function () {
    var address = new URL(addressAt(moment()), location.href).href;
    link.dataset.link = address;
    var said = function (text) {
      link.textContent = text;
      setTimeout(function () { link.textContent = 'link to this moment'; }, 2000);
    };
    if (navigator.clipboard && navigator.clipboard.writeText)
      navigator.clipboard.writeText(address).then(function () { said('copied'); }, function () { said('not copied'); });
    else said('not copied');
  });

  // The keys of watching, wherever the focus is but on the speed's list.
  document.addEventListener('keydown', function (event) {
    if (!ready || event.ctrlKey || event.altKey || event.metaKey) return;
    if (event.target === speed && /^(Arrow|Home|End|Page|Enter| )/.test(event.key)) return;
    var key = event.key, now = moment(), done = true;
    if (key === ' ' || key === 'k' || key === 'K') {
      if (!event.repeat) setPaused(!paused());
    } else if (key === 'ArrowLeft') seekTo(now - 5000);
    else if (key === 'ArrowRight') seekTo(now + 5000);
    else if (key === ',' || key === '.') {
      setPaused(true);
      seekTo(now + (key === ',' ? -kFrameMs : kFrameMs));
    } else if (key === '-' || key === '[') stepSpeed(-1);
    else if (key === '+' || key === '=' || key === ']') stepSpeed(1);
    else if (key === 'Home') seekTo(0);
    else if (key === 'End') seekTo(lengthMs);
    else if (/^[0-9]$/.test(key)) seekTo(lengthMs * Number(key) / 10);
    else if (key === 'PageUp') {
      var before = levelStarts().filter(function (ms) { return ms < now - 2000; });
      seekTo(before.length ? before[before.length - 1] : 0);
    } else if (key === 'PageDown') {
      var after = levelStarts().filter(function (ms) { return ms > now + 1; });
      if (after.length) seekTo(after[0]);
    }
    else done = false;
    if (done) event.preventDefault();
  }, true);
  // A button takes Space on its release: the key above has done it.
  document.addEventListener('keyup', function (event) {
    if (ready && event.key === ' ' && event.target !== speed) event.preventDefault();
  }, true);
})();

document.getElementById('again').addEventListener('click', function () {
  // Everything saved was flushed when it was closed: a fresh start is a
  // reload, without a query parameter the program refused.
  if (Module.againAddress) location.assign(Module.againAddress);
  else location.reload();
});

document.getElementById('fullscreen').addEventListener('click', function (event) {
  event.currentTarget.blur();
  // A finger needs the on-screen keys in fullscreen too: the whole page.
  var stage = document.body.classList.contains('touch') ? document.documentElement : document.getElementById('stage');
  stage.requestFullscreen().then(function () {
    // In fullscreen the Keyboard Lock API hands Esc to the page, so it stays
    // the game's key; holding Esc still leaves fullscreen.
    if (navigator.keyboard && navigator.keyboard.lock) return navigator.keyboard.lock(['Escape']);
  }).catch(function (error) { console.warn('fullscreen:', error); });
});

document.addEventListener('fullscreenchange', function () {
  if (!document.fullscreenElement && navigator.keyboard && navigator.keyboard.unlock) navigator.keyboard.unlock();
});
