// Tag reader: what a music library shows of an audio file, from the frames, comments and atoms
// that carry it. ID3v2.2, 2.3 and 2.4 (at the start, possibly before FLAC; appended with a
// footer; in a WAV's "id3 " chunk), ID3v1 in the last 128 bytes, Vorbis comments in Ogg Vorbis,
// Opus and Ogg FLAC (whichever logical stream carries the audio) and in native FLAC, FLAC
// pictures, MP4/M4A item lists and WAV LIST/INFO chunks.
//   readTags(blobOrFileOrBuffer) -> Promise of { title?, artist?, album?, albumArtist?,
//     track?, trackTotal?, disc?, discTotal?, year?, date?, genre?, duration?, trackGain?,
//     trackPeak?, albumGain?, albumPeak?, opusOutputGain?, cover?: { mime, offset, length } }
// It takes a Blob or File, an ArrayBuffer, any typed array or a DataView, and rejects anything
// else with a TypeError. Absent fields are absent: numbers are positive, texts not empty.
// year is a number; date is the tagged text when it says more than the year. Gains are in dB
// in ReplayGain's terms, peaks linear; opusOutputGain is what an Opus header asks the decoder to
// apply (browsers do). cover is where the picture's bytes lie in the file (the front cover where
// one is marked), for the caller to slice; pictures that are not stored as plain bytes there
// (base64 in Vorbis comments, unsynchronised ID3 frames) are not offered.
// The duration (seconds) comes from headers: MP3's Xing/Info or VBRI frame count or its constant
// bitrate, FLAC's stream info, MP4's movie header, WAV's byte rate, and an Ogg stream's last
// complete page.
// A file is read in slices, at most BUDGET bytes of it whatever its headers claim; frames,
// blocks, comments and atoms that are not shown (pictures above all) are stepped over by their
// sizes, and every walk over them is capped by count and bytes. Anything unreadable simply
// yields fewer fields; the reader never throws for bad bytes.
// An ES module: the page and its tag worker import readTags.
  const CHUNK = 64 * 1024;        // one slice read; a tag's text frames nearly always fit in it
  const HOP = 4 * 1024;           // a slice far from the last one: mostly a single header
  const BUDGET = 1024 * 1024;     // bytes sliced from one file, all walks together
  const WALK = 512 * 1024;        // bytes one walk (frames, blocks, atoms, pages, fields) may slice
  const STEPS = 4096;             // frames, blocks, atoms, pages or fields one walk visits
  const FILE_STEPS = 6 * 1024;    // and all walks over one file together
  const TEXT_MAX = 64 * 1024;     // a text value longer than this is not shown
  const RESTORE_MAX = 64 * 1024;  // an unsynchronised frame up to this size is restored to skip it
  const SEARCH = 256 * 1024;      // how far past a long unsynchronised frame its successor is sought
  const OGG_TAIL = 160 * 1024;    // two maximal Ogg pages: a cut-off one and the complete one before
  const FULL_PAGE = 255 * 255;    // the data of an Ogg page of 255 segments of 255 bytes
  // Made when a read first overspends, not at start: an error made while the page's script
  // starts up costs a stack trace of that whole script.
  let overspent = null;
  const spentAll = () => (overspent ||= new Error('read budget spent'));
  const EMPTY = new Uint8Array(0);

  const decoders = {};
  const decode = (label, b) => (decoders[label] ||= new TextDecoder(label)).decode(b);
  // Text of unknown encoding (RIFF INFO): UTF-8 where it is valid, else windows-1252.
  const legacy = b => {
    try {
      return (decoders.strict ||= new TextDecoder('utf-8', { fatal: true })).decode(b);
    } catch {
      return decode('windows-1252', b);
    }
  };
  const ascii = b => {
    let s = '';
    for (let i = 0; i < b.length; i++) s += String.fromCharCode(b[i]);
    return s;
  };
  const be16 = (b, i) => (b[i] << 8) | b[i + 1];
  const be32 = (b, i) => ((b[i] << 24) | (b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3]) >>> 0;
  const be24 = (b, i) => (b[i] << 16) | (b[i + 1] << 8) | b[i + 2];
  const le32 = (b, i) => (b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) | (b[i + 3] << 24)) >>> 0;
  const synchsafe = (b, i) => (b[i] << 21) | (b[i + 1] << 14) | (b[i + 2] << 7) | b[i + 3];
  const isSynchsafe = (b, i) => !((b[i] | b[i + 1] | b[i + 2] | b[i + 3]) & 0x80);

  // The bytes of what readTags was given, as { size, read(from, to) -> Promise of bytes }.
  function source(src) {
    if (src && typeof src === 'object') {
      if (ArrayBuffer.isView(src)) {
        const b = new Uint8Array(src.buffer, src.byteOffset, src.byteLength);
        return { size: b.length, read: async (from, to) => b.subarray(from, to) };
      }
      const kind = Object.prototype.toString.call(src);
      if (kind === '[object ArrayBuffer]' || kind === '[object SharedArrayBuffer]') return source(new Uint8Array(src));
      if (typeof src.size === 'number' && typeof src.slice === 'function') {
        return { size: src.size, read: async (from, to) => new Uint8Array(await src.slice(from, to).arrayBuffer()) };
      }
    }
    throw new TypeError('readTags takes a Blob, a File, an ArrayBuffer, a typed array or a DataView');
  }

  // Reads of [pos, pos + len) through a window of `chunk` bytes (`ahead` for a lone header),
  // the same for every kind of input, so that all of them give the same answer. Slicing more
  // than BUDGET bytes in all throws spentAll().
  function reader(src, chunk) {
    const { size, read } = source(src);
    let start = 0, win = EMPTY, spent = 0;
    return {
      size,
      steps: 0,
      get spent() { return spent; },
      // The same bytes as get when the window holds them, else null: walks over many small
      // headers need no promise per header.
      peek(pos, len) {
        const end = Math.min(size, pos + len);
        if (!(pos >= 0 && pos < end)) return EMPTY;
        return pos >= start && end <= start + win.length ? win.subarray(pos - start, end - start) : null;
      },
      async get(pos, len, ahead = chunk) {
        const end = Math.min(size, pos + len);
        if (!(pos >= 0 && pos < end)) return EMPTY;
        if (pos < start || end > start + win.length) {
          const to = Math.min(size, Math.max(end, pos + ahead));
          spent += to - pos;
          if (spent > BUDGET) throw spentAll();
          win = await read(pos, to);
          start = pos;
        }
        return win.subarray(pos - start, Math.min(win.length, end - start));
      },
    };
  }

  // A walk's allowance: true while it has visited fewer than STEPS items (and the file's walks
  // together fewer than FILE_STEPS) and sliced at most WALK bytes.
  function allowance(r) {
    const until = r.spent + WALK;
    let steps = 0;
    return () => ++steps <= STEPS && ++r.steps <= FILE_STEPS && r.spent <= until;
  }

  // ---- fields ----
  // ID3v1's genres and the Winamp extensions, which ID3v2 and MP4 refer to by number.
  const GENRES = ('Blues|Classic Rock|Country|Dance|Disco|Funk|Grunge|Hip-Hop|Jazz|Metal|New Age|Oldies|'
    + 'Other|Pop|R&B|Rap|Reggae|Rock|Techno|Industrial|Alternative|Ska|Death Metal|Pranks|Soundtrack|'
    + 'Euro-Techno|Ambient|Trip-Hop|Vocal|Jazz+Funk|Fusion|Trance|Classical|Instrumental|Acid|House|'
    + 'Game|Sound Clip|Gospel|Noise|Alternative Rock|Bass|Soul|Punk|Space|Meditative|Instrumental Pop|'
    + 'Instrumental Rock|Ethnic|Gothic|Darkwave|Techno-Industrial|Electronic|Pop-Folk|Eurodance|Dream|'
    + 'Southern Rock|Comedy|Cult|Gangsta|Top 40|Christian Rap|Pop/Funk|Jungle|Native American|Cabaret|'
    + 'New Wave|Psychedelic|Rave|Showtunes|Trailer|Lo-Fi|Tribal|Acid Punk|Acid Jazz|Polka|Retro|'
    + 'Musical|Rock & Roll|Hard Rock|Folk|Folk-Rock|National Folk|Swing|Fast Fusion|Bebop|Latin|'
    + 'Revival|Celtic|Bluegrass|Avantgarde|Gothic Rock|Progressive Rock|Psychedelic Rock|Symphonic Rock|'
    + 'Slow Rock|Big Band|Chorus|Easy Listening|Acoustic|Humour|Speech|Chanson|Opera|Chamber Music|'
    + 'Sonata|Symphony|Booty Bass|Primus|Porn Groove|Satire|Slow Jam|Club|Tango|Samba|Folklore|Ballad|'
    + 'Power Ballad|Rhythmic Soul|Freestyle|Duet|Punk Rock|Drum Solo|A Cappella|Euro-House|Dance Hall|'
    + 'Goa|Drum & Bass|Club-House|Hardcore|Terror|Indie|BritPop|Afro-Punk|Polsk Punk|Beat|'
    + 'Christian Gangsta Rap|Heavy Metal|Black Metal|Crossover|Contemporary Christian|Christian Rock|'
    + 'Merengue|Salsa|Thrash Metal|Anime|JPop|Synthpop|Abstract|Art Rock|Baroque|Bhangra|Big Beat|'
    + 'Breakbeat|Chillout|Downtempo|Dub|EBM|Eclectic|Electro|Electroclash|Emo|Experimental|Garage|'
    + 'Global|IDM|Illbient|Industro-Goth|Jam Band|Krautrock|Leftfield|Lounge|Math Rock|New Romantic|'
    + 'Nu-Breakz|Post-Punk|Post-Rock|Psytrance|Shoegaze|Space Rock|Trop Rock|World Music|Neoclassical|'
    + 'Audiobook|Audio Theatre|Neue Deutsche Welle|Podcast|Indie Rock|G-Funk|Dubstep|Garage Rock|Psybient').split('|');

  // An ID3v2 content type: "(17)", "17", "(17)Reggae dub" (the text refines the number),
  // "(16)(17)" (the first counts), "(RX)", "(CR)", "((text" for a text that starts with "(",
  // or plain text.
  function id3Genre(s) {
    s = s.trim();
    const m = /^\((\d+|RX|CR)\)(.*)$/s.exec(s) || /^(\d+|RX|CR)()$/.exec(s);
    if (!m) return s.startsWith('((') ? s.slice(1) : s;
    const rest = m[2].trim();
    if (rest && !/^\((\d+|RX|CR)\)/.test(rest)) return rest.startsWith('((') ? rest.slice(1) : rest;
    return m[1] === 'RX' ? 'Remix' : m[1] === 'CR' ? 'Cover' : GENRES[+m[1]];
  }

  // Opus gains (R128_*) are Q7.8 dB towards EBU R128's -23 LUFS; ReplayGain's reference level
  // sits 5 dB higher (-18 LUFS), so a ReplayGain figure is 5 dB more.
  const r128 = s => (/^\s*[+-]?\d+\s*$/.test(s) ? parseInt(s, 10) / 256 + 5 : NaN);

  // Stores one tagged value under an output field; the first value found for a field stays.
  function put(out, key, value) {
    if (typeof value !== 'string') return;
    const v = value.replace(/\0.*$/s, '').trim();
    if (!v) return;
    if (key === 'track' || key === 'disc') {
      const m = /^(\d+)\s*(?:\/\s*(\d+))?/.exec(v);
      if (m) { count(out, key, +m[1]); if (m[2]) count(out, key + 'Total', +m[2]); }
    } else if (key === 'trackTotal' || key === 'discTotal') {
      const m = /^\d+/.exec(v);
      if (m) count(out, key, +m[0]);
    } else if (key === 'date') {
      const m = /^(\d{4})/.exec(v);
      if (!m || +m[1] === 0 || 'year' in out) return;
      out.year = +m[1];
      if (v.length > 4) out.date = v;
    } else if (key === 'trackGain' || key === 'albumGain') number(out, key, parseFloat(v), -100, 100);
    else if (key === 'trackPeak' || key === 'albumPeak') number(out, key, parseFloat(v), 0, 100);
    else if (key === 'r128Track') number(out, 'trackGain', r128(v), -200, 200);
    else if (key === 'r128Album') number(out, 'albumGain', r128(v), -200, 200);
    else if (!(key in out)) out[key] = v;
  }
  function count(out, key, n) {
    if (n > 0 && !(key in out)) out[key] = n;
  }
  function number(out, key, n, low, high) {
    if (Number.isFinite(n) && n >= low && n <= high && !(key in out)) out[key] = n;
  }

  // The cover: the first picture found, unless a later one is marked as the front cover.
  const fronts = new WeakSet();
  function cover(out, mime, offset, length, front) {
    if (!mime || !(length > 0) || fronts.has(out) || (out.cover && !front)) return;
    out.cover = { mime, offset, length };
    if (front) fronts.add(out);
  }
  // A picture's MIME type from its tag ("image/jpeg", "jpg", "PNG"), else from its first bytes.
  function imageType(tagged, b) {
    let m = tagged.trim().toLowerCase();
    if (m === '-->') return ''; // a link, not a picture
    if (m && !m.includes('/')) m = 'image/' + m;
    if (m === 'image/jpg') m = 'image/jpeg';
    if (m) return m;
    if (b[0] === 0xFF && b[1] === 0xD8) return 'image/jpeg';
    if (ascii(b.subarray(0, 4)) === '\x89PNG') return 'image/png';
    if (ascii(b.subarray(0, 4)) === 'GIF8') return 'image/gif';
    return '';
  }

  // ---- ID3v2 ----
  const GAINS = {
    REPLAYGAIN_TRACK_GAIN: 'trackGain', REPLAYGAIN_TRACK_PEAK: 'trackPeak',
    REPLAYGAIN_ALBUM_GAIN: 'albumGain', REPLAYGAIN_ALBUM_PEAK: 'albumPeak',
  };
  const FRAMES = {
    TT2: 'title', TP1: 'artist', TAL: 'album', TP2: 'albumArtist', TRK: 'track', TPA: 'disc',
    TYE: 'date', TCO: 'genre', TXX: 'txxx', PIC: 'picture',
    TIT2: 'title', TPE1: 'artist', TALB: 'album', TPE2: 'albumArtist', TRCK: 'track', TPOS: 'disc',
    TDRC: 'date', TYER: 'date', TCON: 'genre', TXXX: 'txxx', APIC: 'picture',
  };

  // The strings of an ID3v2 text payload (after its encoding byte), NUL-separated: Latin-1 (read
  // as the web's windows-1252, which most taggers meant), UTF-16 with a byte-order mark (each
  // string may carry its own), UTF-16BE or UTF-8. `limit` strings at most.
  function id3Strings(enc, b, limit = 8) {
    const all = [];
    let p = 0;
    while (p < b.length && all.length < limit) {
      const end = terminator(enc, b, p);
      if (enc === 1 || enc === 2) {
        let label = enc === 2 ? 'utf-16be' : 'utf-16le', from = p;
        if (b[p] === 0xFF && b[p + 1] === 0xFE) { label = 'utf-16le'; from += 2; }
        else if (b[p] === 0xFE && b[p + 1] === 0xFF) { label = 'utf-16be'; from += 2; }
        all.push(decode(label, b.subarray(from, Math.max(from, end.at))));
      } else all.push(decode(enc === 3 ? 'utf-8' : 'windows-1252', b.subarray(p, end.at)));
      p = end.next;
    }
    return all;
  }
  // Where the string at p ends ({ at }) and the next one starts ({ next }); at the payload's end
  // when no terminator follows.
  function terminator(enc, b, p) {
    if (enc === 1 || enc === 2) {
      let e = p;
      while (e + 1 < b.length && (b[e] || b[e + 1])) e += 2;
      return e + 1 < b.length ? { at: e, next: e + 2, found: true } : { at: e, next: b.length, found: false };
    }
    const e = b.indexOf(0, p);
    return e < 0 ? { at: b.length, next: b.length, found: false } : { at: e, next: e + 1, found: true };
  }

  const isId3 = h => h.length === 10 && h[0] === 0x49 && h[1] === 0x44 && h[2] === 0x33
    && h[3] >= 2 && h[3] <= 4 && h[4] !== 0xFF && isSynchsafe(h, 6);

  // How a tag's bytes are taken: read(pos, n) -> { data, next } gives n of its bytes from file
  // position pos and the position after them; skip(pos, n) the position n bytes on.
  const plainBytes = r => ({
    plain: true,
    read: async (pos, n) => ({ data: await r.get(pos, n), next: pos + n }),
    skip: async (pos, n) => pos + n,
  });
  // A tag unsynchronised as a whole before 2.4: every 0xFF 0x00 in the file was 0xFF, and the
  // sizes inside count the restored bytes, so each frame is restored as it is walked. A frame
  // too long to restore on the way ends at least its size on; its successor is sought from there.
  function unsyncBytes(r, end, ver) {
    async function read(pos, n) {
      const o = new Uint8Array(n);
      let k = 0, ff = false;
      while (k < n && pos < end) {
        const b = await r.get(pos, Math.min(end - pos, n - k + 16));
        if (!b.length) break;
        let i = 0;
        for (; i < b.length && k < n; i++) {
          const x = b[i];
          if (ff && x === 0) { ff = false; continue; }
          o[k++] = x;
          ff = x === 0xFF;
        }
        pos += i;
      }
      if (ff && pos < end && (await r.get(pos, 1))[0] === 0) pos++;
      return { data: o.subarray(0, k), next: pos };
    }
    async function skip(pos, n) {
      if (n <= RESTORE_MAX) return (await read(pos, n)).next;
      return seekFrame(r, pos + n, end, ver);
    }
    return { plain: false, read, skip };
  }
  // The first place from pos on where an ID3v2.2/2.3 frame header that fits the tag starts, else the tag's end.
  async function seekFrame(r, pos, end, ver) {
    const idLen = ver === 2 ? 3 : 4, headLen = ver === 2 ? 6 : 10, stop = Math.min(end, pos + SEARCH);
    const upper = x => x >= 0x41 && x <= 0x5A, alnum = x => upper(x) || (x >= 0x30 && x <= 0x39);
    while (pos + headLen <= stop) {
      const b = await r.get(pos, Math.min(CHUNK, stop - pos) + headLen);
      if (b.length < headLen) break;
      for (let i = 0; i + headLen <= b.length; i++) {
        if (!upper(b[i]) || !alnum(b[i + 1]) || !alnum(b[i + 2]) || (idLen === 4 && !alnum(b[i + 3]))) continue;
        const len = ver === 2 ? be24(b, i + 3) : be32(b, i + 4);
        if (len && pos + i + headLen + len <= end && (ver === 2 || !((b[i + 8] | b[i + 9]) & 0x1F))) return pos + i;
      }
      pos += b.length - headLen + 1;
    }
    return end;
  }

  // One ID3v2 tag at pos; returns the offset just after it.
  async function id3v2(r, pos, out) {
    const h = await r.get(pos, 10);
    const ver = h[3], flags = h[5], size = synchsafe(h, 6);
    const end = Math.min(r.size, pos + 10 + size), after = pos + 10 + size + (ver === 4 && flags & 0x10 ? 10 : 0);
    if (ver === 2 && flags & 0x40) return after; // a compressed 2.2 tag: no scheme was ever defined
    const io = flags & 0x80 && ver < 4 ? unsyncBytes(r, end, ver) : plainBytes(r);
    let at = pos + 10;
    if (ver > 2 && flags & 0x40) at = await extendedHeader(io, at, end, ver);
    await id3Frames(r, io, at, end, ver, ver === 4 && flags & 0x80, out);
    return after;
  }

  // Skips the extended header that the flag announces; some writers set the flag without
  // writing one, so a header that is not well-formed is taken for the first frame.
  async function extendedHeader(io, at, end, ver) {
    const { data: x } = await io.read(at, 6);
    if (x.length < 6) return at;
    if (ver === 3) {
      const n = be32(x, 0);
      return n === 6 || n === 10 ? io.skip(at, 4 + n) : at;
    }
    const n = synchsafe(x, 0);
    return isSynchsafe(x, 0) && n >= 6 && x[4] === 1 && at + n <= end ? at + n : at;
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

  // The frames from pos to end. A frame whose id is not one (a 2.2 id in a later tag, junk) is
  // stepped over by its size like any frame that is not shown; a zero byte where a frame should
  // start is padding, and a frame that overruns the tag ends the walk.
  async function id3Frames(r, io, pos, end, ver, allUnsync, out) {
    const idLen = ver === 2 ? 3 : 4, headLen = ver === 2 ? 6 : 10, more = allowance(r);
    while (pos + headLen <= end && more()) {
      const peeked = io.plain && r.peek(pos, headLen);
      const { data: fh, next: start } = peeked ? { data: peeked, next: pos + headLen } : await io.read(pos, headLen);
      if (fh.length < headLen || fh[0] === 0) break;
      const id = ascii(fh.subarray(0, idLen));
      let len = ver === 2 ? be24(fh, 3) : ver === 3 ? be32(fh, 4) : synchsafe(fh, 4);
      // Some 2.4 writers store plain sizes; take the reading after which a frame follows.
      if (ver === 4 && (!isSynchsafe(fh, 4) || (be32(fh, 4) !== len
          && !await plausibleFrame(r, start + len, end)
          && await plausibleFrame(r, start + be32(fh, 4), end)))) len = be32(fh, 4);
      if (start + len > end) break;
      const key = /^[A-Z][A-Z0-9]+$/.test(id) ? FRAMES[id] : undefined;
      if (!key || len < 2 || (len > TEXT_MAX && key !== 'picture')) {
        pos = io.plain ? start + len : await io.skip(start, len);
        continue;
      }
      // Frame flags: 2.3 compression 0x80, encryption 0x40, group byte 0x20; 2.4 group byte 0x40,
      // compression 0x08, encryption 0x04, unsynchronisation 0x02, data length indicator 0x01.
      const f = ver === 2 ? 0 : fh[9];
      let skipBytes = 0, restore = false;
      if (ver === 3) {
        if (f & 0xC0) { pos = await io.skip(start, len); continue; }
        if (f & 0x20) skipBytes = 1;
      } else if (ver === 4) {
        if (f & 0x0C) { pos = await io.skip(start, len); continue; }
        skipBytes = (f & 0x40 ? 1 : 0) + (f & 0x01 ? 4 : 0);
        restore = !!(f & 0x02 || allUnsync);
      }
      if (key === 'picture') {
        // Only a picture whose bytes stand in the file as they are can be offered.
        if (io.plain && !restore) await id3Picture(r, start + skipBytes, len - skipBytes, ver, out);
        pos = await io.skip(start, len);
        continue;
      }
      const read = await io.read(start, len);
      pos = read.next;
      let d = read.data.subarray(skipBytes);
      if (restore) d = resync(d);
      if (d.length < 2) continue;
      const strings = id3Strings(d[0], d.subarray(1), key === 'txxx' ? 2 : 1);
      if (key === 'txxx') {
        const gain = GAINS[(strings[0] || '').trim().toUpperCase()];
        if (gain) put(out, gain, strings[1]);
      } else if (key === 'genre') put(out, key, id3Genre(strings[0] || ''));
      else put(out, key, strings[0]);
    }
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

  // An attached picture at pos, len bytes: encoding, MIME type (2.2: a three-letter format),
  // picture type (3 is the front cover), description, then the picture's bytes.
  async function id3Picture(r, pos, len, ver, out) {
    const d = await r.get(pos, Math.min(len, TEXT_MAX));
    if (d.length < 6) return;
    let mime, at;
    if (ver === 2) { mime = ascii(d.subarray(1, 4)); at = 4; }
    else {
      const e = d.indexOf(0, 1);
      if (e < 0) return;
      mime = ascii(d.subarray(1, e));
      at = e + 1;
    }
    const type = d[at], desc = terminator(d[0], d, at + 1);
    if (!desc.found) return;
    cover(out, imageType(mime, d.subarray(desc.next)), pos + desc.next, len - desc.next, type === 3);
  }

  async function id3v1(r, out) {
    if (r.size < 128) return;
    const t = await r.get(r.size - 128, 128, 128);
    if (ascii(t.subarray(0, 3)) !== 'TAG') return;
    const field = (i, n) => decode('windows-1252', t.subarray(i, i + n)).replace(/\0.*$/s, '');
    put(out, 'title', field(3, 30));
    put(out, 'artist', field(33, 30));
    put(out, 'album', field(63, 30));
    put(out, 'date', field(93, 4));
    if (t[125] === 0 && t[126]) put(out, 'track', String(t[126])); // ID3v1.1
    if (t[127] < GENRES.length) put(out, 'genre', GENRES[t[127]]);
  }

  // An ID3v2.4 tag appended at the end, found by its footer (before an ID3v1 tag, if any).
  async function id3Appended(r, out) {
    for (const back of [10, 138]) {
      const f = await r.get(r.size - back, 10, 10);
      if (f.length < 10 || ascii(f.subarray(0, 3)) !== '3DI' || f[3] !== 4 || !isSynchsafe(f, 6)) continue;
      const pos = r.size - back - synchsafe(f, 6) - 10;
      if (pos >= 0 && isId3(await r.get(pos, 10, HOP))) await id3v2(r, pos, out);
      return;
    }
  }

  // ---- Vorbis comments, FLAC, Ogg ----
  // A span: the bytes of one structure, { r, get(off, len) }, which need not lie in one piece.
  const fileSpan = (r, pos) => ({ r, get: (off, len) => r.get(pos + off, len), peek: (off, len) => r.peek(pos + off, len) });
  const subSpan = (s, from) => ({ r: s.r, get: (off, len) => s.get(from + off, len) });

  const COMMENTS = {
    TITLE: 'title', ARTIST: 'artist', ALBUM: 'album', ALBUMARTIST: 'albumArtist', 'ALBUM ARTIST': 'albumArtist',
    TRACKNUMBER: 'track', TRACKTOTAL: 'trackTotal', TOTALTRACKS: 'trackTotal', DISCNUMBER: 'disc',
    DISCTOTAL: 'discTotal', TOTALDISCS: 'discTotal', DATE: 'date', YEAR: 'date', GENRE: 'genre',
    ...GAINS, R128_TRACK_GAIN: 'r128Track', R128_ALBUM_GAIN: 'r128Album',
  };
  // A Vorbis comment block: vendor string, then KEY=value fields in UTF-8, each stepped over by
  // its length, so a giant field (a picture) costs nothing. A block cut short yields the fields
  // before the cut. Opus keeps its gains in R128_* fields and applies its output gain itself, so
  // REPLAYGAIN_*_GAIN there is not taken (nor R128_* elsewhere). Returns the offset after the last field, or -1 when
  // the block could not be read to its end.
  async function vorbisComments(span, out, opus = false) {
    const more = allowance(span.r);
    let h = await span.get(0, 4);
    if (h.length < 4) return -1;
    let p = 4 + le32(h, 0);
    h = await span.get(p, 4);
    if (h.length < 4) return -1;
    const n = le32(h, 0);
    p += 4;
    for (let i = 0; i < n; i++) {
      if (!more()) return -1;
      const head = (span.peek && span.peek(p, 4 + 32)) || await span.get(p, 4 + 32);
      if (head.length < 4) return -1;
      const len = le32(head, 0), start = p + 4;
      p = start + len;
      const eq = head.subarray(4, 4 + Math.min(len, 32)).indexOf(0x3D);
      if (eq < 0) continue;
      const key = COMMENTS[ascii(head.subarray(4, 4 + eq)).toUpperCase()];
      if (!key || len > TEXT_MAX || (opus ? key === 'trackGain' || key === 'albumGain' : key.startsWith('r128'))) continue;
      const value = await span.get(start + eq + 1, len - eq - 1);
      if (value.length < len - eq - 1) return -1;
      put(out, key, decode('utf-8', value));
    }
    return p;
  }

  // Native FLAC: metadata blocks after "fLaC": stream info (0), comments (4), pictures (6).
  // Some writers store a comment block's length too short; its fields are read by their own
  // lengths, and the next block is taken to start after them.
  async function flac(r, pos, out) {
    const more = allowance(r);
    while (more()) {
      const bh = r.peek(pos, 4) || await r.get(pos, 4);
      if (bh.length < 4) return;
      const type = bh[0] & 0x7F, start = pos + 4;
      pos = start + be24(bh, 1);
      if (type === 0) streamInfo(await r.get(start, 34), out);
      else if (type === 4) pos = Math.max(pos, start + await vorbisComments(fileSpan(r, start), out));
      else if (type === 6) await flacPicture(fileSpan(r, start), start, out);
      if (bh[0] & 0x80) return; // the last block
    }
  }

  // A FLAC picture (a block, or an Ogg FLAC packet) whose bytes start at file offset `at`:
  // type, MIME type, description, four numbers of its geometry, then the picture's bytes.
  async function flacPicture(span, at, out) {
    const h = await span.get(0, 8);
    if (h.length < 8) return;
    const type = be32(h, 0), mimeLen = be32(h, 4);
    if (mimeLen > 256) return;
    const mime = ascii(await span.get(8, mimeLen)), d = await span.get(8 + mimeLen, 4);
    if (d.length < 4) return;
    const lenAt = 8 + mimeLen + 4 + be32(d, 0) + 16, l = await span.get(lenAt, 4);
    if (l.length < 4) return;
    const offset = at + lenAt + 4, length = be32(l, 0);
    if (offset + length > span.r.size) return;
    cover(out, imageType(mime, await span.get(lenAt + 4, 4)), offset, length, type === 3);
  }

  // FLAC stream info: 20 bits of sample rate at byte 10, then 36 bits of total samples.
  function streamInfo(b, out) {
    if (b.length < 18) return;
    const rate = (b[10] << 12) | (b[11] << 4) | (b[12] >> 4);
    const samples = (b[13] & 0x0F) * 2 ** 32 + be32(b, 14);
    if (rate && samples && !('duration' in out)) out.duration = samples / rate;
  }

  // The Ogg page at pos: { flags, serial, segs, data, next }, or null. The page before it (if
  // any) sets how far to read ahead: past small pages a slice takes many headers at once, past
  // large ones just the header.
  async function oggPage(r, pos, before = null) {
    const ahead = before && before.next - before.data < 1024 ? HOP : 27 + 255;
    const h = r.peek(pos, 27) || await r.get(pos, 27, ahead);
    if (h.length < 27 || h[0] !== 0x4F || h[1] !== 0x67 || h[2] !== 0x67 || h[3] !== 0x53) return null;
    const n = h[26], flags = h[5], serial = le32(h, 14), segs = (r.peek(pos + 27, n) || await r.get(pos + 27, n, ahead)).slice();
    if (segs.length < n) return null;
    const length = segs.reduce((a, b) => a + b, 0);
    return { flags, serial, seq: le32(h, 18), segs, full: length === FULL_PAGE, data: pos + 27 + n, next: pos + 27 + n + length };
  }

  // One packet of a logical stream: the one that starts on the first page of `serial` at or
  // after pos. Its segments are gathered as they are asked for, page by page, stepping over
  // other streams' pages by their headers.
  // A long packet (a picture) usually fills page after page to the brim, so those pages lie
  // at a fixed stride. To step over many of them, the page the stride predicts is read: when it
  // is this stream's, continues the packet and carries the sequence number it must, the pages
  // between are taken as full ones without reading their headers (one slice instead of dozens).
  function oggPacket(r, serial, pos) {
    const parts = []; // [file offset, length, offset in the packet]
    let total = 0, done = false, next = pos, page = null, stride = true;
    const more = allowance(r);
    async function grow(need) {
      while (!done && total < need) {
        if (stride && page && page.serial === serial && page.full && need - total > 3 * FULL_PAGE) {
          const k = Math.floor((need - total) / FULL_PAGE) - 1, step = 27 + 255 + FULL_PAGE;
          const far = more() && await oggPage(r, next + (k - 1) * step);
          if (far && far.serial === serial && far.flags & 1 && far.seq === page.seq + k) {
            for (let i = 0; i < k - 1; i++) {
              parts.push([next + i * step + 27 + 255, FULL_PAGE, total]);
              total += FULL_PAGE;
            }
            page = far;
          } else {
            stride = false;
            continue;
          }
        } else page = more() && await oggPage(r, next, page);
        if (!page) { done = true; break; }
        next = page.next;
        if (page.serial !== serial) continue;
        let len = 0;
        for (const s of page.segs) {
          len += s;
          if (s < 255) { done = true; break; }
        }
        parts.push([page.data, len, total]);
        total += len;
      }
    }
    return {
      r,
      async get(off, len) {
        await grow(off + len);
        const end = Math.min(off + len, total);
        if (end <= off) return EMPTY;
        let lo = 0, hi = parts.length - 1;
        while (lo < hi) {
          const mid = (lo + hi + 1) >> 1;
          if (parts[mid][2] <= off) lo = mid; else hi = mid - 1;
        }
        const [at, n, from] = parts[lo];
        if (end <= from + n) return r.get(at + off - from, end - off);
        const o = new Uint8Array(end - off);
        for (let i = lo, k = 0; k < o.length && i < parts.length; i++) {
          const [pAt, pLen, pFrom] = parts[i], a = Math.max(off, pFrom) - pFrom, b = Math.min(end, pFrom + pLen) - pFrom;
          const piece = await r.get(pAt + a, b - a);
          o.set(piece, k);
          k += piece.length;
        }
        return o;
      },
    };
  }

  // Ogg: every logical stream starts with a page of its own before any other page; the first one
  // that carries Vorbis, Opus or FLAC (a Skeleton or video stream may come first) is read.
  // Its first packet names the codec, its second carries the comments. The file's first page
  // counts as a start even where a writer left its flag unset.
  async function ogg(r, pos, out) {
    const more = allowance(r);
    let head = null, serial = 0, page = null;
    for (let n = 0; ; n++) {
      page = more() && await oggPage(r, pos, page);
      if (!page || !(n === 0 || page.flags & 2)) break;
      pos = page.next;
      if (head) continue;
      let len = 0;
      for (const s of page.segs) { len += s; if (s < 255) break; }
      const first = await r.get(page.data, len), kind = ascii(first.subarray(0, 8));
      if (kind.startsWith('\x01vorbis') || kind === 'OpusHead' || kind.startsWith('\x7FFLAC')) {
        head = first.slice();
        serial = page.serial;
      }
    }
    if (!head) return;
    const kind = ascii(head.subarray(0, 8)), second = oggPacket(r, serial, pos);
    let rate = 0, skip = 0;
    if (kind === 'OpusHead' && head.length >= 19) {
      rate = 48000;
      skip = head[10] | (head[11] << 8);
      const gain = ((head[16] | (head[17] << 8)) << 16 >> 16) / 256;
      if (gain) out.opusOutputGain = gain;
      if (ascii(await second.get(0, 8)) === 'OpusTags') await vorbisComments(subSpan(second, 8), out, true);
    } else if (kind.startsWith('\x01vorbis') && head.length >= 16) {
      rate = le32(head, 12);
      if (ascii(await second.get(0, 7)) === '\x03vorbis') await vorbisComments(subSpan(second, 7), out);
    } else if (kind.startsWith('\x7FFLAC') && head.length >= 17 + 18) {
      const b = head.subarray(17);
      rate = (b[10] << 12) | (b[11] << 4) | (b[12] >> 4);
      if (((await second.get(0, 1))[0] & 0x7F) === 4) await vorbisComments(subSpan(second, 4), out);
    }
    if (rate) await oggDuration(r, serial, rate, skip, out);
  }

  // Ogg's page checksum: CRC-32 with polynomial 0x04C11DB7, most significant bit first, over the
  // page with its checksum field taken as zero.
  let crcTable = null;
  function oggCrc(b) {
    if (!crcTable) {
      crcTable = new Uint32Array(256);
      for (let i = 0; i < 256; i++) {
        let c = i << 24;
        for (let k = 0; k < 8; k++) c = c & 0x80000000 ? (c << 1) ^ 0x04C11DB7 : c << 1;
        crcTable[i] = c >>> 0;
      }
    }
    let c = 0;
    for (let i = 0; i < b.length; i++) c = ((c << 8) ^ crcTable[((c >>> 24) ^ (i >= 22 && i < 26 ? 0 : b[i])) & 0xFF]) >>> 0;
    return c;
  }

  // The granule position of the stream's last complete page (whole and with a checksum that
  // holds: a cut-off file's last page is neither), in samples; Opus counts at 48 kHz after its pre-skip.
  async function oggDuration(r, serial, rate, skip, out) {
    const from = Math.max(0, r.size - OGG_TAIL), tail = await r.get(from, r.size - from, 0);
    for (let i = tail.length - 27; i >= 0; i--) {
      if (tail[i] !== 0x4F || tail[i + 1] !== 0x67 || tail[i + 2] !== 0x67 || tail[i + 3] !== 0x53) continue;
      if (le32(tail, i + 14) !== serial || le32(tail, i + 6) === 0xFFFFFFFF) continue;
      const n = tail[i + 26];
      let end = i + 27 + n;
      if (end > tail.length) continue;
      for (let k = 0; k < n; k++) end += tail[i + 27 + k];
      if (end > tail.length || oggCrc(tail.subarray(i, end)) !== le32(tail, i + 22)) continue;
      const granule = le32(tail, i + 6) + le32(tail, i + 10) * 2 ** 32;
      if (granule > skip && granule < 2 ** 52) out.duration = (granule - skip) / rate;
      return;
    }
  }

  // ---- MP4 ----
  // The atom at pos inside a parent that ends at `end`: { type, body, end }, or null. A size of
  // 1 means a 64-bit size follows, 0 to the end of the parent.
  async function atom(r, pos, end) {
    return atomAt(await r.get(pos, 16), pos, end);
  }
  function atomAt(h, pos, end) {
    if (!h || h.length < 8) return null;
    let size = be32(h, 0), body = pos + 8;
    if (size === 1) {
      if (h.length < 16) return null;
      size = be32(h, 8) * 2 ** 32 + be32(h, 12);
      body = pos + 16;
    } else if (size === 0) size = end - pos;
    if (size < body - pos || pos + size > end) return null;
    return { type: ascii(h.subarray(4, 8)), body, end: pos + size };
  }
  async function child(r, parent, type) {
    const more = allowance(r);
    for (let pos = parent.body; pos + 8 <= parent.end && more();) {
      const a = atomAt(r.peek(pos, 16), pos, parent.end) || await atom(r, pos, parent.end);
      if (!a) return null;
      if (a.type === type) return a;
      pos = a.end;
    }
    return null;
  }

  const ITEMS = {
    '\xA9nam': 'title', '\xA9ART': 'artist', aART: 'albumArtist', '\xA9alb': 'album', '\xA9day': 'date',
    '\xA9gen': 'genre', gnre: 'genreNumber', trkn: 'track', disk: 'disc', covr: 'picture', '----': 'freeform',
  };
  // MP4: the movie header's duration and the items of moov/udta/meta/ilst (or moov/meta/ilst),
  // wherever moov sits among the top-level atoms.
  async function mp4(r, out) {
    const moov = await child(r, { body: 0, end: r.size }, 'moov');
    if (!moov) return;
    const mvhd = await child(r, moov, 'mvhd');
    if (mvhd) {
      const h = await r.get(mvhd.body, 32), v1 = h[0] === 1;
      const scale = be32(h, v1 ? 20 : 12), length = v1 ? be32(h, 24) * 2 ** 32 + be32(h, 28) : be32(h, 16);
      if (h.length >= 32 && scale && length && (v1 || length !== 0xFFFFFFFF)) out.duration = length / scale;
    }
    for (const parent of [await child(r, moov, 'udta'), moov]) {
      const meta = parent && await child(r, parent, 'meta');
      if (!meta) continue;
      // meta is a full atom (version and flags, zero, first) except in some QuickTime writers'
      // files, where a child atom's size comes first.
      const body = be32(await r.get(meta.body, 4), 0) >= 8 ? meta.body : meta.body + 4;
      const ilst = await child(r, { body, end: meta.end }, 'ilst');
      if (ilst) return mp4Items(r, ilst, out);
    }
  }

  // Each item holds a data atom: a type (1 UTF-8, 2 UTF-16BE, 13 JPEG, 14 PNG, 27 BMP, 0 or 21
  // binary numbers), four bytes of locale, then the value.
  async function mp4Items(r, ilst, out) {
    const more = allowance(r);
    for (let pos = ilst.body; pos + 8 <= ilst.end && more();) {
      const item = await atom(r, pos, ilst.end);
      if (!item) return;
      pos = item.end;
      const key = ITEMS[item.type];
      if (!key) continue;
      if (key === 'freeform') { await mp4Freeform(r, item, out); continue; }
      const data = await child(r, item, 'data');
      if (!data || data.end - data.body < 8) continue;
      const type = be24(await r.get(data.body, 4), 1), at = data.body + 8, len = data.end - at;
      if (key === 'picture') {
        const mime = { 13: 'image/jpeg', 14: 'image/png', 27: 'image/bmp' }[type] || imageType('', await r.get(at, 4));
        cover(out, mime, at, len, false);
        continue;
      }
      if (len > TEXT_MAX) continue;
      const v = await r.get(at, len);
      if ((key === 'track' || key === 'disc') && type !== 1) {
        if (v.length >= 6) { count(out, key, be16(v, 2)); count(out, key + 'Total', be16(v, 4)); }
      } else if (key === 'genreNumber') {
        if (v.length >= 2) put(out, 'genre', GENRES[be16(v, 0) - 1]);
      } else put(out, key, decode(type === 2 ? 'utf-16be' : 'utf-8', v));
    }
  }

  // A freeform item ("----"): mean, name and data; ReplayGain figures are kept under names like
  // "replaygain_track_gain".
  async function mp4Freeform(r, item, out) {
    const name = await child(r, item, 'name'), data = await child(r, item, 'data');
    if (!name || !data || name.end - name.body > 64 || data.end - data.body > 264) return;
    const key = GAINS[ascii(await r.get(name.body + 4, name.end - name.body - 4)).toUpperCase()];
    if (key) put(out, key, decode('utf-8', await r.get(data.body + 8, data.end - data.body - 8)));
  }

  // ---- MP3 ----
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
      let frameCount = 0;
      if ((xing === 'Xing' || xing === 'Info') && b[x + 7] & 1) frameCount = be32(b, x + 8);
      else if (vbri === 'VBRI') frameCount = be32(b, i + 36 + 14);
      if (frameCount) out.duration = frameCount * f.samples / f.rate;
      else {
        const v1 = r.size >= 128 && ascii(await r.get(r.size - 128, 3, 128)) === 'TAG' ? 128 : 0;
        out.duration = (r.size - v1 - pos - i) * 8 / (f.kbps * 1000);
      }
      return;
    }
  }

  // ---- WAV ----
  const INFO = { INAM: 'title', IART: 'artist', IPRD: 'album', ICRD: 'date', IGNR: 'genre', ITRK: 'track', IPRT: 'track' };
  // WAV: the chunks after "WAVE", data included (an "id3 " or LIST chunk may follow it): the
  // byte rate of "fmt " over the size of "data", the LIST/INFO texts and an ID3v2 tag.
  async function wav(r, pos, out) {
    const more = allowance(r);
    let byteRate = 0, dataLen = 0;
    for (pos += 12; pos + 8 <= r.size && more();) {
      const c = await r.get(pos, 20), id = ascii(c.subarray(0, 4)), len = le32(c, 4), body = pos + 8;
      if (id === 'fmt ' && c.length >= 20) byteRate = le32(c, 16);
      else if (id === 'data') dataLen = Math.min(len, r.size - body);
      else if (id === 'LIST' && ascii(c.subarray(8, 12)) === 'INFO') await riffInfo(r, body + 4, Math.min(r.size, body + len), out);
      else if ((id === 'id3 ' || id === 'ID3 ') && isId3(await r.get(body, 10))) await id3v2(r, body, out);
      pos = body + len + (len & 1);
    }
    if (byteRate && dataLen) out.duration = dataLen / byteRate;
  }
  async function riffInfo(r, pos, end, out) {
    const more = allowance(r);
    while (pos + 8 <= end && more()) {
      const c = await r.get(pos, 8), len = le32(c, 4), key = INFO[ascii(c.subarray(0, 4))];
      if (key && len <= TEXT_MAX) put(out, key, legacy(await r.get(pos + 8, Math.min(len, end - pos - 8))));
      pos += 8 + len + (len & 1);
    }
  }

  async function readTags(src, chunk = CHUNK) {
    const r = reader(src, chunk), out = {};
    try {
      let pos = 0;
      for (let n = 0; n < 8 && isId3(await r.get(pos, 10)); n++) pos = await id3v2(r, pos, out);
      const head = await r.get(pos, 12), magic = ascii(head.subarray(0, 4));
      if (magic === 'fLaC') await flac(r, pos + 4, out);
      else if (magic === 'OggS') await ogg(r, pos, out);
      else if (magic === 'RIFF' && ascii(head.subarray(8, 12)) === 'WAVE') await wav(r, pos, out);
      else if (pos === 0 && ascii(head.subarray(4, 8)) === 'ftyp') await mp4(r, out);
      // Matroska/WebM (EBML) is never taken for MPEG audio.
      else if (magic !== '\x1A\x45\xDF\xA3') {
        await mp3Duration(r, pos, out);
        await id3Appended(r, out);
      }
      await id3v1(r, out);
    } catch {
      // A file that vanished, cannot be read or would cost more than the budget keeps the fields found so far.
    }
    return out;
  }

export { readTags };
