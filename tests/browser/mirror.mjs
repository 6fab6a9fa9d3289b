// A stand-in for the remote mirror: a real HTTPS server on 127.0.0.1 with a throwaway
// self-signed certificate, serving /library/<file> (readable cross-origin) and
// /skins/<name>.jpg from given folders, and recording every request it gets.
// Chromium reaches it under the mirror's host name through the arguments of
// mirrorArgs(): the host is mapped to this server and every other name fails to
// resolve, so a test never leaves the machine.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, existsSync, statSync } from 'node:fs';
import https from 'node:https';
import { tmpdir } from 'node:os';
import path from 'node:path';

export const MIRROR_HOST = 'sonodecks.example';
export const MIRROR_ORIGIN = 'https://' + MIRROR_HOST;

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
// under it then gets 404), dir (where the certificate goes; a new temporary folder if absent).
// Resolves to { port, requests, args, close }; requests holds { method, path, headers }
// in arrival order, and args are the Chromium arguments that route the mirror host here.
export async function startMirror({ libraryDir, skinsDir, dir } = {}) {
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
    const body = readFileSync(file);
    res.writeHead(200, { ...head, 'Content-Type': type, 'Content-Length': body.length });
    res.end(req.method === 'HEAD' ? undefined : body);
  });
  await new Promise(resolve => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    port,
    requests,
    args: mirrorArgs(port),
    // Requests whose path is p, e.g. '/library/x.mp3'.
    hits: p => requests.filter(r => r.path === p).length,
    close: () => new Promise(resolve => { server.closeAllConnections(); server.close(resolve); }),
  };
}

// Chromium arguments that send the mirror host to the local port and nowhere else.
export function mirrorArgs(port) {
  return [
    `--host-resolver-rules=MAP ${MIRROR_HOST}:443 127.0.0.1:${port}, MAP * ~NOTFOUND, EXCLUDE 127.0.0.1`,
    '--ignore-certificate-errors',
  ];
}
