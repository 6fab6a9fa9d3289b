// A stand-in for the audio element: the members the media binding uses, and the events a real
// element fires for them, each in a task of its own. end() and fail() are what the file does.
export class FakeMedia extends EventTarget {
  constructor() {
    super();
    this.paused = true;
    this.currentTime = 0;
    this.loop = false;
    this.error = null;
    this.calls = [];
    this.dataset = {};
    this.duration = NaN;
    this.playbackRate = 1;
    this._src = '';
  }
  fire(type) { queueMicrotask(() => this.dispatchEvent(new Event(type))); }
  get src() { return this._src; }
  set src(url) {
    this.calls.push('src ' + url);
    this._src = url;
    this.error = null;
    this.paused = true;
    this.currentTime = 0;
    this.fire('emptied');
    this.fire('loadstart');
  }
  removeAttribute(name) { if (name === 'src') this._src = ''; }
  setAttribute() {}
  play() {
    this.calls.push('play');
    if (this.paused) { this.paused = false; this.fire('play'); this.fire('playing'); }
    return Promise.resolve();
  }
  pause() {
    this.calls.push('pause');
    if (!this.paused) { this.paused = true; this.fire('pause'); }
  }
  load() {
    this.calls.push('load');
    this.paused = true;
    this.fire('emptied');
  }
  end() { this.paused = true; this.fire('pause'); this.fire('ended'); }
  fail() { this.error = { code: 4 }; this.paused = true; this.fire('error'); }
}

// Lets every queued event run.
export const settle = () => new Promise(resolve => setTimeout(resolve, 0));
