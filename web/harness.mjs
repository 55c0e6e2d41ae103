// What the browser test and the measurements share: the built site served
// from 127.0.0.1, Debian's Chromium started headless with a profile of its
// own, and the memory it holds.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

import puppeteer from 'puppeteer-core';

const Types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.svg': 'image/svg+xml',
  '.webmanifest': 'application/manifest+json',
};

// Serves the files of the site folder, and nothing else, on a free port of
// 127.0.0.1 until closed.
export function ServeSite(site) {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    const file = path.join(site, name === '/' ? 'index.html' : name);
    if (!file.startsWith(site + path.sep) || !fs.existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {'Content-Type': Types[path.extname(file)] || 'application/octet-stream'});
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// Chromium (CHROMIUM, default /usr/bin/chromium) with a new, empty profile
// in the scratch folder and nothing that talks to the network by itself.
export function LaunchChromium(scratch) {
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');  // root has no user namespace sandbox
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    userDataDir: fs.mkdtempSync(path.join(scratch, 'profile-')),
    args,
    ignoreDefaultArgs: ['--enable-automation'],
    protocolTimeout: 300_000,
  });
}

// The memory of the browser and every process below it, in bytes: the sum
// of their proportional set sizes (a page shared by several processes
// counts once in all).
export function BrowserMemory(pid) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const parent = Number(/^PPid:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${entry}/status`, 'utf8'))[1]);
      children.set(Number(entry), parent);
    } catch {
      // gone in between
    }
  }
  let total = 0;
  const walk = (id) => {
    try {
      const rollup = fs.readFileSync(`/proc/${id}/smaps_rollup`, 'utf8');
      total += Number((/^Pss:\s+(\d+)/m.exec(rollup) || [0, 0])[1]) * 1024;
    } catch {
      // gone in between
    }
    for (const [child, parent] of children) if (parent === id) walk(child);
  };
  walk(pid);
  return total;
}
