// Shared by the tag reader's units: web/tags.js as the page imports it, and builders of
// the byte layouts that the units feed it.
export { readTags } from '../../web/tags.js';
// The answer as a worker posts it (and in this realm's objects, for deepEqual).
export const plain = o => JSON.parse(JSON.stringify(o));

// ---- byte builders ----
export const bytes = (...parts) => Buffer.concat(parts.map(p => (typeof p === 'string' ? Buffer.from(p, 'latin1')
  : Array.isArray(p) ? Buffer.from(p) : p)));
export const ss = n => [(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F];
export const be32 = n => [n >>> 24, (n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF];
export const be24 = n => [(n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF];
export const le32 = n => [n & 0xFF, (n >> 8) & 0xFF, (n >> 16) & 0xFF, n >>> 24];
export const utf16le = s => Buffer.from(s, 'utf16le');
export const utf16be = s => Buffer.from(s, 'utf16le').swap16();
// Text payloads: encoding byte, then the string.
export const latin1 = s => bytes([0], Buffer.from(s, 'latin1'));
export const utf8 = s => bytes([3], Buffer.from(s, 'utf8'));
export const bomLE = s => bytes([1, 0xFF, 0xFE], utf16le(s), [0, 0]);
export const bomBE = s => bytes([1, 0xFE, 0xFF], utf16be(s), [0, 0]);
export const be = s => bytes([2], utf16be(s));
// Unsynchronisation as a writer does it: a zero after every 0xFF that a sync pattern or a zero follows.
export const unsync = b => {
  const o = [];
  for (let i = 0; i < b.length; i++) {
    o.push(b[i]);
    if (b[i] === 0xFF && (i + 1 === b.length || b[i + 1] >= 0xE0 || b[i + 1] === 0)) o.push(0);
  }
  return Buffer.from(o);
};
export const tag = (ver, flags, body) => bytes('ID3', [ver, 0, flags], ss(body.length), body);
export const f22 = (id, d) => bytes(id, be24(d.length), d);
export const f23 = (id, d, flags = 0) => bytes(id, be32(d.length), [0, flags], d);
export const f24 = (id, d, flags = 0) => bytes(id, ss(d.length), [0, flags], d);
export const f24plain = (id, d) => bytes(id, be32(d.length), [0, 0], d);
export const audioFrames = Buffer.alloc(400, 0xAA);
export const picture = n => bytes([0], 'image/png', [0, 3, 0], Buffer.alloc(n, 0x42));
export const v1 = (title, artist, track, { album = '', year = '', genre = 255 } = {}) => {
  const b = Buffer.alloc(128);
  b.write('TAG', 0, 'latin1'); b.write(title, 3, 'latin1'); b.write(artist, 33, 'latin1');
  b.write(album, 63, 'latin1'); b.write(year, 93, 'latin1');
  if (track) { b[125] = 0; b[126] = track; }
  b[127] = genre;
  return b;
};
export const comments = (...fields) => bytes(le32(6), 'vendor', le32(fields.length),
  ...fields.flatMap(f => [le32(Buffer.byteLength(f)), Buffer.from(f, 'utf8')]));
// Ogg's page checksum (CRC-32, polynomial 0x04C11DB7, most significant bit first).
export const oggCrc = b => {
  let c = 0;
  for (const x of b) {
    c ^= x << 24;
    for (let k = 0; k < 8; k++) c = c & 0x80000000 ? (c << 1) ^ 0x04C11DB7 : c << 1;
  }
  return c >>> 0;
};
export const withCrc = page => { page.writeUInt32LE(0, 22); page.writeUInt32LE(oggCrc(page), 22); return page; };
// An Ogg page holding whole packets, with its checksum.
export const oggPage = (serial, seq, packets, granule = 0, flags = seq ? 0 : 2) => {
  const segs = packets.flatMap(p => [...Array(Math.floor(p.length / 255)).fill(255), p.length % 255]);
  return withCrc(bytes('OggS', [0, flags], le32(granule % 2 ** 32), le32(Math.floor(granule / 2 ** 32)), le32(serial), le32(seq),
    Buffer.alloc(4), [segs.length], segs, ...packets));
};
export const flacBlock = (type, d, last = false) => bytes([(last ? 0x80 : 0) | type], be24(d.length), d);

// MPEG audio frames: a header, then zeros to the frame's length, optionally with a Xing/Info or
// VBRI block where the decoder's side information ends.
export const MPEG1_128 = [0xFF, 0xFB, 0x90, 0x00], MPEG1_128_LEN = 417; // 1152 samples at 44.1 kHz, stereo
export const MPEG2_64_MONO = [0xFF, 0xF3, 0x80, 0xC0], MPEG2_64_LEN = 208; // 576 samples at 22.05 kHz
export const mpegFrame = (header, len, at, block) => {
  const f = Buffer.alloc(len);
  Buffer.from(header).copy(f, 0);
  if (block) block.copy(f, at);
  return f;
};
export const streamInfo = (rate, samples) => {
  const b = Buffer.alloc(34);
  b[10] = rate >> 12; b[11] = (rate >> 4) & 0xFF; b[12] = ((rate & 0xF) << 4) | (1 << 1);
  b[13] = (15 << 4) | Math.floor(samples / 2 ** 32); b.writeUInt32BE(samples % 2 ** 32, 14);
  return b;
};
export const vorbisIdent = rate => bytes('\x01vorbis', le32(0), [2], le32(rate), Buffer.alloc(13));


// MP4 atoms: size, type, body. An item's value sits in a data atom: type, locale, value.
export const atom = (type, ...parts) => { const body = bytes(...parts); return bytes(be32(body.length + 8), type, body); };
export const dataAtom = (type, value) => atom('data', be32(type), be32(0), value);
export const mvhd = (scale, length) => atom('mvhd', [0, 0, 0, 0], be32(0), be32(0), be32(scale), be32(length), Buffer.alloc(80));
export const ilst = (...items) => atom('udta', atom('meta', [0, 0, 0, 0], atom('hdlr', Buffer.alloc(25)), atom('ilst', ...items)));
export const m4a = (moov, { moovLast = false } = {}) => {
  const ftyp = atom('ftyp', 'M4A ', be32(0), 'M4A isom'), mdat = atom('mdat', Buffer.alloc(2000, 0x21));
  return moovLast ? bytes(ftyp, mdat, moov) : bytes(ftyp, moov, mdat);
};
// RIFF chunks, padded to an even length.
export const chunk = (id, ...parts) => { const body = bytes(...parts); return bytes(id, le32(body.length), body, body.length & 1 ? [0] : []); };
export const wavFmt = (rate, channels = 1) => chunk('fmt ', [1, 0, channels, 0], le32(rate), le32(rate * 2 * channels), [2 * channels, 0, 16, 0]);
export const wav = (...chunks) => { const body = bytes('WAVE', ...chunks); return bytes('RIFF', le32(body.length), body); };
// A FLAC picture block's body: type, MIME type, description, geometry, then the picture.
export const flacPicture = (type, mime, data) => bytes(be32(type), be32(mime.length), mime, be32(4), 'desc', Buffer.alloc(16), be32(data.length), data);
// ID3v2.3/2.4 attached picture: encoding, MIME, picture type, description, data.
export const apic = (type, mime, data, desc = 'd') => bytes([0], mime, [0, type], desc, [0], data);
export const JPEG = bytes([0xFF, 0xD8, 0xFF, 0xE0], Buffer.alloc(60, 0x11), [0xFF, 0xD9]);
export const PNG = bytes('\x89PNG\r\n\x1A\n', Buffer.alloc(40, 0x22));
// An Ogg stream's pages for the given packets, each page at most `pageSize` bytes of data
// (packets split across pages as an encoder does), the first one marked as the stream's start.
export const oggPackets = (serial, packets, { pageSize = 4096, firstSeq = 0, granule = 0 } = {}) => {
  const pages = [];
  let seq = firstSeq, segs = [], data = [], continued = false, size = 0;
  const flush = (last) => {
    if (!segs.length) return;
    const flags = (continued ? 1 : 0) | (seq === 0 ? 2 : 0);
    continued = false;
    pages.push(withCrc(bytes('OggS', [0, flags], le32(last ? granule : 0), le32(0), le32(serial), le32(seq++), Buffer.alloc(4),
      [segs.length], segs, ...data)));
    segs = []; data = []; size = 0;
  };
  packets.forEach((p, pi) => {
    let o = 0;
    for (;;) {
      if (segs.length === 255) flush(false);
      const n = Math.min(255, p.length - o);
      segs.push(n); data.push(p.subarray(o, o + n)); o += n; size += n;
      if (n < 255) break;
      if (segs.length === 255 || size >= pageSize) { flush(false); continued = true; }
    }
    if (pi === 0) flush(false); // the first packet alone on the stream's first page
  });
  flush(true);
  return pages;
};

// A file of `size` bytes, zeros except for the given [offset, bytes] regions, that counts the
// bytes sliced from it: a 1 GB sparse file costs nothing to make.
export const sparseFile = (size, regions) => {
  const file = {
    size, read: 0, slices: 0,
    slice(from, to) {
      from = Math.max(0, Math.min(size, from)); to = Math.max(from, Math.min(size, to));
      file.read += to - from; file.slices++;
      return { arrayBuffer: async () => {
        const b = new Uint8Array(to - from);
        for (const [at, region] of regions) {
          const a = Math.max(from, at), z = Math.min(to, at + region.length);
          if (a < z) b.set(region.subarray(a - at, z - at), a - from);
        }
        return b.buffer;
      } };
    },
  };
  return file;
};
// A deterministic stream of pseudo-random bytes.
export const noise = (n, seed = 1) => {
  const b = Buffer.alloc(n);
  let x = seed;
  for (let i = 0; i < n; i++) { x = (x * 1103515245 + 12345) >>> 0; b[i] = x >>> 24; }
  return b;
};
