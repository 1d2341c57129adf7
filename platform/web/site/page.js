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
