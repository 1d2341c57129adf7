// The board from the page: fetches with a deadline and a bounded
// answer, the sender of signed games' replays (in the background: the
// game never waits for it), and the line under the canvas. What to make of
// an answer is the game's own code (page_board.cpp), as natively.
var vuroBoard = {
  answerLimit: 64 * 1024,  // as the native sender reads at most
  postTimeoutMs: 120000,   // a verification may take the server a while
  getTimeoutMs: 15000,
  base: '',                // the board's URL, without a trailing '/'
  queue: [],               // names in unsent/, oldest first
  busy: false,
};
Module['vuroBoard'] = vuroBoard;

// The board that served this page: vuro-board serves the site under
// /play/. '' for a page served elsewhere.
vuroBoard.servingBase = function () {
  var path = location.pathname;
  var at = path.lastIndexOf('/play/');
  if (at < 0 || path.substring(at + 6).indexOf('/') >= 0) return '';
  return location.origin + path.substring(0, at);
};

vuroBoard.describe = function (error) {
  if (!error) return 'no reason given';
  return error.name ? error.name + (error.message ? ': ' + error.message : '') : String(error);
};

// {status, bytes, failure}: status 0 with the failure when no whole answer
// came in time or it was over `limit` bytes. Redirects are not followed,
// no cookies go.
vuroBoard.fetchBytes = function (url, init, limit, timeoutMs) {
  var controller = new AbortController();
  var timedOut = false;
  var timer = setTimeout(function () { timedOut = true; controller.abort(); }, timeoutMs);
  var options = { signal: controller.signal, redirect: 'error', credentials: 'omit', cache: 'no-store' };
  for (var key in init) options[key] = init[key];
  var over = function () { return { status: 0, bytes: null, failure: 'the answer is over ' + limit + ' bytes' }; };
  return fetch(url, options).then(function (response) {
    if (Number(response.headers.get('Content-Length')) > limit) {
      controller.abort();
      return over();
    }
    var reader = response.body.getReader();
    var chunks = [], size = 0;
    var pump = function () {
      return reader.read().then(function (step) {
        if (step.done) return true;
        size += step.value.length;
        if (size > limit) {
          controller.abort();
          return false;
        }
        chunks.push(step.value);
        return pump();
      });
    };
    return pump().then(function (whole) {
      if (!whole) return over();
      var bytes = new Uint8Array(size), at = 0;
      chunks.forEach(function (chunk) { bytes.set(chunk, at); at += chunk.length; });
      return { status: response.status, bytes: bytes, failure: '' };
    });
  }).catch(function (error) {
    return { status: 0, bytes: null,
      failure: timedOut ? 'no answer in ' + timeoutMs / 1000 + ' s' : vuroBoard.describe(error) };
  }).finally(function () { clearTimeout(timer); });
};

// The line under the canvas: the world rank (with the table's page that
// holds it), or why a replay waits.
vuroBoard.tell = function (text, rank) {
  console.error('vuro: ' + text);
  var line = document.getElementById('board');
  if (!line) return;
  line.textContent = '';
  if (rank > 0) {
    var link = document.createElement('a');
    // The rank is among every game: that view's page holds it.
    link.href = vuroBoard.base + '/?page=' + Math.ceil(rank / 20) + '&per=game';
    link.textContent = text;
    line.appendChild(link);
  } else {
    line.textContent = text;
  }
  line.hidden = false;
};

// A replay of unsent/ to go; `signed` is the game's own key for the
// signature it carries (0: a replay of an earlier visit).
vuroBoard.send = function (name, signed) {
  vuroBoard.queue.push({ name: name, signed: signed });
  vuroBoard.pump();
};

vuroBoard.text = function (bytes) { return bytes ? new TextDecoder().decode(bytes) : ''; };

// Calls the game's export `call` with `texts` as C strings first, then
// `numbers`. Not ccall: while the game sleeps it answers with a promise.
vuroBoard.call = function (call, texts, numbers) {
  var held = texts.map(function (text) {
    var size = lengthBytesUTF8(text) + 1;
    var at = _malloc(size);
    stringToUTF8(text, at, size);
    return at;
  });
  try {
    return call.apply(null, held.concat(numbers));
  } finally {
    held.forEach(function (at) { _free(at); });
  }
};

// Replays go compressed, as the native sender's do: the table takes 8 MiB
// of replay in 1 MiB of body. Null where the browser cannot compress.
vuroBoard.gzip = function (bytes) {
  if (typeof CompressionStream === 'undefined') return Promise.resolve(null);
  return new Response(new Blob([bytes]).stream().pipeThrough(new CompressionStream('gzip'))).arrayBuffer()
    .then(function (buffer) { return new Uint8Array(buffer); }, function () { return null; });
};

// The player's key (docs/board.md, "Players"): Web Crypto's Ed25519, kept
// in the page's storage. A browser without it sends anonymously.
vuroBoard.base64url = function (bytes) {
  var text = '';
  for (var i = 0; i < bytes.length; i++) text += String.fromCharCode(bytes[i]);
  return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
};
vuroBoard.playerKey = function () {
  if (vuroBoard.keyPromise) return vuroBoard.keyPromise;
  var subtle = typeof crypto !== 'undefined' && crypto.subtle;
  vuroBoard.privateNames = /(^|[?&])board_names=private(&|$)/.test(location.search);
  var anonymous = function (why) {
    console.warn('vuro: world table: ' + why + '; games are sent anonymously');
    return null;
  };
  if (!subtle) vuroBoard.sayNames();
  if (!subtle) return (vuroBoard.keyPromise = Promise.resolve(anonymous('this page has no Web Crypto')));
  var kept = null;
  try {
    kept = localStorage.getItem('vuro-player-key');
  } catch (error) { /* storage refused: a key for this page's life */ }
  if (kept) {
    vuroBoard.keyPromise = Promise.resolve().then(function () {
      var jwk = JSON.parse(kept);
      return subtle.importKey('jwk', jwk, { name: 'Ed25519' }, false, ['sign']).then(function (key) {
        return { key: key, player: jwk.x };
      });
    }).catch(function () { return anonymous('the kept player key is damaged (left as it is)'); });
  } else {
    vuroBoard.sayNames();
    vuroBoard.keyPromise = subtle.generateKey({ name: 'Ed25519' }, true, ['sign', 'verify']).then(function (pair) {
      return subtle.exportKey('jwk', pair.privateKey).then(function (jwk) {
        try {
          localStorage.setItem('vuro-player-key', JSON.stringify(jwk));
        } catch (error) { /* kept for this page's life only */ }
        return { key: pair.privateKey, player: jwk.x };
      });
    }, function () { return anonymous('this browser has no Ed25519 in Web Crypto'); });
  }
  return vuroBoard.keyPromise;
};
// Before the first send (a new key): what a replay makes public. Once: the
// key is kept afterwards.
vuroBoard.sayNames = function () {
  var text = vuroBoard.privateNames
    ? 'A replay sent to the world table carries the hiscore table this game started with, its names sent as ANONYMOUS (board_names=private).'
    : 'A replay sent to the world table carries the hiscore table this game started with, with the names of everyone who played here; board_names=private in the address sends them as ANONYMOUS.';
  console.info('vuro: ' + text);
  // Over the picture too, in fewer words: fullscreen hides the line.
  if (typeof _vuro_board_names_notice === 'function') _vuro_board_names_notice(vuroBoard.privateNames ? 1 : 0);
  var line = document.getElementById('board');
  if (!line || !line.parentNode || document.getElementById('board-names')) return;
  var said = document.createElement('p');
  said.id = 'board-names';
  said.textContent = text;
  line.parentNode.insertBefore(said, line.nextSibling);
};
// The headers of a signed replay, {} when anonymous.
vuroBoard.signedHeaders = function (replay) {
  return vuroBoard.playerKey().then(function (mine) {
    if (!mine) return {};
    return crypto.subtle.sign({ name: 'Ed25519' }, mine.key, replay).then(function (signature) {
      return { 'Vuro-Player': mine.player, 'Vuro-Signature': vuroBoard.base64url(new Uint8Array(signature)) };
    }, function () { return {}; });
  });
};

vuroBoard.pump = function () {
  if (vuroBoard.busy || vuroBoard.queue.length === 0) return;
  vuroBoard.busy = true;
  var next = vuroBoard.queue.shift();
  var size = vuroBoard.call(_vuro_board_take, [next.name], []);
  var done = function () {
    // The folder's changes reach the storage; the game's files are left
    // to the game's own saves.
    return Module['vuroStorage'].flush(function (path) { return path.indexOf('/game/unsent/') === 0; }).then(function () {
      vuroBoard.busy = false;
      vuroBoard.pump();
    });
  };
  if (size < 0) {
    done();
    return;
  }
  var replay = HEAPU8.slice(_vuro_board_taken(), _vuro_board_taken() + size);
  var player = '';
  Promise.all([vuroBoard.gzip(replay), vuroBoard.signedHeaders(replay)]).then(function (ready) {
    var zipped = ready[0];
    player = ready[1]['Vuro-Player'] || '';
    var headers = Object.assign({ 'Content-Type': 'text/plain; charset=utf-8' }, ready[1]);
    if (zipped) headers['Content-Encoding'] = 'gzip';
    return vuroBoard.fetchBytes(vuroBoard.base + '/api/entries', { method: 'POST', body: zipped || replay, headers: headers },
      vuroBoard.answerLimit, vuroBoard.postTimeoutMs);
  }).then(function (answer) {
    var rank = vuroBoard.call(_vuro_board_settle, [next.name, vuroBoard.text(answer.bytes), answer.failure, player],
      [answer.status, next.signed]);
    if (rank <= 0) return;
    return vuroBoard.fetchBytes(vuroBoard.base + '/api/entries?limit=1&per=game', {}, vuroBoard.answerLimit,
      vuroBoard.getTimeoutMs).then(function (table) {
      vuroBoard.call(_vuro_board_ranked, [table.status === 200 ? vuroBoard.text(table.bytes) : ''], [rank]);
    });
  }).then(done, function (error) {
    console.error('vuro: world table:', error);
    done();
  });
};

// Watching a replay: the page says so, whose it is (the entry's name and
// score, asked of the board), and offers the game.
vuroBoard.watched = { whose: '', detail: '' };
vuroBoard.sayWatched = function () {
  var said = document.getElementById('watched');
  if (!said) return;
  said.textContent = (Module['replayOver'] ? 'The replay is over: ' : 'Watching ') + vuroBoard.watched.whose +
    vuroBoard.watched.detail + '. ';
};

Module['onWatching'] = function (whose, playYourself, entry) {
  var line = document.getElementById('board');
  if (!line) return;
  var said = document.createElement('span');
  said.id = 'watched';
  line.textContent = '';
  line.appendChild(said);
  vuroBoard.watched.whose = whose;
  vuroBoard.sayWatched();
  if (entry) {
    vuroBoard.fetchBytes(entry, {}, vuroBoard.answerLimit, vuroBoard.getTimeoutMs).then(function (answer) {
      var found = null;
      try {
        found = answer.status === 200 ? JSON.parse(vuroBoard.text(answer.bytes)) : null;
      } catch (error) {
        found = null;
      }
      if (!found || typeof found.name !== 'string' || !Number.isSafeInteger(found.score)) return;
      vuroBoard.watched.detail = ', ' + found.name.substring(0, 40) + ' with ' + found.score + ' points' +
        (Number.isSafeInteger(found.rank) ? ', world rank ' + found.rank : '');
      vuroBoard.sayWatched();
    });
  }
  var link = document.createElement('a');
  link.id = 'play-yourself';
  link.href = location.pathname + (playYourself ? '?' + playYourself : '');
  link.textContent = 'play yourself';
  line.appendChild(link);
  line.hidden = false;
  document.title = 'replay - vuro taplimo!';
};

Module['onReplayOver'] = function () {
  Module['replayOver'] = true;
  vuroBoard.sayWatched();
};
