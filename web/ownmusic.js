// Your own music: files and folders taken through the two file inputs or dropped anywhere on the
// page become playlist entries after the six. Each taking is sorted by folder, then by track
// number once its tags are known, then by name. Tags and durations are read lazily, the
// entries in view first and only a few files at a time, so thousands of entries stay cheap.
// An entry lives as long as the page; its object URL is made when it is first needed and
// revoked when the entry is removed.
const OwnMusic = (() => {
  const AUDIO_EXT = /\.(mp3|m4a|aac|ogg|oga|opus|flac|wav|webm)$/i;
  // Playlist files (.m3u, .pls) are labelled audio/* but hold no sound.
  const PLAYLIST_TYPE = /mpegurl|scpls|x-ms-asx/i;
  const TAGS_IN_FLIGHT = 4, PROBES = 2;
  const list = $('.playlist'), note = $('#fileNote'), clearBtn = $('#clearMine');
  const folderIn = $('#folder'), fileIn = $('#file');
  const byName = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
  const info = new WeakMap(); // li -> { li, file, url, folder, name, tags, group }
  const tagsDue = new Set(), durationsDue = new Set();
  let tagsBusy = 0, mineCount = 0;

  const isAudio = f => AUDIO_EXT.test(f.name) || (/^audio\//.test(f.type) && !PLAYLIST_TYPE.test(f.type));
  const stem = name => name.replace(/\.[^.]*$/, '') || name;

  // "Title — Artist" from the tags, else the file name without its extension.
  function label(e) {
    const { title, artist } = e.tags || {};
    return (title || stem(e.name)) + (artist ? ' — ' + artist : '');
  }
  // The now-playing line: the file's name, then " — Title — Artist" as far as the tags go.
  function nowPlaying(li) {
    const e = info.get(li), { title, artist } = e.tags || {};
    return [e.name, title, artist].filter(Boolean).join(' — ');
  }

  const template = document.createElement('li');
  template.className = 'mine';
  template.tabIndex = 0;
  template.innerHTML = '<span class="t"></span><span class="dur"></span><button type="button" class="rm" aria-label="Remove">✕</button>';

  // The entry's text, tooltip, and its title and artist for the system's media controls.
  function show(li) {
    const e = info.get(li), text = label(e);
    li.dataset.title = e.tags?.title || stem(e.name);
    if (e.tags?.artist) li.dataset.artist = e.tags.artist;
    li.firstChild.textContent = '▶ ' + text;
    li.title = 'Play ' + text + ' — ' + (e.folder ? e.folder + '/' : '') + e.name;
  }

  // Folder path, then track number where the tags gave one, then file name.
  function compare(a, b) {
    return byName.compare(a.folder, b.folder)
      || (a.tags?.track ?? Infinity) - (b.tags?.track ?? Infinity)
      || byName.compare(a.name, b.name);
  }

  // The entry's object URL, made on first use.
  function urlOf(li) {
    const e = info.get(li);
    if (!e.url) li.dataset.src = e.url = URL.createObjectURL(e.file);
    return e.url;
  }

  // Puts a group (one folder of one taking, whose entries stand together) in order again,
  // moving only the entries out of place.
  function resort(group) {
    const members = new Set(group.entries.map(e => e.li));
    if (!members.size) return;
    let node = group.entries.map(e => e.li).find(li => !members.has(li.previousElementSibling));
    group.entries.sort(compare);
    for (const e of group.entries) {
      if (e.li === node) node = node.nextElementSibling;
      else list.insertBefore(e.li, node);
    }
  }

  // ---- lazy reading: entries in view first, at most a few files at a time ----
  // What is in view is worked out from the list's scroll position and the height of an entry,
  // measured while the list scrolls (layout is fresh then), rather than by observing thousands
  // of elements.
  let view = null; // { top, height, row, at: where the first taken entry starts in the list }
  list.addEventListener('scroll', () => {
    const li = list.querySelector('.mine');
    if (li) view = { top: list.scrollTop, height: list.clientHeight, row: li.offsetHeight || 1, at: li.offsetTop - list.offsetTop };
  }, { passive: true });
  function nextDue(due) {
    if (view) {
      const six = list.children.length - mineCount;
      const from = Math.max(0, Math.floor((view.top - view.at) / view.row));
      for (let i = from; i <= from + Math.ceil(view.height / view.row); i++) {
        const li = list.children[six + i];
        if (li && due.has(li)) return li;
      }
    }
    return due.values().next().value;
  }
  // Tags are read in a worker running the page's own reader, so that neither the file reads nor
  // the parsing share a thread with the visualizer; where no worker starts, they are read here.
  // The worker lives while there is something to read.
  let worker = null, workerURL = null, noWorker = false, asked = 0;
  const waiting = new Map();
  function readHere() {
    worker?.terminate();
    worker = null;
    noWorker = true;
    waiting.forEach(([file, resolve]) => TagReader.readTags(file).then(resolve));
    waiting.clear();
  }
  function startWorker() {
    try {
      workerURL ||= URL.createObjectURL(new Blob([TagReader.source,
        '\nonmessage = e => TagReader.readTags(e.data.file).then(tags => postMessage({ id: e.data.id, tags }));'],
      { type: 'text/javascript' }));
      worker = new Worker(workerURL);
      worker.onmessage = e => {
        waiting.get(e.data.id)?.[1](e.data.tags);
        waiting.delete(e.data.id);
      };
      worker.onerror = readHere;
    } catch (e) {
      noWorker = true;
    }
  }
  function readTags(file) {
    if (!worker && !noWorker) startWorker();
    if (!worker) return TagReader.readTags(file);
    return new Promise(resolve => {
      waiting.set(++asked, [file, resolve]);
      worker.postMessage({ id: asked, file });
    });
  }

  // Tags that arrive are shown a few times a second, in one go: every change to the list costs
  // a style and layout pass over all its entries, which the visualizer's frames must not wait for.
  const SHOW_EVERY = 250;
  let arrived = [];
  function showArrived() {
    const groups = new Set();
    for (const e of arrived) {
      const li = e.li;
      if (!li.isConnected) continue;
      show(li);
      if (li.classList.contains('on') && e.url && audio.src === e.url && !audio.error) nowLine.textContent = nowPlaying(li);
      if (e.tags.duration) li.children[1].textContent = clock(e.tags.duration);
      else durationsDue.add(li);
      if (e.tags.track) groups.add(e.group);
    }
    arrived = [];
    groups.forEach(resort);
    pumpDurations();
    if (!tagsDue.size && !tagsBusy) {
      document.body.dataset.tagsRead = '';
      worker?.terminate();
      worker = null;
    }
  }
  function pumpTags() {
    while (tagsBusy < TAGS_IN_FLIGHT && tagsDue.size) {
      const li = nextDue(tagsDue);
      tagsDue.delete(li);
      tagsBusy++;
      const e = info.get(li);
      readTags(e.file).then(tags => {
        e.tags = tags;
        if (!arrived.length) setTimeout(showArrived, SHOW_EVERY);
        arrived.push(e);
      }).finally(() => {
        tagsBusy--;
        pumpTags();
      });
    }
  }
  // Durations the headers did not give come from the browser's own reading of the file,
  // through a few audio elements that never play and never join the audio graph.
  const probes = [];
  function pumpDurations() {
    while (probes.length < PROBES && durationsDue.size) {
      const a = new Audio();
      a.preload = 'metadata';
      probes.push(a);
    }
    for (const a of probes) {
      if (a.dataset.busy || !durationsDue.size) continue;
      const li = nextDue(durationsDue);
      durationsDue.delete(li);
      a.dataset.busy = '1';
      const done = () => {
        a.onloadedmetadata = a.onerror = null;
        if (isFinite(a.duration) && li.isConnected) li.children[1].textContent = clock(a.duration);
        a.removeAttribute('src');
        a.load();
        delete a.dataset.busy;
        pumpDurations();
      };
      a.onloadedmetadata = a.onerror = done;
      a.src = urlOf(li);
    }
  }

  // ---- taking files ----
  // picked: [{ file, path }] where path is the file's folder-relative path ("" for loose files).
  function take(picked) {
    const songs = picked.filter(p => isAudio(p.file)), skipped = picked.length - songs.length;
    note.textContent = skipped ? skipped + (skipped === 1 ? ' file' : ' files') + ' skipped: not audio' : '';
    if (!songs.length) return null;
    const taken = songs.map(({ file, path }) => {
      const li = template.cloneNode(true);
      const folder = path.includes('/') ? path.slice(0, path.lastIndexOf('/')).replace(/^\/+/, '') : '';
      const e = { li, file, folder, name: file.name, url: null, group: null };
      info.set(li, e);
      li.dataset.file = file.name;
      show(li);
      return e;
    }).sort(compare);
    const frag = document.createDocumentFragment();
    let group = null;
    for (const e of taken) {
      if (!group || group.folder !== e.folder) group = { folder: e.folder, entries: [] };
      e.group = group;
      group.entries.push(e);
      frag.append(e.li);
      tagsDue.add(e.li);
    }
    list.append(frag);
    mineCount += taken.length;
    list.classList.add('long');
    clearBtn.hidden = false;
    delete document.body.dataset.tagsRead;
    pumpTags();
    const first = taken[0].li;
    playTrack(first);
    return first;
  }

  function forget(li) {
    const e = info.get(li);
    if (e.url) URL.revokeObjectURL(e.url);
    tagsDue.delete(li);
    durationsDue.delete(li);
    mineCount--;
    e.group.entries.splice(e.group.entries.indexOf(e), 1);
  }

  // Removing the current entry stops it and hands the mark to its neighbour.
  function remove(lis) {
    const current = lis.find(li => li.classList.contains('on'));
    if (current) {
      const gone = new Set(lis);
      let next = current.nextElementSibling;
      while (next && gone.has(next)) next = next.nextElementSibling;
      current.classList.remove('on');
      (next || $('.playlist li')).classList.add('on');
      if (audio.src === current.dataset.src) {
        audio.pause();
        audio.removeAttribute('src');
        audio.load();
      }
    }
    lis.forEach(li => { forget(li); li.remove(); });
    if (!list.querySelector('.mine')) {
      list.classList.remove('long');
      clearBtn.hidden = true;
    }
  }

  // Folders dropped on the page are walked to the bottom; a reader hands out its entries in
  // pieces until it returns none.
  async function walk(entry, out) {
    if (entry.isFile) {
      const file = await new Promise((resolve, reject) => entry.file(resolve, reject)).catch(() => null);
      if (file) out.push({ file, path: entry.fullPath || file.name });
    } else if (entry.isDirectory) {
      const reader = entry.createReader();
      for (;;) {
        const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject)).catch(() => []);
        if (!batch.length) break;
        for (const child of batch) await walk(child, out);
      }
    }
    return out;
  }

  // The items must be asked for their entries during the drop event itself.
  async function dropped(dt) {
    const items = [...(dt.items || [])].filter(i => i.kind === 'file');
    const roots = items.length ? items.map(i => (i.webkitGetAsEntry && i.webkitGetAsEntry()) || i.getAsFile())
      : [...dt.files];
    const out = [];
    for (const r of roots) {
      if (r instanceof File) out.push({ file: r, path: r.name });
      else if (r) await walk(r, out);
    }
    return out;
  }

  // ---- wiring ----
  folderIn.webkitdirectory = true;
  for (const input of [fileIn, folderIn]) input.addEventListener('change', () => {
    take([...input.files].map(file => ({ file, path: file.webkitRelativePath || file.name })));
    input.value = '';
  });

  const overlay = document.createElement('div');
  overlay.id = 'dropOverlay';
  overlay.hidden = true;
  overlay.textContent = 'Drop music to add it to the playlist';
  // Before the skin picker, which stays the last thing on the page.
  const picker = $('#skin-picker');
  if (picker) picker.before(overlay);
  else document.body.append(overlay);
  const carriesFiles = e => e.dataTransfer && [...e.dataTransfer.types].includes('Files');
  let depth = 0;
  addEventListener('dragenter', e => {
    if (!carriesFiles(e)) return;
    depth++;
    overlay.hidden = false;
  });
  addEventListener('dragleave', e => {
    if (carriesFiles(e) && --depth <= 0) { depth = 0; overlay.hidden = true; }
  });
  addEventListener('dragover', e => {
    if (!carriesFiles(e)) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'copy';
  });
  addEventListener('drop', e => {
    if (!carriesFiles(e)) return;
    e.preventDefault();
    depth = 0;
    overlay.hidden = true;
    dropped(e.dataTransfer).then(take);
  });

  list.addEventListener('click', e => {
    const li = e.target.closest('li.mine');
    if (!li) return;
    e.stopPropagation();
    if (e.target.closest('.rm')) {
      const next = li.nextElementSibling;
      remove([li]);
      (next?.querySelector('.rm') || list.querySelector('.mine .rm') || fileIn).focus();
    } else playTrack(li);
  });
  clearBtn.addEventListener('click', () => {
    remove($$('.playlist li.mine'));
    fileIn.focus();
  });

  // Entries of taken files play from their object URL with no mirror to fall back on: one that
  // cannot be played is marked, says so for a moment, and the next entry plays, unless the user
  // has played something else or removed that entry meanwhile; after the last, nothing does.
  const SAY_FAILED = 1200;
  let plays = 0;
  function cannotPlay(li) {
    li.classList.add('failed');
    cantPlay();
    const play = plays, next = li.nextElementSibling;
    if (next) setTimeout(() => { if (plays === play && next.isConnected) playTrack(next); }, SAY_FAILED);
  }
  const playListed = playTrack;
  playTrack = li => {
    plays++;
    if (!li.classList.contains('mine')) return playListed(li);
    urlOf(li);
    playListed(li);
    audio.onerror = () => cannotPlay(li);
    nowLine.textContent = nowPlaying(li);
  };

  return { take, dropped, walk, nowPlaying };
})();
