// The visualizer: 64 bars from the analyser while the page sounds, a slow wave while it rests.
// Every bar shares one bottom-to-top gradient over the whole canvas, so a short bar shows only
// the lower colour; the colours are the theme's, read again only when the theme changes.
import { $ } from './dom.js';
import { graph } from './engine.js';
import { sounding } from './store.js';

export function visualizer(store) {
  const viz = $('#viz'), vizCtx = viz.getContext('2d');
  let t = 0, theme = null, colours = null;
  function draw() {
    requestAnimationFrame(draw);
    t += 0.03;
    const w = viz.width, H = viz.height, bw = w / 64;
    vizCtx.clearRect(0, 0, w, H);
    const live = graph.analyser && sounding(store.get());
    if (live) graph.analyser.getByteFrequencyData(graph.bins);
    // The theme view has put the store's theme on the body by the time a frame draws.
    if (store.get().theme !== theme) {
      theme = store.get().theme;
      const cs = getComputedStyle(document.body);
      colours = [cs.getPropertyValue('--a').trim(), cs.getPropertyValue('--b').trim()];
    }
    const grad = vizCtx.createLinearGradient(0, H, 0, 0);
    grad.addColorStop(0, colours[0]);
    grad.addColorStop(1, colours[1]);
    vizCtx.fillStyle = grad;
    for (let i = 0; i < 64; i++) {
      const v = live ? graph.bins[i] / 255
        : 0.25 + 0.65 * Math.abs(Math.sin(2 * t + 0.35 * i)) * Math.abs(Math.sin(0.7 * t + 0.11 * i));
      const h = v * H;
      vizCtx.fillRect(i * bw + 1, H - h, bw - 2, h);
    }
  }
  // From the first frame on: a draw now would work out the page's style once before that frame
  // does it again.
  requestAnimationFrame(draw);
}
