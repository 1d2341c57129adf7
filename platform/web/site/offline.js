// The site keeps itself for a visit without a network (sw.js); the
// hiscores stay in the page's own storage, untouched by it.
if ('serviceWorker' in navigator && window.isSecureContext) {
  window.addEventListener('load', function () {
    navigator.serviceWorker.register('sw.js').catch(function (error) {
      console.warn('offline copy:', error);
    });
  });
}
