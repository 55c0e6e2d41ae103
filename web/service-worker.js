// Keeps the page working without its server. The first load caches the
// page, its scripts, the WebAssembly and the sample under a cache named for
// this build; every later request of the site is answered from that cache
// (the server only for what it lacks), so a reload works offline and the
// page can be installed. A new build has a new name: its worker caches
// anew, then removes the caches of older builds.
'use strict';

const Build = '@BUILD@';  // web/build-site puts the hash of the site's files here
const CacheName = 'kalderex-' + Build;
const Files = ['./', 'index.html', 'page.css', 'served.js', 'manifest.webmanifest', 'icon.svg',
  'page.js', 'elements.js', 'glyphs.js', 'tree.js', 'preview.js', 'replace.js', 'voc.js',
  'zip-format.js', 'worker.js', 'zipper.js', 'packer.js', 'kalderex.js', 'kalderex.wasm',
  'kalderex-pack.js', 'kalderex-pack.wasm', 'SAMPLE.ARC'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CacheName).then((cache) => cache.addAll(Files))
      .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys().then((names) => Promise.all(names
      .filter((name) => name.startsWith('kalderex-') && name !== CacheName)
      .map((name) => caches.delete(name))))
      .then(() => self.clients.claim()));
});

// The page's address may carry a query ("?memory-limit="): the cached page
// answers it all the same.
self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== location.origin) return;
  event.respondWith(caches.open(CacheName)
      .then((cache) => cache.match(request, {ignoreSearch: true}))
      .then((cached) => cached || fetch(request)));
});
