// The harness itself: a port someone else takes before the binary binds it is given up for
// another, and any other failure to start is reported as it is, not retried.
import test from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { BIN, freePort, spawnOnFreePort, stopGroup } from './harness.mjs';

test('a port taken before the binary binds it is given up for another one', async t => {
  const taken = net.createServer();
  await new Promise(resolve => taken.listen(0, '127.0.0.1', resolve));
  t.after(() => taken.close());
  const ports = [taken.address().port, taken.address().port];
  const started = await spawnOnFreePort(BIN, [], { pickPort: async () => ports.shift() ?? freePort() });
  t.after(() => stopGroup(started.child, started.exited));
  assert.equal(started.attempts, 3);
  assert.notEqual(started.port, taken.address().port);
  assert.match(started.address, new RegExp(`^http://127\\.0\\.0\\.1:${started.port}/`));
});

test('a binary that fails for another reason is not started again', async () => {
  let picked = 0;
  await assert.rejects(spawnOnFreePort(BIN, ['--theme', 'plaid'], { pickPort: () => { picked++; return freePort(); } }),
    e => e.code === 2 && /exited with 2 before listening/.test(e.message));
  assert.equal(picked, 1);
});
