// The page's half of the web backend: the functions the C++ side imports
// (page_library.h), linked with --js-library. The page around the canvas
// (site/page.js, touch.js) listens on the Module["on..."] hooks; the
// storage is pre.js's Module["vuroStorage"].
mergeInto(LibraryManager.library, {
  // ------------------------------------------------------------ the canvas
  // The whole picture is in `rgba`; only the rectangle at x, y of w by h
  // pixels changed since the last present, and only that is copied in.
  vuro_present: function (rgba, width, height, x, y, w, h) {
    var canvas = document.getElementById("screen");
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    // The context and the picture's view on the program's memory are kept
    // from one present to the next; a new view when the memory grew (its
    // old buffer is gone) or the picture moved or changed its size.
    var kept = Module["vuroPresent"];
    if (!kept || kept.canvas !== canvas || kept.rgba !== rgba || kept.image.data.buffer !== HEAPU8.buffer ||
        kept.image.width !== width || kept.image.height !== height) {
      kept = Module["vuroPresent"] = {
        canvas: canvas, context: canvas.getContext("2d"), rgba: rgba,
        image: new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4), width, height)
      };
    }
    kept.context.putImageData(kept.image, 0, 0, x, y, w, h);
    Module["framesPresented"] = (Module["framesPresented"] || 0) + 1;
    Module["pixelsPresented"] = (Module["pixelsPresented"] || 0) + w * h;
  },

  // The picture a whole present would show now, for the page's tests to
  // hold the canvas to: in Module.wholePicture.
  vuro_offer_whole_picture: function (rgba, width, height) {
    Module["wholePicture"] = { width: width, height: height, rgba: HEAPU8.slice(rgba, rgba + width * height * 4) };
  },

  // The notice canvas (page_notice.cpp) at the screen canvas's size;
  // `rgba` null clears it.
  vuro_draw_notice: function (rgba, width, height) {
    var canvas = document.getElementById("notice");
    if (!canvas) return;
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    var context = canvas.getContext("2d");
    context.clearRect(0, 0, width, height);
    if (rgba) {
      var bytes = HEAPU8.slice(rgba, rgba + width * height * 4);
      context.putImageData(new ImageData(new Uint8ClampedArray(bytes.buffer), width, height), 0, 0);
    }
  },

  // The emulated instant of the screen on the canvas, in nanoseconds: the
  // tests match it with the native program's screen of that instant.
  vuro_frame_shown: function (ns) {
    Module["frameShownAtNs"] = ns;
  },

  // -------------------------------------------------------------- sleeping
  // Sleeps `ms` milliseconds (none: until woken), or less when vuro_wake
  // comes first. An asynchronous import (ASYNCIFY_IMPORTS). The program
  // goes on from a timer, as after emscripten_sleep, so that an end of the
  // program there is no unhandled rejection.
  vuro_sleep_until_input__deps: ["$callUserCallback"],
  vuro_sleep_until_input: function (ms) {
    Asyncify.handleSleep(function (wakeUp) {
      var timer = 0;
      var go = function () {
        if (Module["vuroWake"] !== wake) return;
        Module["vuroWake"] = null;
        clearTimeout(timer);
        callUserCallback(wakeUp);
      };
      var wake = function () { setTimeout(go, 0); };
      Module["vuroWake"] = wake;
      if (ms >= 0) timer = setTimeout(go, ms);
    });
  },

  // From an event handler, which runs inside the program's code: the sleep
  // ends from a timer of its own.
  vuro_wake: function () {
    if (Module["vuroWake"]) Module["vuroWake"]();
  },

  // ----------------------------------------------------------------- input
  vuro_page_has_focus: function () {
    return document.hasFocus() && document.visibilityState === "visible" ? 1 : 0;
  },

  // The page brings up the device's keyboard for the signature (touch.js).
  vuro_typing_wanted: function (wanted) {
    if (Module["onTypingWanted"]) Module["onTypingWanted"](wanted !== 0);
  },

  // The gamepads of the standard mapping, merged: into `out` the eight
  // buttons in machine::PadButton's order, then the left stick and the
  // right trigger in SDL's axis range. Returns how many pads there are.
  vuro_read_pads: function (out) {
    var pads = navigator.getGamepads ? navigator.getGamepads() : [];
    var buttons = [0, 1, 8, 9, 12, 13, 14, 15];  // A, B, Back, Start, the D-pad's up, down, left, right
    var held = [0, 0, 0, 0, 0, 0, 0, 0], x = 0, y = 0, trigger = 0, found = 0;
    for (var i = 0; pads && i < pads.length; i++) {
      var pad = pads[i];
      if (!pad || !pad.connected || pad.mapping !== "standard") continue;
      found++;
      for (var k = 0; k < buttons.length; k++) {
        var button = pad.buttons[buttons[k]];
        if (button && button.pressed) held[k] = 1;
      }
      var px = pad.axes[0] || 0, py = pad.axes[1] || 0;
      if (px * px + py * py > x * x + y * y) { x = px; y = py; }
      if (pad.buttons[7] && pad.buttons[7].value > trigger) trigger = pad.buttons[7].value;
    }
    var at = out >> 2;
    for (var b = 0; b < 8; b++) HEAP32[at + b] = held[b];
    var axis = function (v) { return Math.max(-32768, Math.min(32767, Math.round(v * 32767))); };
    HEAP32[at + 8] = axis(x);
    HEAP32[at + 9] = axis(y);
    HEAP32[at + 10] = axis(trigger);
    return found;
  },

  // --------------------------------------------------------------- storage
  // The game folder's changes into the browser's storage (pre.js); 1 when
  // they got there. An asynchronous import.
  vuro_sync_files: function () {
    return Asyncify.handleAsync(async function () {
      return (await Module["vuroStorage"].flush()) ? 1 : 0;
    });
  },

  // The lock all tabs honour, with the stored file brought into the
  // folder: 0 or a DOS error. An asynchronous import.
  vuro_lock_file: function (path) {
    return Asyncify.handleAsync(async function () {
      return await Module["vuroStorage"].lock(UTF8ToString(path));
    });
  },

  vuro_unlock_file: function (path) {
    Module["vuroStorage"].unlock(UTF8ToString(path));
  },

  vuro_unlock_all_files: function () {
    Module["vuroStorage"].unlockAll();
  },

  // ----------------------------------------------------- the page's hooks
  // The address's query string without its '?', for the program to read
  // (web_start.cpp); the caller frees it.
  vuro_query_string__deps: ["$vuroNewCString"],
  vuro_query_string: function () {
    return vuroNewCString(location.search.length > 1 ? location.search.substring(1) : "");
  },

  // "play again" after a bad value: the page without that parameter.
  vuro_offer_address: function (query) {
    var text = UTF8ToString(query);
    Module["againAddress"] = location.pathname + (text ? "?" + text : "") + location.hash;
  },

  // The page's words stop saying what is not happening (a replay watched).
  vuro_refused: function () {
    if (Module["onRefused"]) Module["onRefused"]();
  },

  // Whose replay is watched, the address to play oneself and the world
  // table's entry ("" for a replay file).
  vuro_show_watching: function (whose, address, entry) {
    if (Module["onWatching"]) Module["onWatching"](UTF8ToString(whose), UTF8ToString(address), UTF8ToString(entry));
  },

  // The watched replay's length, for the page's controls (page.js).
  vuro_watch_ready: function (lengthMs) {
    if (Module["onWatchReady"]) Module["onWatchReady"](lengthMs);
  },

  // A level started or a signature was made at `ms` of a watched replay:
  // a mark on the page's seek bar, a stop for Page Up and Page Down.
  vuro_watch_mark: function (signature, ms) {
    if (Module["onWatchMark"]) Module["onWatchMark"](signature ? "signature" : "level", ms);
  },

  vuro_replay_over: function () {
    if (Module["onReplayOver"]) Module["onReplayOver"]();
  },

  // No checkpoint before the moment: the page again at t= of it (page.js).
  vuro_watch_reload: function (ms) {
    if (Module["onWatchReload"]) Module["onWatchReload"](ms);
  },

  vuro_program_ended: function () {
    if (Module["onProgramEnd"]) Module["onProgramEnd"]();
  },

  // ------------------------------------------------------------ shared
  // `text` as a C string in the program's memory, which the caller frees.
  $vuroNewCString: function (text) {
    var size = lengthBytesUTF8(text) + 1;
    var at = _malloc(size);
    stringToUTF8(text, at, size);
    return at;
  },
});
