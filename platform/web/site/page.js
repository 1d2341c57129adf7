// The page around the program: the console, the fullscreen button (with
// Esc kept for the game), and "play again" once the program has ended.
var Module = {
  print: function (text) { console.log(text); },
  printErr: function (text) { console.error(text); },
  onProgramEnd: function () {
    var again = document.getElementById('again');
    again.hidden = false;
    again.focus();
  },
};

document.getElementById('again').addEventListener('click', function () {
  // Everything saved was flushed when it was closed: a fresh start is a reload.
  location.reload();
});

document.getElementById('fullscreen').addEventListener('click', function (event) {
  event.currentTarget.blur();
  var stage = document.getElementById('stage');
  stage.requestFullscreen().then(function () {
    // In fullscreen the Keyboard Lock API hands Esc to the page, so it stays
    // the game's key; holding Esc still leaves fullscreen.
    if (navigator.keyboard && navigator.keyboard.lock) return navigator.keyboard.lock(['Escape']);
  }).catch(function (error) { console.warn('fullscreen:', error); });
});

document.addEventListener('fullscreenchange', function () {
  if (!document.fullscreenElement && navigator.keyboard && navigator.keyboard.unlock) navigator.keyboard.unlock();
});
