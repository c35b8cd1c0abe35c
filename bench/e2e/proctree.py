"""Resources of a viewer's whole process tree, sampled from /proc.

A viewer may hand work to helper processes (Lumora decodes everything but JPEG in
`gflax-vips` children), so its own VmHWM, threads and CPU time tell only part of what
it costs. `TreeSampler` polls every process descended from one root (vbench, which
forks the viewer) every 20 ms and keeps:

  memory   the tree's resident memory, with file-backed and shared-memory pages that
           several members map counted once: the sum of every member's RssAnon, plus
           the sum of RssFile + RssShmem less what the members map twice (per file
           mapping, keyed by device, inode and offset, every member's resident file
           pages in it but the largest). That overlap comes from /proc/PID/smaps, read
           only while the tree has more than one process and once allow_passes()
           was called (extra.py: when the first picture is on screen): every 2 s,
           and again (at most every 250 ms) when members come or go; each sample
           takes the pass nearest in time.
           Its peak over the run.
  threads  the sum of the members' threads; its peak
  cpu      utime+stime (and cutime+cstime, which hold the members that their
           parent in the tree has reaped) of every member, plus the last value seen
           of members that died with a parent outside the tree; a time series
           (CLOCK_MONOTONIC ms), so that any window of the run can be charged; beside
           it the viewer's own share (the root's children, without their own children),
           which tells what the viewer spends from what its helpers spend

Per sample only /proc/PID/stat and /proc/PID/status are read (kernel counters, no
page-table walk); the smaps passes are the only page-walking reads. What the sampling
cost its own thread is kept too (own_cpu_ms).
"""
import os
import re
import threading
import time

_TICK_MS = 1000.0 / os.sysconf('SC_CLK_TCK')


def _stat(pid):
    """-> (ppid, state, cpu_ms, children_cpu_ms, starttime) or None when gone"""
    try:
        with open('/proc/%d/stat' % pid, 'rb') as f:
            s = f.read()
    except OSError:
        return None
    f = s[s.rindex(b')') + 2:].split()  # comm may hold blanks and parentheses
    return (int(f[1]), f[0], (int(f[11]) + int(f[12])) * _TICK_MS,
            (int(f[13]) + int(f[14])) * _TICK_MS, int(f[19]))


def _status(pid):
    """-> {key: kB or count} for the fields we use, or None when gone"""
    want = (b'RssAnon', b'RssFile', b'RssShmem', b'Threads', b'VmHWM')
    out = {}
    try:
        with open('/proc/%d/status' % pid, 'rb') as f:
            for line in f:
                k, _, v = line.partition(b':')
                if k in want:
                    out[k.decode()] = int(v.split()[0])
    except (OSError, ValueError, IndexError):
        return None
    return out


_MAPPING = re.compile(rb'^[0-9a-f]+-[0-9a-f]+ \S+ ([0-9a-f]+) (\S+) (\d+)', re.M)
_RSS = re.compile(rb'^Rss: +(\d+)', re.M)
_ANON = re.compile(rb'^Anonymous: +(\d+)', re.M)


def _file_rss(pid):
    """-> {(dev, inode, offset): kB} of the file and shared-memory pages resident in the
    process's mappings (a mapping's Rss less its private copies, which are anonymous)"""
    try:
        with open('/proc/%d/smaps' % pid, 'rb') as f:
            text = f.read()
    except OSError:
        return None
    heads, rss, anon = _MAPPING.findall(text), _RSS.findall(text), _ANON.findall(text)
    if not len(heads) == len(rss) == len(anon):  # one of each per mapping
        return None
    out = {}
    for (offset, dev, inode), r, a in zip(heads, rss, anon):
        kb = int(r) - int(a)
        if inode != b'0' and kb > 0:
            key = (dev, inode, offset)
            out[key] = out.get(key, 0) + kb
    return out


class _Member:
    __slots__ = ('ppid', 'start', 'cpu', 'ccpu', 'alive')

    def __init__(self, ppid, start):
        self.ppid, self.start, self.cpu, self.ccpu, self.alive = ppid, start, 0.0, 0.0, True


class TreeSampler(threading.Thread):
    """Samples the descendants of `root` (not root itself) until stop()."""

    def __init__(self, root, period_s=0.02, dedupe_s=2.0, dedupe_min_s=0.25):
        super().__init__(daemon=True)
        self.root, self.period_s = root, period_s
        self.dedupe_s, self.dedupe_min_s = dedupe_s, dedupe_min_s
        self.members = {}
        self.listed = set()      # pids of the last /proc listing: only new ones are read
        self.departed_cpu = 0.0  # members gone whose parent in the tree did not reap them
        self.passes = [(-1e9, 0)]  # smaps passes: (t_ms, kB of pages mapped twice or more)
        self.passed, self.dedupe_at = frozenset(), 0.0
        self.series = []         # (t_ms, cpu_ms)
        self.own_series = []     # (t_ms, cpu_ms of the viewer itself)
        self.mem = []            # (t_ms, anon kB, file and shmem kB, processes)
        self.threads_peak = self.procs_peak = 0
        self.own_cpu_ms = 0.0    # what the sampling cost this thread
        self.hwm_sum_kb = 0      # the sum of the members' own VmHWM (counts shared pages per member)
        self._halt = threading.Event()
        self._passes_on = threading.Event()  # see allow_passes

    def allow_passes(self):
        """From now on the smaps passes may run. Until then only the counters are read: a
        pass holds the members' memory maps while it walks them, which would slow a
        helper's first decode, and so the first picture, by some tens of ms."""
        self._passes_on.set()

    def stop(self):
        self._passes_on.set()  # one pass at the end at least, if members are left
        self._halt.set()
        self.join()

    def run(self):
        c0 = time.thread_time()
        while not self._halt.is_set():
            self.sample()
            self._halt.wait(self.period_s)
        self.sample()
        self.own_cpu_ms = (time.thread_time() - c0) * 1e3

    def _discover(self):
        try:
            pids = {int(n) for n in os.listdir('/proc') if n.isdigit()}
        except OSError:
            return
        new = sorted(pids - self.listed)
        self.listed = pids
        found = True
        while found and new:  # a child may be listed before its parent is known
            found, rest = False, []
            for pid in new:
                st = _stat(pid)
                if st is None:
                    continue
                if st[0] == self.root or (st[0] in self.members and self.members[st[0]].alive):
                    if pid not in self.members or self.members[pid].start != st[4]:
                        self.members[pid] = _Member(st[0], st[4])
                        found = True
                else:
                    rest.append(pid)
            new = rest

    def sample(self):
        self._discover()
        t = time.monotonic() * 1e3
        cpu = self.departed_cpu
        anon = file_ = threads = procs = hwm = 0
        alive = [p for p, m in self.members.items() if m.alive]
        for pid in alive:
            m = self.members[pid]
            st = _stat(pid)
            if st is None or st[4] != m.start:
                m.alive = False
                parent = self.members.get(m.ppid)
                if not (parent and parent.alive):  # else the parent's cutime holds it now
                    self.departed_cpu += m.cpu + m.ccpu
                    cpu += m.cpu + m.ccpu
                continue
            m.ppid, m.cpu, m.ccpu = st[0], st[2], st[3]
            cpu += m.cpu + m.ccpu
            if st[1] == b'Z':
                continue
            s = _status(pid)
            if not s:
                continue
            procs += 1
            threads += s.get('Threads', 0)
            anon += s.get('RssAnon', 0)
            file_ += s.get('RssFile', 0) + s.get('RssShmem', 0)
            hwm += s.get('VmHWM', 0)
        # the pages mapped twice change as members come and go and load their libraries:
        # looked at again when the members change (at most every 250 ms), else every 2 s;
        # a pass walks page tables and costs tens of ms with a few busy helpers
        members = frozenset(p for p in alive if self.members[p].alive)
        if procs > 1 and self._passes_on.is_set() and (t >= self.dedupe_at or (
                members != self.passed and t >= self.passes[-1][0] + self.dedupe_min_s * 1e3)):
            self.passes.append((t, self._mapped_twice(members)))
            self.passed = members
            self.dedupe_at = t + self.dedupe_s * 1e3
        self.series.append((t, cpu))
        # the viewer's last reading stands once it is gone
        self.own_series.append((t, sum(m.cpu for m in self.members.values()
                                       if m.ppid == self.root)))
        self.mem.append((t, anon, file_, procs))
        self.threads_peak = max(self.threads_peak, threads)
        self.procs_peak = max(self.procs_peak, procs)
        self.hwm_sum_kb = max(self.hwm_sum_kb, hwm)

    @property
    def mem_peak_kb(self):
        """Peak of the tree's memory; each sample's pages mapped twice come from the
        smaps pass nearest to it in time."""
        peak, passes = 0, self.passes[1:]
        for t, anon, file_, procs in self.mem:
            twice = min(passes, key=lambda p: abs(p[0] - t))[1] if procs > 1 and passes else 0
            peak = max(peak, anon + max(file_ - twice, 0))
        return peak

    @staticmethod
    def _mapped_twice(pids):
        total, largest = 0, {}
        for pid in pids:
            for key, kb in (_file_rss(pid) or {}).items():
                total += kb
                largest[key] = max(largest.get(key, 0), kb)
        return total - sum(largest.values())

    def cpu_at(self, t_ms, own=False):
        """The tree's CPU time (ms) at t_ms, interpolated between samples; with own, the
        viewer's alone."""
        s = self.own_series if own else self.series
        if not s:
            return None
        if t_ms <= s[0][0]:
            return s[0][1]
        for (t0, c0), (t1, c1) in zip(s, s[1:]):
            if t0 <= t_ms <= t1:
                return c0 + (c1 - c0) * ((t_ms - t0) / (t1 - t0) if t1 > t0 else 1.0)
        return s[-1][1]

    def cpu_total(self):
        """The tree's CPU time at its last sample before the viewer ended."""
        return self.series[-1][1] if self.series else None
