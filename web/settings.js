// ---- remembered settings ----
// The sliders a user sets are kept per page path in local storage, like the skin: the ten
// equalizer gains, the speed, the four feature sliders, carrier and beat. The theme stays in the
// address. Storage that cannot be read or written leaves the page as it is, unremembered.
(() => {
  const KEY = 'mp3-settings:' + location.pathname;
  const groups = { eq: '.eq input', speed: '#speed', fx: '.fx', carrier: '#carrier', beat: '#beat' };
  const inputs = () => Object.fromEntries(Object.entries(groups).map(([k, s]) => [k, $$(s)]));

  function save() {
    const values = Object.fromEntries(Object.entries(inputs()).map(([k, els]) => [k, els.map(el => +el.value)]));
    try { localStorage.setItem(KEY, JSON.stringify(values)); } catch (e) { /* not remembered */ }
  }

  // Each restored slider announces its value as if the user had moved it, so read-outs, the
  // playback rate and a running graph follow. A value outside the slider's range is no setting.
  function set(el, v) {
    if (typeof v !== 'number' || !(v >= +el.min && v <= +el.max) || +el.value === v) return;
    el.value = v;
    el.dispatchEvent(new Event('input', { bubbles: true }));
  }

  function restore() {
    let stored = null;
    try { stored = JSON.parse(localStorage.getItem(KEY)); } catch (e) { stored = null; }
    if (stored && typeof stored === 'object') {
      Object.entries(inputs()).forEach(([k, els]) => {
        if (Array.isArray(stored[k])) els.forEach((el, i) => set(el, stored[k][i]));
      });
    }
    Object.values(groups).forEach(s => $$(s).forEach(el => el.addEventListener('input', save)));
  }

  // Puts the bands back to 0 dB.
  $('#eqReset').addEventListener('click', () => {
    $$('.eq input').forEach(el => set(el, 0));
    save();
  });

  // After every script of the page has run, so that all their handlers hear the restored values.
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', restore);
  else restore();
})();
