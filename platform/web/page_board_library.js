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
    return Asyncify.handleAsync(async function () {
      return await vuroFetchInto(UTF8ToString(url), path, limit, timeoutMs);
    });
  },

  vuro_fetch_watched__deps: ["$vuroFetchInto"],
  vuro_fetch_watched: function (url, path, limit, timeoutMs) {
    return Asyncify.handleAsync(async function () {
      return await vuroFetchInto(new URL(UTF8ToString(url), location.href).href, path, limit, timeoutMs);
    });
  },

  // The bytes into the file `path`, the failure kept for
  // vuro_fetch_failure: a promise of the status.
  $vuroFetchInto__deps: ["$FS"],
  $vuroFetchInto: async function (address, path, limit, timeoutMs) {
    var answer = await Module["vuroBoard"].fetchBytes(address, {}, limit, timeoutMs);
    Module["vuroBoard"].lastFailure = answer.failure;
    if (answer.bytes) FS.writeFile(UTF8ToString(path), answer.bytes);
    return answer.status;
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
