// Before main: the game folder comes back from the browser's storage
// (IndexedDB), so the hiscores, the log and the savegame outlive a visit.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  FS.mkdir('/game');
  FS.mount(IDBFS, {}, '/game');
  addRunDependency('vuro-game-folder');
  FS.syncfs(true, function (error) {
    if (error) console.error('vuro: the saved game folder could not be read', error);
    removeRunDependency('vuro-game-folder');
  });
});
