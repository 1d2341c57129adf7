// The browser tests' runner: named tests with a time limit, each reported.
// Every test runs and is reported, whatever failed before it. A test that
// builds on earlier ones (the page they left, a name they signed) names
// them in `needs`: when one of those did not pass it is not run but
// reported skipped, with the reason. Returns whether the test passed.
export const results = { passed: 0, failed: 0, skipped: 0 };
const outcomes = new Map();  // name: passed
export async function test(name, timeoutMs, body, needs = []) {
  // A name that has not run is the runner's own mistake: a failure, so
  // that a run never ends "0 failed" with a test left out.
  const notRun = needs.filter((earlier) => !outcomes.has(earlier));
  const unmet = needs.filter((earlier) => outcomes.get(earlier) === false);
  if (notRun.length === 0 && unmet.length > 0) {
    results.skipped++;
    outcomes.set(name, false);
    console.log(`skipped ${name}: it needs "${unmet.join('", "')}", which did not pass`);
    return false;
  }
  let timer;
  try {
    check(notRun.length === 0, `it needs "${notRun.join('", "')}", which has not run`);
    await Promise.race([
      body(),
      new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error(`no result in ${timeoutMs / 1000} s`)), timeoutMs);
      }),
    ]);
    results.passed++;
    outcomes.set(name, true);
    console.log(`ok      ${name}`);
    return true;
  } catch (error) {
    results.failed++;
    outcomes.set(name, false);
    console.log(`FAILED  ${name}: ${error && error.stack ? error.stack : error}`);
    return false;
  } finally {
    clearTimeout(timer);
  }
}
// The closing lines; the last one, "LABEL: N passed, M failed", is what
// ./test reads. The exit status: 1 when anything failed.
export function report(label) {
  if (results.skipped > 0) console.log(`${label}: ${results.skipped} skipped, since a test they need failed`);
  console.log(`${label}: ${results.passed} passed, ${results.failed} failed`);
  return results.failed === 0 ? 0 : 1;
}
export function check(condition, message) {
  if (!condition) throw new Error(message);
}
