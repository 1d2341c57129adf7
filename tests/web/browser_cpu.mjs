// The CPU time a launched browser has taken, from /proc: its own process
// and every process below it, by Chromium's kind of process.
import fs from 'node:fs';

// CPU seconds: { all, browser, renderer, gpu-process, utility, ... }.
export function browserCpuSeconds(browser) {
  const root = browser.process().pid;
  const processes = new Map();
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const command = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      const kind = (command.match(/--type=([a-z-]+)/) || [null, 'browser'])[1];
      processes.set(Number(pid), { parent: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]), kind });
    } catch { /* gone */ }
  }
  const mine = (pid) => pid === root || (processes.has(pid) && processes.get(pid).parent !== pid && mine(processes.get(pid).parent));
  const byKind = { all: 0 };
  for (const [pid, info] of processes)
    if (mine(pid)) {
      byKind.all += info.ticks / 100;  // USER_HZ
      byKind[info.kind] = (byKind[info.kind] || 0) + info.ticks / 100;
    }
  return byKind;
}
