// The runner itself: after a failure every test still runs, one that
// needs the failed one is reported skipped with the reason, a need of a
// test that never ran is a failure, and the closing line and the exit
// status tell the failures.
//
//   node runner_test.mjs
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

import { check, report, test } from './runner.mjs';

if (process.argv[2] === 'fixture') {
  const first = 'first fails';
  await test(first, 1000, async () => check(false, 'as it should'));
  await test('needs the first', 1000, async () => {}, [first]);
  await test('needs nothing', 1000, async () => {});
  const timed = 'gives up';
  await test(timed, 50, () => new Promise(() => {}));
  await test('needs the one that gave up and one that passed', 1000, async () => {}, ['needs nothing', timed]);
  await test('needs one that never ran', 1000, async () => {}, ['no such test']);
  await test('needs one that passed', 1000, async () => {}, ['needs nothing']);
  process.exit(report('fixture'));
}

const run = spawnSync(process.execPath, [fileURLToPath(import.meta.url), 'fixture'], { encoding: 'utf8', timeout: 30000 });
const lines = run.stdout.trimEnd().split('\n').map((line) => line.split('\n')[0]);
const starts = (prefix) => lines.some((line) => line.startsWith(prefix));
const cases = [
  ['the failure reported', starts('FAILED  first fails: Error: as it should')],
  ['its dependant skipped, saying why', lines.includes('skipped needs the first: it needs "first fails", which did not pass')],
  ['a test after the failure runs', lines.includes('ok      needs nothing')],
  ['a timed-out test fails', starts('FAILED  gives up: Error: no result in 0.05 s')],
  ['only the need that did not pass is named',
    lines.includes('skipped needs the one that gave up and one that passed: it needs "gives up", which did not pass')],
  ['a need that never ran fails', starts('FAILED  needs one that never ran: Error: it needs "no such test", which has not run')],
  ['a need that passed runs the test', lines.includes('ok      needs one that passed')],
  ['the skips counted', lines.includes('fixture: 2 skipped, since a test they need failed')],
  ['the closing line last', lines.at(-1) === 'fixture: 2 passed, 3 failed'],
  ['a failed run exits 1', run.status === 1],
];
const wrong = cases.filter(([, holds]) => !holds).map(([what]) => what);
if (wrong.length > 0) {
  console.log(`FAILED  the runner: ${wrong.join('; ')}\n${run.stdout}${run.stderr}`);
  process.exit(1);
}
console.log(`ok      the runner: ${cases.length} cases`);
