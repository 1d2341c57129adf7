// The headless program under node: it reads its settings from the
// environment like the native one, so node's environment is handed in.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  for (var name in process.env) ENV[name] = process.env[name];
});
