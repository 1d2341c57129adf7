// The game folder (/game) and the browser's storage (IndexedDB). Before
// main the stored files come into the folder, so the hiscores, the log and
// the savegame outlive a visit. Other tabs of the site share the storage:
// a flush writes only the files this page changed since it last read or
// wrote them, and the hiscore file is read again, fresh, under a lock all
// tabs honour (Web Locks) when the game merges its entries into it.
// The records are those IDBFS kept (a path, then its time, mode and
// bytes), so the saves of earlier versions of the page stay.
var vuroStorage = {
  folder: '/game',
  databaseName: '/game',
  databaseVersion: 21,
  storeName: 'FILE_DATA',
  // An answer that never comes counts as a failure after this long.
  timeoutMs: 10000,
  database: null,  // null: no storage, the game plays and keeps nothing
  stored: {},      // path -> the bytes the storage holds, as this page last saw them
  locks: {},       // path -> {count, release}
  warnedNoLocks: false,
  told: '',
  // A replay is watched (replay= in the address): it runs on a scratch
  // folder in memory, and the player's storage is never opened.
  watching: new URLSearchParams(location.search).has('replay'),
};
Module['vuroStorage'] = vuroStorage;

// What is wrong, on the page (a bar above the screen) and on
// the console.
vuroStorage.tell = function (text) {
  if (text === vuroStorage.told) return;  // a save's later steps fail alike
  vuroStorage.told = text;
  console.error('vuro: ' + text);
  if (Module['onStorageProblem']) Module['onStorageProblem'](text);
};

vuroStorage.describe = function (error) {
  if (!error) return 'no reason given';
  if (error.name) return error.name + (error.message ? ': ' + error.message : '');
  return String(error);
};

// A request or transaction as a promise; no answer in time is a failure.
vuroStorage.settle = function (start) {
  return new Promise(function (resolve, reject) {
    var timer = setTimeout(function () {
      reject(new Error('the browser did not answer in ' + vuroStorage.timeoutMs / 1000 + ' s'));
    }, vuroStorage.timeoutMs);
    var done = function (value) { clearTimeout(timer); resolve(value); };
    var failed = function (error) { clearTimeout(timer); reject(error); };
    try {
      start(done, failed);
    } catch (error) {
      failed(error);
    }
  });
};

vuroStorage.open = function () {
  var factory = typeof indexedDB !== 'undefined' ? indexedDB : null;
  if (!factory) return Promise.reject(new Error('IndexedDB is not available'));
  return vuroStorage.settle(function (done, failed) {
    var request = factory.open(vuroStorage.databaseName, vuroStorage.databaseVersion);
    request.onupgradeneeded = function () {
      var database = request.result;
      var store = database.objectStoreNames.contains(vuroStorage.storeName)
        ? request.transaction.objectStore(vuroStorage.storeName)
        : database.createObjectStore(vuroStorage.storeName);
      if (!store.indexNames.contains('timestamp')) store.createIndex('timestamp', 'timestamp', { unique: false });
    };
    request.onsuccess = function () { done(request.result); };
    request.onerror = function (event) {
      event.preventDefault();
      failed(request.error);
    };
    request.onblocked = function () { failed(new Error('another tab holds an older version of the storage open')); };
  });
};

// Every stored file: {path: bytes}.
vuroStorage.readAll = function (database) {
  return vuroStorage.settle(function (done, failed) {
    var files = {};
    var transaction = database.transaction([vuroStorage.storeName], 'readonly');
    transaction.objectStore(vuroStorage.storeName).openCursor().onsuccess = function (event) {
      var cursor = event.target.result;
      if (!cursor) return;
      var entry = cursor.value;
      if (typeof cursor.key === 'string' && entry && entry.contents) files[cursor.key] = new Uint8Array(entry.contents);
      cursor.continue();
    };
    transaction.oncomplete = function () { done(files); };
    transaction.onabort = function () { failed(transaction.error); };
  });
};

vuroStorage.readOne = function (path) {
  var database = vuroStorage.database;
  return vuroStorage.settle(function (done, failed) {
    var transaction = database.transaction([vuroStorage.storeName], 'readonly');
    var request = transaction.objectStore(vuroStorage.storeName).get(path);
    transaction.oncomplete = function () {
      var entry = request.result;
      done(entry && entry.contents ? new Uint8Array(entry.contents) : null);
    };
    transaction.onabort = function () { failed(transaction.error); };
  });
};

vuroStorage.sameBytes = function (a, b) {
  if (!a || !b || a.length !== b.length) return false;
  for (var i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
};

vuroStorage.putInFolder = function (path, bytes) {
  var folder = path.substring(0, path.lastIndexOf('/'));
  if (folder) FS.mkdirTree(folder);
  FS.writeFile(path, bytes);
};

vuroStorage.local = function (path) {
  try {
    return FS.readFile(path);
  } catch (error) {
    return null;
  }
};

// The game's files as they are now, {path: bytes}, without the package's
// data files: those come from the package on every visit.
vuroStorage.folderFiles = function () {
  var files = {};
  var visit = function (folder) {
    FS.readdir(folder).forEach(function (name) {
      if (name === '.' || name === '..') return;
      var path = folder + '/' + name;
      if (folder === vuroStorage.folder && FS.analyzePath('/data/' + name).exists) return;
      var mode = FS.stat(path).mode;
      if (FS.isDir(mode)) visit(path);
      else if (FS.isFile(mode)) files[path] = FS.readFile(path);
    });
  };
  visit(vuroStorage.folder);
  return files;
};

// Writes what this page changed (of the paths `only` takes, when given);
// true once the storage holds it (or when there is no storage, which the
// page has said).
vuroStorage.flush = function (only) {
  var database = vuroStorage.database;
  if (!database) return Promise.resolve(true);
  var now = vuroStorage.folderFiles();
  if (only) {
    var all = now, stored = vuroStorage.stored;
    now = {};
    Object.keys(all).forEach(function (path) { if (only(path)) now[path] = all[path]; });
    var deletes = Object.keys(stored).filter(function (path) { return only(path) && !(path in all); });
    return vuroStorage.write(now, deletes);
  }
  return vuroStorage.write(now, Object.keys(vuroStorage.stored).filter(function (path) { return !(path in now); }));
};

// Stores the files of `now` that differ from the stored ones, deletes
// `deletes`, in one transaction.
vuroStorage.write = function (now, deletes) {
  var database = vuroStorage.database;
  var puts = Object.keys(now).filter(function (path) {
    return !vuroStorage.sameBytes(now[path], vuroStorage.stored[path]);
  });
  if (puts.length === 0 && deletes.length === 0) return Promise.resolve(true);
  return vuroStorage.settle(function (done, failed) {
    var transaction = database.transaction([vuroStorage.storeName], 'readwrite');
    var store = transaction.objectStore(vuroStorage.storeName);
    var time = new Date();
    puts.forEach(function (path) {
      store.put({ timestamp: time, mode: FS.stat(path).mode, contents: now[path] }, path);
    });
    deletes.forEach(function (path) { store.delete(path); });
    transaction.oncomplete = function () { done(); };
    transaction.onabort = function () { failed(transaction.error); };
  }).then(function () {
    puts.forEach(function (path) { vuroStorage.stored[path] = now[path]; });
    deletes.forEach(function (path) { delete vuroStorage.stored[path]; });
    return true;
  }, function (error) {
    vuroStorage.tell('the browser would not store the game\'s files (' + vuroStorage.describe(error) +
      '): hiscores cannot be kept.');
    return false;
  });
};

// Takes the lock on `path` (relative to the current folder) that every tab
// of the site honours, then puts the stored file there as it is now: the
// game merges into what another tab saved meanwhile. Always 0: without
// the storage's answer the game merges into the copy it has.
vuroStorage.lock = function (name) {
  // A watched replay's files are its scratch folder's, nobody else's.
  if (vuroStorage.watching) return Promise.resolve(0);
  var path = PATH_FS.resolve(name);
  var held = vuroStorage.locks[path];
  if (held) {
    held.count++;
    return Promise.resolve(0);
  }
  held = vuroStorage.locks[path] = { count: 1, release: null };
  var acquired;
  if (typeof navigator !== 'undefined' && navigator.locks) {
    acquired = new Promise(function (resolve) {
      navigator.locks.request('vuro taplimo! ' + path, function () {
        return new Promise(function (release) {
          held.release = release;
          resolve();
        });
      }).catch(function (error) {
        // Refused (a sandboxed frame): the merge goes on without the lock.
        console.warn('vuro: no lock on ' + path, error);
        resolve();
      });
    });
  } else {
    if (!vuroStorage.warnedNoLocks) console.warn('vuro: no Web Locks here: two tabs saving at once may lose an entry');
    vuroStorage.warnedNoLocks = true;
    acquired = Promise.resolve();
  }
  return acquired.then(function () {
    if (!vuroStorage.database) return 0;
    return vuroStorage.readOne(path).then(function (bytes) {
      if (bytes === null) {
        delete vuroStorage.stored[path];
      } else {
        if (!vuroStorage.sameBytes(bytes, vuroStorage.local(path))) vuroStorage.putInFolder(path, bytes);
        vuroStorage.stored[path] = bytes;
      }
      return 0;
    }, function (error) {
      console.warn('vuro: ' + path + ' could not be read again from the storage', error);
      return 0;
    });
  });
};

vuroStorage.unlock = function (name) {
  var path = PATH_FS.resolve(name);
  var held = vuroStorage.locks[path];
  if (!held || --held.count > 0) return;
  delete vuroStorage.locks[path];
  if (held.release) held.release();
};

// The program ended, maybe inside a save that a failure cut short: no
// other tab may wait for its locks.
vuroStorage.unlockAll = function () {
  Object.keys(vuroStorage.locks).forEach(function (path) {
    var held = vuroStorage.locks[path];
    delete vuroStorage.locks[path];
    if (held.release) held.release();
  });
};

// The storage is read while the program and its data are still on the
// way: main waits for both, not for one after the other.
vuroStorage.opening = vuroStorage.open().then(function (database) {
  return vuroStorage.readAll(database).then(function (files) {
    return { database: database, files: files };
  });
}).catch(function (error) {
  return { error: error };
});

Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  FS.mkdir(vuroStorage.folder);
  if (vuroStorage.watching) return;
  addRunDependency('vuro-game-folder');
  var noStorage = function (error) {
    vuroStorage.database = null;
    vuroStorage.tell('the browser gives this page no storage (' + vuroStorage.describe(error) +
      '): the game plays, but hiscores cannot be kept.');
  };
  vuroStorage.opening.then(function (read) {
    if (read.error) throw read.error;
    Object.keys(read.files).forEach(function (path) {
      if (path.indexOf(vuroStorage.folder + '/') !== 0) return;
      vuroStorage.putInFolder(path, read.files[path]);
      vuroStorage.stored[path] = read.files[path];
    });
    vuroStorage.database = read.database;
  }).catch(noStorage).then(function () {
    removeRunDependency('vuro-game-folder');
  });
});
