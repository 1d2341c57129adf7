// What the page's world table code (page_board.cpp, replay_watch.cpp)
// calls in the page: board.js's Module["vuroBoard"], linked with
// --js-library and declared in page_board_library.h.
mergeInto(LibraryManager.library, {
  vuro_serving_board__deps: ["$vuroNewCString"],
  vuro_serving_board: function () {
    return vuroNewCString(Module["vuroBoard"].servingBase());
  },

  // The fetches are asynchronous imports (ASYNCIFY_IMPORTS).
  vuro_fetch_into__deps: ["$vuroFetchInto"],
  vuro_fetch_into: function (url, path, limit, timeoutMs) {
    return Asyncify.handleAsync(function () {
      return vuroFetchInto(url, false, path, limit, timeoutMs);
    });
  },

  vuro_fetch_watched__deps: ["$vuroFetchInto"],
  vuro_fetch_watched: function (url, path, limit, timeoutMs) {
    return Asyncify.handleAsync(function () {
      return vuroFetchInto(url, true, path, limit, timeoutMs);
    });
  },

  // The bytes into the file `path`, the failure kept for
  // vuro_fetch_failure: a promise of the status. It never rejects: the
  // program would sleep on for good (an address no URL can be, say).
  $vuroFetchInto__deps: ["$FS"],
  $vuroFetchInto: async function (url, relative, path, limit, timeoutMs) {
    var board = Module["vuroBoard"];
    try {
      var address = UTF8ToString(url);
      if (relative) address = new URL(address, location.href).href;
      var answer = await board.fetchBytes(address, {}, limit, timeoutMs);
      board.lastFailure = answer.failure;
      if (answer.bytes) FS.writeFile(UTF8ToString(path), answer.bytes);
      return answer.status;
    } catch (error) {
      board.lastFailure = board.describe(error);
      return 0;
    }
  },

  vuro_fetch_failure__deps: ["$vuroNewCString"],
  vuro_fetch_failure: function () {
    return vuroNewCString(Module["vuroBoard"].lastFailure || "");
  },

  vuro_board_use: function (base) {
    Module["vuroBoard"].base = UTF8ToString(base);
  },

  vuro_board_send: function (name, signedKey) {
    Module["vuroBoard"].send(UTF8ToString(name), signedKey);
  },

  vuro_board_tell_page: function (line, rank) {
    Module["vuroBoard"].tell(UTF8ToString(line), rank);
  },
});
