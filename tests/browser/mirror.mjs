// A stand-in for the remote mirror: a real HTTPS server on 127.0.0.1 with a throwaway
// self-signed certificate, serving /library/<file> (readable cross-origin) and
// /skins/<name>.jpg from given folders, and recording every request it gets.
// Chromium reaches it under the mirror's host name: pass `hosts` and `browserArgs` to the
// harness's launchBrowser or openPlayer, which map that host to this server (every other
// name fails to resolve) and accept its certificate.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, existsSync, statSync, rmSync } from 'node:fs';
import https from 'node:https';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { MIRROR_ORIGIN } from './harness.mjs';

// The host of the origin the binary and its page were built with.
export const MIRROR_HOST = new URL(MIRROR_ORIGIN).hostname;
export { MIRROR_ORIGIN };

// A fresh key and certificate for host, made by openssl in dir.
function makeCertificate(dir, host) {
  const key = path.join(dir, 'mirror-key.pem'), cert = path.join(dir, 'mirror-cert.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1',
    '-keyout', key, '-out', cert, '-subj', '/CN=' + host,
    '-addext', 'subjectAltName=DNS:' + host], { stdio: 'ignore' });
  return { key: readFileSync(key), cert: readFileSync(cert) };
}

// A file name straight inside a folder: no separators, no dot-only names.
function fileIn(dir, name) {
  if (!dir || !/^[A-Za-z0-9._-]+$/.test(name) || /^\.+$/.test(name)) return null;
  const p = path.join(dir, name);
  return existsSync(p) && statSync(p).isFile() ? p : null;
}

// Starts the mirror. Options: libraryDir, skinsDir (either may be absent: every request
// under it then gets 404), dir (where the certificate goes; else a temporary folder that
// close() removes).
// Resolves to { port, requests, hits, hosts, browserArgs, close }; requests holds
// { method, path, headers } in arrival order.
export async function startMirror({ libraryDir, skinsDir, dir } = {}) {
  const ownDir = !dir;
  dir = dir || mkdtempSync(path.join(tmpdir(), 'mirror-'));
  const requests = [];
  const server = https.createServer(makeCertificate(dir, MIRROR_HOST), (req, res) => {
    const url = new URL(req.url, MIRROR_ORIGIN);
    requests.push({ method: req.method, path: url.pathname, headers: req.headers });
    let file = null, type = null;
    const track = url.pathname.match(/^\/library\/([^/]+)$/);
    const skin = url.pathname.match(/^\/skins\/([^/]+\.jpg)$/);
    if (track) { file = fileIn(libraryDir, track[1]); type = 'audio/mpeg'; }
    if (skin) { file = fileIn(skinsDir, skin[1]); type = 'image/jpeg'; }
    const head = { 'Access-Control-Allow-Origin': '*', 'Cache-Control': 'no-store' };
    if (!file) {
      res.writeHead(404, { ...head, 'Content-Length': 0 });
      res.end();
      return;
    }
    // Byte ranges as a static file host answers them, so the browser can seek in a track.
    let body = readFileSync(file), status = 200;
    const size = body.length;
    const range = /^bytes=(\d*)-(\d*)$/.exec(req.headers.range || '');
    if (range && (range[1] || range[2])) {
      const from = range[1] ? +range[1] : Math.max(0, size - +range[2]);
      const to = range[1] && range[2] ? Math.min(+range[2], size - 1) : size - 1;
      if (from >= size || from > to) {
        res.writeHead(416, { ...head, 'Content-Range': `bytes */${size}`, 'Content-Length': 0 });
        res.end();
        return;
      }
      status = 206;
      head['Content-Range'] = `bytes ${from}-${to}/${size}`;
      body = body.subarray(from, to + 1);
    }
    res.writeHead(status, { ...head, 'Accept-Ranges': 'bytes', 'Content-Type': type, 'Content-Length': body.length });
    res.end(req.method === 'HEAD' ? undefined : body);
  });
  await new Promise(resolve => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    port,
    requests,
    hosts: { [MIRROR_HOST + ':443']: '127.0.0.1:' + port },
    browserArgs: ['--ignore-certificate-errors'],
    // Requests whose path is p, e.g. '/library/x.mp3'.
    hits: p => requests.filter(r => r.path === p).length,
    async close() {
      server.closeAllConnections();
      await new Promise(resolve => server.close(resolve));
      if (ownDir) rmSync(dir, { recursive: true, force: true });
    },
  };
}
