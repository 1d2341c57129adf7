// What the checkpoints of a watched replay (replay_checkpoints.cpp) call
// in the page: replay_checkpoints.js's Module["vuroCheckpoints"], linked
// with --js-library and declared in replay_checkpoints_library.h.
mergeInto(LibraryManager.library, {
  // Both sleep (ASYNCIFY_IMPORTS): the copy is made, or put back, once the
  // program's stack has been unwound into memory.
  vuro_checkpoint_take__deps: ["$callUserCallback"],
  vuro_checkpoint_take: function (slot, atNs, end, sp, rgba, width, height) {
    return Asyncify.handleSleep(function (wakeUp) {
      Promise.resolve().then(function () {
        Module["vuroCheckpoints"].take(slot, atNs, end, sp, rgba, width, height);
        callUserCallback(function () { wakeUp(0); });
      });
    });
  },

  vuro_checkpoint_restore__deps: ["$callUserCallback"],
  vuro_checkpoint_restore: function (targetNs, end, paused, speed) {
    return Asyncify.handleSleep(function (wakeUp) {
      Promise.resolve().then(function () {
        var back = Module["vuroCheckpoints"].restore(targetNs, end, paused !== 0, speed);
        // Into the copy's own sleep, which returns 1.
        callUserCallback(function () { wakeUp(back ? 1 : 0); });
      });
    });
  },

  vuro_checkpoint_wanted: function (slot) {
    return Module["vuroCheckpoints"].wanted(slot) ? 1 : 0;
  },

  vuro_checkpoint_before: function (ns) {
    var copy = Module["vuroCheckpoints"].before(ns);
    return copy ? copy.atNs : -1;
  },

  // 0: the moment wanted, 1: paused, 2: the speed.
  vuro_checkpoint_wish: function (what) {
    var resume = Module["vuroCheckpoints"].resume;
    return what === 0 ? resume.targetNs : what === 1 ? (resume.paused ? 1 : 0) : resume.speed;
  },

  vuro_checkpoint_resumed: function () {
    // The replay is not over any more, where it was.
    if (Module["replayOver"] && Module["vuroBoard"]) {
      Module["replayOver"] = false;
      Module["vuroBoard"].sayWatched();
    }
  },

  vuro_checkpoints_drop: function () {
    Module["vuroCheckpoints"].drop();
  },
});
