// The equalizer, the feature sliders' read-outs and the binaural beats: views of the store.
// Moving a slider asks the store; the store's values are shown and spoken, and the engine
// follows them, a running beat too.
import { $, $$ } from './dom.js';
import { setEq, startBinaural, stopBinaural, retuneBinaural, wake } from './engine.js';

// A band's gain as it is spoken and shown: "+3 dB", "0 dB", "-4 dB".
export const dbText = g => (g > 0 ? '+' : '') + g + ' dB';

export function sliders(store) {
  const bands = $$('.eq input'), fx = $$('.fx');
  const carrierIn = $('#carrier'), beatIn = $('#beat'), binBtn = $('#binBtn');
  const shownDb = bands.map(el => el.parentElement.querySelector('.db'));
  const carrierOut = $('#carrierVal'), beatOut = $('#beatVal');
  bands.forEach((el, band) => el.addEventListener('input', () => store.dispatch({ type: 'eq', band, gain: +el.value })));
  // Puts the bands back to 0 dB.
  $('#eqReset').addEventListener('click', () => store.dispatch({ type: 'eq', gains: Array(10).fill(0) }));
  carrierIn.addEventListener('input', () => store.dispatch({ type: 'binaural', carrier: +carrierIn.value }));
  beatIn.addEventListener('input', () => store.dispatch({ type: 'binaural', beat: +beatIn.value }));

  // The beats have their own switch; while they run they follow the sliders.
  let beating = false;
  binBtn.addEventListener('click', () => {
    wake();
    if (beating) {
      stopBinaural();
      binBtn.textContent = 'Start binaural';
    } else {
      const { carrier, beat } = store.get();
      startBinaural(carrier, beat);
      binBtn.textContent = 'Stop binaural ' + beat + 'Hz';
    }
    beating = !beating;
  });

  function render(s, before) {
    if (!before || s.eq !== before.eq) {
      bands.forEach((el, i) => {
        if (+el.value !== s.eq[i]) el.value = s.eq[i];
        el.setAttribute('aria-valuetext', dbText(s.eq[i]));
        shownDb[i].textContent = dbText(s.eq[i]);
      });
      setEq(s.eq);
    }
    if (!before || s.fx !== before.fx) fx.forEach((el, i) => {
      if (+el.value !== s.fx[i]) el.value = s.fx[i];
      el.nextElementSibling.textContent = s.fx[i] + '%';
    });
    if (!before || s.carrier !== before.carrier || s.beat !== before.beat) {
      carrierIn.value = s.carrier;
      beatIn.value = s.beat;
      for (const [el, out, hz] of [[carrierIn, carrierOut, s.carrier], [beatIn, beatOut, s.beat]]) {
        el.setAttribute('aria-valuetext', hz + ' Hz');
        out.textContent = hz + ' Hz';
      }
      if (beating && before) {
        retuneBinaural(s.carrier, s.beat);
        binBtn.textContent = 'Stop binaural ' + s.beat + 'Hz';
      }
    }
  }
  store.subscribe(render);
  render(store.get());
}
