// Tag reader: title, artist, track number and duration of an audio file, from the few frames
// that carry them. ID3v2.2, 2.3 and 2.4 at the start (possibly before FLAC), ID3v1 in the last 128 bytes,
// Vorbis comments in Ogg Vorbis, Opus and Ogg FLAC, and native FLAC. A file is read in slices;
// frames and blocks we do not show (pictures above all) are stepped over, never read.
//   readTags(fileOrBlobOrBytes) -> Promise of { title?, artist?, track?, duration? }
// The duration (seconds) comes from headers: MP3's Xing/Info or VBRI frame count or its constant
// bitrate, FLAC's stream info, WAV's byte rate, and an Ogg stream's last granule position.
// Anything unreadable simply yields fewer fields; the reader never throws for bad bytes.
// An ES module: the page and its tag worker import readTags.
  const CHUNK = 64 * 1024;        // one slice read; a tag's text frames nearly always fit in it
  const TEXT_MAX = 64 * 1024;     // a text frame longer than this is not a title
  const COMMENT_MAX = 256 * 1024; // Vorbis comments beyond this (embedded pictures) are not read
  const WANTED = ['title', 'artist', 'track'];

  const decoders = {};
  const decode = (label, b) => (decoders[label] ||= new TextDecoder(label)).decode(b);
  const ascii = b => String.fromCharCode(...b);
  const be32 = (b, i) => ((b[i] << 24) | (b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3]) >>> 0;
  const be24 = (b, i) => (b[i] << 16) | (b[i + 1] << 8) | b[i + 2];
  const le32 = (b, i) => (b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) | (b[i + 3] << 24)) >>> 0;
  const synchsafe = (b, i) => (b[i] << 21) | (b[i + 1] << 14) | (b[i + 2] << 7) | b[i + 3];
  const isSynchsafe = (b, i) => !((b[i] | b[i + 1] | b[i + 2] | b[i + 3]) & 0x80);
  const complete = out => WANTED.every(k => k in out);

  // Reads of [pos, pos + len) from a Blob (through a window of CHUNK bytes) or from bytes.
  function reader(src, chunk) {
    const size = ArrayBuffer.isView(src) ? src.length : src.size;
    let start = 0, win = new Uint8Array(0);
    return {
      size,
      async get(pos, len) {
        const end = Math.min(size, pos + len);
        if (pos >= end) return new Uint8Array(0);
        if (ArrayBuffer.isView(src)) return src.subarray(pos, end);
        if (pos < start || end > start + win.length) {
          win = new Uint8Array(await src.slice(pos, Math.min(size, Math.max(end, pos + chunk))).arrayBuffer());
          start = pos;
        }
        return win.subarray(pos - start, end - start);
      },
    };
  }

  // A track number from "3", "03/12" or " 7 "; nothing for 0 or text without leading digits.
  function trackNo(s) {
    const m = /^\s*(\d+)/.exec(s);
    const n = m ? parseInt(m[1], 10) : 0;
    return n > 0 ? n : undefined;
  }

  function put(out, key, value) {
    if (key in out) return;
    if (key === 'track') value = trackNo(value);
    else value = value.replace(/\0.*$/s, '').trim();
    if (value) out[key] = value;
  }

  // Undoes unsynchronisation: every 0xFF 0x00 was 0xFF.
  function resync(b) {
    const o = new Uint8Array(b.length);
    let n = 0;
    for (let i = 0; i < b.length; i++) {
      o[n++] = b[i];
      if (b[i] === 0xFF && b[i + 1] === 0x00) i++;
    }
    return o.subarray(0, n);
  }

  // The first string of an ID3v2 text frame: encoding byte, then Latin-1 (read as the web's
  // windows-1252, which most taggers meant), UTF-16 with a byte-order mark, UTF-16BE or UTF-8.
  function frameText(d) {
    const enc = d[0];
    let b = d.subarray(1);
    if (enc === 1 || enc === 2) {
      let label = enc === 2 ? 'utf-16be' : 'utf-16le';
      if (b[0] === 0xFF && b[1] === 0xFE) { label = 'utf-16le'; b = b.subarray(2); }
      else if (b[0] === 0xFE && b[1] === 0xFF) { label = 'utf-16be'; b = b.subarray(2); }
      let end = 0;
      while (end + 1 < b.length && (b[end] || b[end + 1])) end += 2;
      return decode(label, b.subarray(0, end));
    }
    const end = b.indexOf(0);
    return decode(enc === 3 ? 'utf-8' : 'windows-1252', end < 0 ? b : b.subarray(0, end));
  }

  const isId3 = h => h.length === 10 && h[0] === 0x49 && h[1] === 0x44 && h[2] === 0x33
    && h[3] >= 2 && h[3] <= 4 && h[4] !== 0xFF && isSynchsafe(h, 6);
  const FRAMES = {
    2: { TT2: 'title', TP1: 'artist', TRK: 'track' },
    3: { TIT2: 'title', TPE1: 'artist', TRCK: 'track' },
    4: { TIT2: 'title', TPE1: 'artist', TRCK: 'track' },
  };

  // One ID3v2 tag at pos; returns the offset just after it.
  async function id3v2(r, pos, out) {
    const h = await r.get(pos, 10);
    const ver = h[3], flags = h[5], end = pos + 10 + synchsafe(h, 6);
    if (ver === 2 && flags & 0x40) return end; // a compressed 2.2 tag: no scheme was ever defined
    let body = r, at = pos + 10, stop = end;
    if (flags & 0x80 && ver < 4) {
      // Unsynchronised as a whole before 2.4: sizes inside count the restored bytes.
      body = reader(resync(await r.get(at, end - at)));
      at = 0;
      stop = body.size;
    }
    if (ver > 2 && flags & 0x40) {
      const x = await body.get(at, 4);
      at += ver === 3 ? 4 + be32(x, 0) : synchsafe(x, 0);
    }
    await frames(body, at, stop, ver, ver === 4 && flags & 0x80, out);
    return end;
  }

  // Whether a 2.4 frame (or padding, or the tag's end) can start at pos.
  async function plausibleFrame(r, pos, end) {
    if (pos === end) return true;
    if (pos > end) return false;
    const b = await r.get(pos, 10);
    if (b[0] === 0) return true;
    return b.length === 10 && /^[A-Z][A-Z0-9]{3}$/.test(ascii(b.subarray(0, 4))) && isSynchsafe(b, 4)
      && pos + 10 + synchsafe(b, 4) <= end && !(b[8] & 0x8F) && !(b[9] & 0xB0);
  }

  async function frames(r, pos, end, ver, allUnsync, out) {
    const want = FRAMES[ver], idLen = ver === 2 ? 3 : 4, headLen = ver === 2 ? 6 : 10;
    while (pos + headLen <= end && !complete(out)) {
      const fh = await r.get(pos, headLen);
      const id = ascii(fh.subarray(0, idLen));
      if (!/^[A-Z0-9]+$/.test(id)) break; // padding
      let len = ver === 2 ? be24(fh, 3) : ver === 3 ? be32(fh, 4) : synchsafe(fh, 4);
      // Some 2.4 writers store plain sizes; take the reading after which a frame follows.
      if (ver === 4 && (!isSynchsafe(fh, 4) || (be32(fh, 4) !== len
          && !await plausibleFrame(r, pos + headLen + len, end)
          && await plausibleFrame(r, pos + headLen + be32(fh, 4), end)))) len = be32(fh, 4);
      const start = pos + headLen;
      pos = start + len;
      if (pos > end) break;
      const key = want[id];
      if (!key || key in out || len < 2 || len > TEXT_MAX) continue;
      let d = await r.get(start, len);
      if (ver === 3) {
        const f = fh[9];
        if (f & 0xC0) continue; // compressed or encrypted
        if (f & 0x20) d = d.subarray(1); // group byte
      } else if (ver === 4) {
        const f = fh[9];
        if (f & 0x0C) continue; // compressed or encrypted
        if (f & 0x40) d = d.subarray(1); // group byte
        if (f & 0x01) d = d.subarray(4); // data length indicator
        if (f & 0x02 || allUnsync) d = resync(d);
      }
      if (d.length) put(out, key, frameText(d));
    }
  }

  async function id3v1(r, out) {
    if (r.size < 128) return;
    const t = await r.get(r.size - 128, 128);
    if (ascii(t.subarray(0, 3)) !== 'TAG') return;
    const field = (i, n) => decode('windows-1252', t.subarray(i, i + n)).replace(/\0.*$/s, '');
    put(out, 'title', field(3, 30));
    put(out, 'artist', field(33, 30));
    if (t[125] === 0 && t[126]) put(out, 'track', String(t[126])); // ID3v1.1
  }

  // A Vorbis comment block: vendor string, then KEY=value fields in UTF-8. A block cut short
  // (a picture beyond what was read) yields the fields before the cut.
  const COMMENTS = { TITLE: 'title', ARTIST: 'artist', TRACKNUMBER: 'track' };
  function vorbisComments(d, out) {
    if (d.length < 8) return;
    let p = 4 + le32(d, 0);
    if (p + 4 > d.length) return;
    const n = le32(d, p);
    p += 4;
    for (let i = 0; i < n && p + 4 <= d.length; i++) {
      const len = le32(d, p), start = p + 4;
      p = start + len;
      if (p > d.length) break;
      const head = d.subarray(start, Math.min(p, start + 32));
      const eq = head.indexOf(0x3D);
      if (eq < 0) continue;
      const key = COMMENTS[ascii(head.subarray(0, eq)).toUpperCase()];
      if (key) put(out, key, decode('utf-8', d.subarray(start + eq + 1, p)));
    }
  }

  // Native FLAC: metadata blocks after "fLaC"; block type 4 holds the comments.
  async function flac(r, pos, out) {
    for (;;) {
      const bh = await r.get(pos, 4);
      if (bh.length < 4) return;
      const len = be24(bh, 1);
      if ((bh[0] & 0x7F) === 0) streamInfo(await r.get(pos + 4, 34), out);
      if ((bh[0] & 0x7F) === 4) {
        vorbisComments(await r.get(pos + 4, Math.min(len, COMMENT_MAX)), out);
        return;
      }
      if (bh[0] & 0x80) return; // the last block
      pos += 4 + len;
    }
  }

  // FLAC stream info: 20 bits of sample rate at byte 10, then 36 bits of total samples.
  function streamInfo(b, out) {
    if (b.length < 18) return;
    const rate = (b[10] << 12) | (b[11] << 4) | (b[12] >> 4);
    const samples = (b[13] & 0x0F) * 2 ** 32 + be32(b, 14);
    if (rate && samples) out.duration = samples / rate;
  }

  // Ogg: the first logical stream's packets, gathered from its pages. Packet 0 names the codec,
  // packet 1 carries the comments.
  async function ogg(r, pos, out) {
    const packets = [[]];
    let serial = null, bytes = 0;
    while (packets.length < 3 && bytes < COMMENT_MAX) {
      const ph = await r.get(pos, 27);
      if (ph.length < 27 || ascii(ph.subarray(0, 4)) !== 'OggS') break;
      const segs = await r.get(pos + 27, ph[26]);
      let data = pos + 27 + ph[26];
      const total = segs.reduce((a, b) => a + b, 0);
      const mine = serial === null || le32(ph, 14) === serial;
      if (serial === null) serial = le32(ph, 14);
      if (mine) {
        const page = await r.get(data, total);
        let o = 0;
        for (const s of segs) {
          packets[packets.length - 1].push(page.subarray(o, o + s));
          o += s;
          bytes += s;
          if (s < 255) packets.push([]);
        }
      }
      pos = data + total;
    }
    const joined = packets.slice(0, 2).map(parts => {
      const b = new Uint8Array(parts.reduce((a, p) => a + p.length, 0));
      let o = 0;
      for (const p of parts) { b.set(p, o); o += p.length; }
      return b;
    });
    if (joined.length < 2) return;
    const [first, second] = joined, head = ascii(first.subarray(0, 8));
    await oggDuration(r, serial, first, out);
    if (head.startsWith('\x01vorbis') && ascii(second.subarray(0, 7)) === '\x03vorbis') vorbisComments(second.subarray(7), out);
    else if (head === 'OpusHead' && ascii(second.subarray(0, 8)) === 'OpusTags') vorbisComments(second.subarray(8), out);
    else if (head.startsWith('\x7FFLAC') && (second[0] & 0x7F) === 4) vorbisComments(second.subarray(4), out);
  }

  // The granule position of the stream's last page, in samples (Opus: at 48 kHz, after its pre-skip).
  async function oggDuration(r, serial, first, out) {
    const head = ascii(first.subarray(0, 8));
    let rate = 0, skip = 0;
    if (head.startsWith('\x01vorbis') && first.length >= 16) rate = le32(first, 12);
    else if (head === 'OpusHead' && first.length >= 12) { rate = 48000; skip = first[10] | (first[11] << 8); }
    else if (head.startsWith('\x7FFLAC') && first.length >= 17 + 18) {
      const b = first.subarray(17);
      rate = (b[10] << 12) | (b[11] << 4) | (b[12] >> 4);
    }
    if (!rate) return;
    const from = Math.max(0, r.size - CHUNK), tail = await r.get(from, r.size - from);
    for (let i = tail.length - 27; i >= 0; i--) {
      if (tail[i] !== 0x4F || ascii(tail.subarray(i, i + 4)) !== 'OggS' || le32(tail, i + 14) !== serial) continue;
      const granule = le32(tail, i + 6) + le32(tail, i + 10) * 2 ** 32;
      if (granule > skip && granule < 2 ** 52) out.duration = (granule - skip) / rate;
      return;
    }
  }

  // MPEG audio frame header at b[i]: its sample rate, samples per frame, bitrate and length.
  const KBPS = {
    '1-1': [32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448],
    '1-2': [32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384],
    '1-3': [32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
    '2-1': [32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256],
    '2-2': [8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
  };
  KBPS['2-3'] = KBPS['2-2'];
  function mpegFrame(b, i) {
    if (i + 4 > b.length || b[i] !== 0xFF || (b[i + 1] & 0xE0) !== 0xE0) return null;
    const v = (b[i + 1] >> 3) & 3, layer = 4 - ((b[i + 1] >> 1) & 3), bi = b[i + 2] >> 4, ri = (b[i + 2] >> 2) & 3;
    if (v === 1 || layer === 4 || bi === 0 || bi === 15 || ri === 3) return null;
    const mpeg1 = v === 3, kbps = KBPS[(mpeg1 ? 1 : 2) + '-' + layer][bi - 1];
    const rate = [44100, 48000, 32000][ri] / (mpeg1 ? 1 : v === 2 ? 2 : 4);
    const samples = layer === 1 ? 384 : layer === 2 || mpeg1 ? 1152 : 576, pad = (b[i + 2] >> 1) & 1;
    const length = layer === 1 ? (Math.floor(12000 * kbps / rate) + pad) * 4 : Math.floor(samples / 8 * 1000 * kbps / rate) + pad;
    return { mpeg1, mono: (b[i + 3] >> 6) === 3, rate, samples, kbps, length };
  }

  // MP3 at pos: the first frame that a second one follows; its Xing/Info or VBRI frame count,
  // else the constant bitrate over the audio's bytes.
  async function mp3Duration(r, pos, out) {
    const b = await r.get(pos, 4096 + 2048);
    for (let i = 0; i + 4 <= Math.min(b.length, 4096); i++) {
      const f = mpegFrame(b, i);
      if (!f || (i + f.length + 4 <= b.length && !mpegFrame(b, i + f.length))) continue;
      const side = f.mpeg1 ? (f.mono ? 17 : 32) : (f.mono ? 9 : 17);
      const x = i + 4 + side, xing = ascii(b.subarray(x, x + 4)), vbri = ascii(b.subarray(i + 36, i + 40));
      let count = 0;
      if ((xing === 'Xing' || xing === 'Info') && b[x + 7] & 1) count = be32(b, x + 8);
      else if (vbri === 'VBRI') count = be32(b, i + 36 + 14);
      if (count) out.duration = count * f.samples / f.rate;
      else {
        const v1 = r.size >= 128 && ascii(await r.get(r.size - 128, 3)) === 'TAG' ? 128 : 0;
        out.duration = (r.size - v1 - pos - i) * 8 / (f.kbps * 1000);
      }
      return;
    }
  }

  // WAV: the byte rate of "fmt " over the size of "data".
  async function wavDuration(r, out) {
    let pos = 12, byteRate = 0;
    for (let n = 0; n < 64 && pos + 8 <= r.size; n++) {
      const c = await r.get(pos, 20), id = ascii(c.subarray(0, 4)), len = le32(c, 4);
      if (id === 'fmt ' && c.length >= 20) byteRate = le32(c, 16);
      if (id === 'data') {
        if (byteRate) out.duration = Math.min(len, r.size - pos - 8) / byteRate;
        return;
      }
      pos += 8 + len + (len & 1);
    }
  }

  async function readTags(src, chunk = CHUNK) {
    const r = reader(src, chunk), out = {};
    try {
      let pos = 0;
      while (isId3(await r.get(pos, 10))) pos = await id3v2(r, pos, out);
      const magic = ascii(await r.get(pos, 4));
      if (magic === 'fLaC') await flac(r, pos + 4, out);
      else if (magic === 'OggS') await ogg(r, pos, out);
      else if (magic === 'RIFF' && ascii(await r.get(8, 4)) === 'WAVE') await wavDuration(r, out);
      // MP4 ("ftyp") and Matroska/WebM (EBML) are never taken for MPEG audio.
      else if (ascii(await r.get(pos + 4, 4)) !== 'ftyp' && magic !== '\x1A\x45\xDF\xA3') await mp3Duration(r, pos, out);
      if (!complete(out)) await id3v1(r, out);
    } catch (e) {
      // A file that vanished or cannot be read keeps the fields found so far.
    }
    return out;
  }

export { readTags };
