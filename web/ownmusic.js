// Your own music: files and folders taken through the two file inputs or dropped anywhere on the
// page become playlist entries after the six. Each batch is sorted by folder, then by track
// number once its tags are known, then by name. Tags and durations are read lazily, the
// entries in view first and only a few files at a time, so thousands of entries stay cheap.
// An entry lives as long as the page; its object URL is revoked when it is removed.
const OwnMusic = (() => {
  const AUDIO_EXT = /\.(mp3|m4a|aac|ogg|oga|opus|flac|wav|webm)$/i;
  // Playlist files (.m3u, .pls) are labelled audio/* but hold no sound.
  const PLAYLIST_TYPE = /mpegurl|scpls|x-ms-asx/i;
  const TAGS_IN_FLIGHT = 4, PROBES = 2;
  const list = $('.playlist'), note = $('#fileNote'), clearBtn = $('#clearMine');
  const folderIn = $('#folder'), fileIn = $('#file');
  const byName = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
  const info = new WeakMap(); // li -> { file, url, folder, name, tags, batch }
  const tagsDue = new Set(), durationsDue = new Set(), inView = new Set();
  let tagsBusy = 0;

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

  function show(li) {
    const e = info.get(li), text = label(e);
    li.firstChild.textContent = '▶ ' + text;
    li.title = 'Play ' + text + ' — ' + (e.folder ? e.folder + '/' : '') + e.name;
  }

  // Folder path, then track number where the tags gave one, then file name.
  function compare(a, b) {
    return byName.compare(a.folder, b.folder)
      || (a.tags?.track ?? Infinity) - (b.tags?.track ?? Infinity)
      || byName.compare(a.name, b.name);
  }

  // Puts a batch's entries, which stand together, in their order again, moving only those out of place.
  function resort(batch) {
    batch.due = false;
    const members = new Set(batch.entries.map(e => e.li));
    if (!members.size) return;
    batch.entries.sort(compare);
    let node = batch.entries.map(e => e.li).find(li => !members.has(li.previousElementSibling));
    for (const e of batch.entries) {
      if (e.li === node) node = node.nextElementSibling;
      else list.insertBefore(e.li, node);
    }
  }

  // ---- lazy reading: entries in view first, at most a few files at a time ----
  const watcher = new IntersectionObserver(changes => {
    for (const c of changes) c.isIntersecting ? inView.add(c.target) : inView.delete(c.target);
  });
  function nextDue(due) {
    for (const li of inView) if (due.has(li)) return li;
    return due.values().next().value;
  }
  function pumpTags() {
    while (tagsBusy < TAGS_IN_FLIGHT && tagsDue.size) {
      const li = nextDue(tagsDue);
      tagsDue.delete(li);
      tagsBusy++;
      const e = info.get(li);
      TagReader.readTags(e.file).then(tags => {
        e.tags = tags;
        if (!li.isConnected) return;
        show(li);
        if (li.classList.contains('on') && audio.src === e.url) nowLine.textContent = nowPlaying(li);
        if (tags.track && !e.batch.due) {
          e.batch.due = true;
          setTimeout(() => resort(e.batch), 150);
        }
      }).finally(() => {
        tagsBusy--;
        if (!tagsDue.size && !tagsBusy) document.body.dataset.tagsRead = '';
        pumpTags();
      });
    }
  }
  // Durations come from the browser's own reading of each file's header, through a few
  // audio elements that never play and never join the audio graph.
  const probes = Array.from({ length: PROBES }, () => {
    const a = new Audio();
    a.preload = 'metadata';
    return a;
  });
  function pumpDurations() {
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
      a.src = info.get(li).url;
    }
  }

  // ---- taking files ----
  // picked: [{ file, path }] where path is the file's folder-relative path ("" for loose files).
  function take(picked) {
    const songs = picked.filter(p => isAudio(p.file)), skipped = picked.length - songs.length;
    note.textContent = skipped ? skipped + (skipped === 1 ? ' file' : ' files') + ' skipped: not audio' : '';
    if (!songs.length) return null;
    const batch = { entries: [], due: false };
    for (const { file, path } of songs) {
      const li = template.cloneNode(true);
      const folder = path.includes('/') ? path.slice(0, path.lastIndexOf('/')).replace(/^\/+/, '') : '';
      const e = { li, file, folder, name: file.name, url: URL.createObjectURL(file), batch };
      info.set(li, e);
      li.dataset.src = e.url;
      li.dataset.file = file.name;
      show(li);
      batch.entries.push(e);
    }
    batch.entries.sort(compare);
    const frag = document.createDocumentFragment();
    for (const e of batch.entries) {
      frag.append(e.li);
      tagsDue.add(e.li);
      durationsDue.add(e.li);
      watcher.observe(e.li);
    }
    list.append(frag);
    list.classList.add('long');
    clearBtn.hidden = false;
    delete document.body.dataset.tagsRead;
    pumpTags();
    pumpDurations();
    const first = batch.entries[0].li;
    playTrack(first);
    return first;
  }

  function forget(li) {
    const e = info.get(li);
    URL.revokeObjectURL(e.url);
    watcher.unobserve(li);
    tagsDue.delete(li);
    durationsDue.delete(li);
    inView.delete(li);
    e.batch.entries.splice(e.batch.entries.indexOf(e), 1);
  }

  // Removing the current entry stops it and hands the mark to its neighbour.
  function remove(lis) {
    const current = lis.find(li => li.classList.contains('on'));
    if (current) {
      const gone = new Set(lis);
      let next = current.nextElementSibling;
      while (next && gone.has(next)) next = next.nextElementSibling;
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
  list.addEventListener('keydown', e => {
    const li = e.target.closest('li.mine');
    if (!li || e.target !== li || (e.key !== 'Enter' && e.key !== ' ')) return;
    e.preventDefault();
    playTrack(li);
  });
  clearBtn.addEventListener('click', () => {
    remove($$('.playlist li.mine'));
    fileIn.focus();
  });

  // Entries of taken files play from their object URL with no mirror to fall back on.
  const playListed = playTrack;
  playTrack = li => {
    if (!li.classList.contains('mine')) return playListed(li);
    playListed(li);
    audio.onerror = null;
    nowLine.textContent = nowPlaying(li);
  };

  return { take, dropped, walk, nowPlaying };
})();
