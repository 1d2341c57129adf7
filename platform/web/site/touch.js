// The page where a finger plays: the on-screen keys (shown on a touch
// device, or from the first touch), the short help line, and the text
// input that brings up the device's keyboard for the signature. The keys
// reach the game as the keyboard's keys do: as key events on the window,
// which the program listens to.
(function () {
  var body = document.body;
  var typing = document.getElementById('typing');
  var keyboardKey = document.getElementById('keyboard');

  function useTouch() {
    if (body.classList.contains('touch')) return;
    body.classList.add('touch');
    if (!body.classList.contains('watching')) document.getElementById('help-text').textContent = 'Tap a target to shoot it.';
  }
  if (window.matchMedia && window.matchMedia('(pointer: coarse)').matches) useTouch();
  window.addEventListener('touchstart', useTouch, { capture: true, passive: true });

  function sendKey(type, code, key) {
    window.dispatchEvent(new KeyboardEvent(type, { code: code, key: key, bubbles: true, cancelable: true }));
  }
  var keyNames = { ArrowUp: 'ArrowUp', ArrowDown: 'ArrowDown', ArrowLeft: 'ArrowLeft', ArrowRight: 'ArrowRight',
    Enter: 'Enter', Escape: 'Escape', Space: ' ' };

  // A key is down while the finger is: the game reads some keys once a
  // frame (Esc in a level), and the program holds every press long enough.
  Array.prototype.forEach.call(document.querySelectorAll('#keys button[data-code]'), function (button) {
    var code = button.getAttribute('data-code');
    var down = false;
    function press(event) {
      event.preventDefault();  // no focus taken, no mouse events after it
      if (down) return;
      down = true;
      button.classList.add('held');
      if (event.pointerId !== undefined && button.setPointerCapture) button.setPointerCapture(event.pointerId);
      sendKey('keydown', code, keyNames[code]);
    }
    function release() {
      if (!down) return;
      down = false;
      button.classList.remove('held');
      sendKey('keyup', code, keyNames[code]);
    }
    button.addEventListener('pointerdown', press);
    button.addEventListener('pointerup', release);
    button.addEventListener('pointercancel', release);
    button.addEventListener('lostpointercapture', release);
    // A screen reader's or a keyboard's activation: a click with no pointer.
    button.addEventListener('click', function (event) {
      if (event.detail !== 0 || down) return;
      sendKey('keydown', code, keyNames[code]);
      sendKey('keyup', code, keyNames[code]);
    });
  });

  // ----------------------------------------------------- the signature
  // The program says when it reads the signature; the input takes the
  // focus, so the device's keyboard opens (where the browser allows it
  // without a tap, else the keyboard key opens it). Its text goes to the
  // game as typed characters; the game makes capitals of small letters.
  // A desktop's keyboard needs none of it: its page stays as it was.
  Module.onTypingWanted = function (wanted) {
    keyboardKey.hidden = !wanted;
    if (wanted && body.classList.contains('touch')) {
      typing.value = '';
      typing.focus({ preventScroll: true });
    } else {
      typing.blur();
    }
  };
  keyboardKey.addEventListener('pointerdown', function (event) {
    event.preventDefault();
    typing.focus({ preventScroll: true });
  });
  keyboardKey.addEventListener('click', function () { typing.focus({ preventScroll: true }); });

  // A real keyboard's keys reach the program from the window before the
  // input sees them (their default is then prevented): only a keyboard
  // that sends text without keys (a phone's, an input method) arrives here.
  typing.addEventListener('input', function (event) {
    var text = typing.value;
    typing.value = '';
    if (event.inputType === 'deleteContentBackward') {
      sendKey('keydown', 'Backspace', 'Backspace');
      sendKey('keyup', 'Backspace', 'Backspace');
      return;
    }
    if (event.inputType === 'insertLineBreak') text = '\n';
    for (var i = 0; i < text.length; i++) {
      if (text[i] === '\n') {
        sendKey('keydown', 'Enter', 'Enter');
        sendKey('keyup', 'Enter', 'Enter');
      } else {
        sendKey('keydown', '', text[i]);  // no key of its own: typed as the character
      }
    }
  });
  // "done" on a phone's keyboard ends the signature as Enter does.
  typing.addEventListener('change', function () { typing.value = ''; });
})();
