// The equalizer, the feature sliders' read-outs and the binaural beats: views of the store.
// Moving a slider asks the store; the store's values are shown, and the engine follows them.
import { $, $$ } from './dom.js';
import { setEq, startBinaural, stopBinaural, wake } from './engine.js';

export function sliders(store) {
  const bands = $$('.eq input'), fx = $$('.fx');
  const carrierIn = $('#carrier'), beatIn = $('#beat'), binBtn = $('#binBtn');
  bands.forEach((el, band) => el.addEventListener('input', () => store.dispatch({ type: 'eq', band, gain: +el.value })));
  // Puts the bands back to 0 dB.
  $('#eqReset').addEventListener('click', () => store.dispatch({ type: 'eq', gains: Array(10).fill(0) }));
  carrierIn.addEventListener('input', () => store.dispatch({ type: 'binaural', carrier: +carrierIn.value }));
  beatIn.addEventListener('input', () => store.dispatch({ type: 'binaural', beat: +beatIn.value }));

  // The beats have their own switch; they take the carrier and beat set when they start.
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
      bands.forEach((el, i) => { if (+el.value !== s.eq[i]) el.value = s.eq[i]; });
      setEq(s.eq);
    }
    if (!before || s.fx !== before.fx) fx.forEach((el, i) => {
      if (+el.value !== s.fx[i]) el.value = s.fx[i];
      el.nextElementSibling.textContent = s.fx[i] + '%';
    });
    if (!before || s.carrier !== before.carrier) carrierIn.value = s.carrier;
    if (!before || s.beat !== before.beat) beatIn.value = s.beat;
  }
  store.subscribe(render);
  render(store.get());
}
