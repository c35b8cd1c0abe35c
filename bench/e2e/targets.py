#!/usr/bin/env python3
"""targets.py - check the viewer's speed targets against the raw vbench output.

usage: targets.py RAW [RAW ...] [--subject lumora] [--ref feh]

RAW files hold "vb VIEWER/CORPUS/MODE/rN WHAT key=value ..." lines: bench.py's
OUT/raw.txt and extra.py's OUT/extra.txt. Ratios are the median over rounds of
(subject / reference) within one round, as in bench.py's tables, so that both were
measured minutes apart on the same machine. Prints a markdown table; the exit status
is 0 when every target is met, 1 otherwise (a target without data is missed).
"""
import argparse, re, statistics as st, sys

LINE = re.compile(r'^vb (\S+)/(\S+)/(\S+)/r(\d+) (\S+) ?(.*)$')


def parse(paths):
    """-> list of (viewer, corpus, mode, round, what, {key: value})"""
    recs = []
    for path in paths:
        for line in open(path):
            m = LINE.match(line.strip())
            if m:
                kv = dict(x.split('=', 1) for x in m.group(6).split() if '=' in x)
                recs.append((m.group(1), m.group(2), m.group(3), int(m.group(4)), m.group(5), kv))
    return recs


class Data:
    def __init__(self, recs):
        self.recs = recs

    def by_round(self, viewer, corpus, mode, what, key):
        """{round: [values]}"""
        d = {}
        for v, c, m, r, w, kv in self.recs:
            if (v, c, m, w) == (viewer, corpus, mode, what) and key in kv:
                d.setdefault(r, []).append(float(kv[key]))
        return d

    def values(self, viewer, corpus, mode, what, key):
        return [x for xs in self.by_round(viewer, corpus, mode, what, key).values() for x in xs]

    def fails(self, viewer, corpus, mode):
        return sum(1 for v, c, m, r, w, kv in self.recs
                   if (v, c, m, w) == (viewer, corpus, mode, 'fail'))

    def ratio(self, num, den, agg=st.median):
        """median over rounds present in both of agg(num[r]) / agg(den[r])"""
        rs = [agg(num[r]) / agg(den[r]) for r in num if r in den and agg(den[r]) > 0]
        return st.median(rs) if rs else None

    def intervals(self, viewer):
        """per-picture slide-show intervals (ms): time between consecutive picture changes
        after the first change (the time before it depends on how the show was started)"""
        out = []
        for r in sorted({r for v, c, m, r, w, kv in self.recs if (v, m) == (viewer, 'slidewatch')}):
            ts = [float(kv['t_ms']) for v, c, m, rr, w, kv in self.recs
                  if (v, m, rr, w) == (viewer, 'slidewatch', r, 'change')]
            out += [b - a for a, b in zip(ts[1:], ts[2:])]
        return out


def ms(x):
    return 'n/a' if x is None else '%.0f ms' % x if x >= 100 else '%.1f ms' % x


def mib(x):
    return 'n/a' if x is None else '%.0f MiB' % (x / 1024)


def med(xs):
    return st.median(xs) if xs else None


def rx(x):
    return 'n/a' if x is None else '%.2f' % x


def check(d, s, ref):
    """-> rows (target, limit, subject, reference, ratio, met, note)"""
    rows = []

    def add(name, limit, sval, rval, ratio, met, note=''):
        rows.append((name, limit, sval, rval, rx(ratio) if not isinstance(ratio, str) else ratio,
                     bool(met), note))

    def fail_note(corpus, mode):
        n = d.fails(s, corpus, mode)
        return '%d failed step(s)' % n if n else ''

    for corpus, name, limit in (('j24', 'Start to first picture, 24 MP folder', 0.6),
                                ('big', 'Start to first picture, 100,000 files', 0.35)):
        a, b = d.by_round(s, corpus, 'keys', 'first', 'ms'), d.by_round(ref, corpus, 'keys', 'first', 'ms')
        r = d.ratio(a, b)
        add(name, '<= %.2f x %s' % (limit, ref), ms(med(d.values(s, corpus, 'keys', 'first', 'ms'))),
            ms(med(d.values(ref, corpus, 'keys', 'first', 'ms'))), r,
            r is not None and r <= limit, fail_note(corpus, 'keys'))

    for corpus, name in (('j24', 'Key to next picture, 1 key/s, forward (24 MP)'),
                         ('j24back', 'Key to next picture, 1 key/s, back (24 MP)')):
        a, b = d.by_round(s, corpus, 'keys', 'next', 'ms'), d.by_round(ref, corpus, 'keys', 'next', 'ms')
        sv = med(d.values(s, corpus, 'keys', 'next', 'ms'))
        r = d.ratio(a, b)
        worst = max(d.values(s, corpus, 'keys', 'next', 'ms'), default=None)
        note = ('median of %d, worst %s' % (len(d.values(s, corpus, 'keys', 'next', 'ms')), ms(worst))
                if worst is not None else '')
        add(name, '<= 15 ms and < 0.1 x %s' % ref, ms(sv),
            ms(med(d.values(ref, corpus, 'keys', 'next', 'ms'))), r,
            sv is not None and sv <= 15 and r is not None and r < 0.1,
            '; '.join(x for x in (note, fail_note(corpus, 'keys')) if x))

    reached = d.values(s, 'j24', 'keys', 'rapid', 'reached')
    rref = d.values(ref, 'j24', 'keys', 'rapid', 'reached')
    n = d.values(s, 'j24', 'keys', 'rapid', 'n')
    add('20 presses 20 ms apart: pictures advanced (fewest of %d runs)' % len(reached),
        'all 20', '%d of %d' % (min(reached), n[0]) if reached else 'n/a',
        '%d' % min(rref) if rref else 'n/a', '-', bool(reached) and min(reached) >= 20 and
        all(r >= x for r, x in zip(reached, n)))
    after = d.values(s, 'j24', 'keys', 'rapid', 'after_last_key_ms')
    aref = d.values(ref, 'j24', 'keys', 'rapid', 'after_last_key_ms')
    add('20 presses 20 ms apart: last picture after the last press (worst)', '<= 150 ms',
        ms(max(after)) if after else 'n/a', ms(max(aref)) if aref else 'n/a', '-',
        bool(after) and max(after) <= 150 and bool(reached) and min(reached) >= 20,
        'counts only when all 20 were made')

    mode = 'slide' if d.values(s, 'j24', 'slide', 'slide', 'cpu_pct') else 'slidewatch'
    a, b = d.by_round(s, 'j24', mode, 'slide', 'cpu_pct'), d.by_round(ref, 'j24', mode, 'slide', 'cpu_pct')
    r = d.ratio(a, b)
    sv, rv = med(d.values(s, 'j24', mode, 'slide', 'cpu_pct')), med(d.values(ref, 'j24', mode, 'slide', 'cpu_pct'))
    add('Slide show at 2 s, 24 MP: CPU (% of one core)', '<= 0.6 x %s' % ref,
        'n/a' if sv is None else '%.1f %%' % sv, 'n/a' if rv is None else '%.1f %%' % rv, r,
        r is not None and r <= 0.6)
    iv, ivref = d.intervals(s), d.intervals(ref)
    dev = lambda xs: max(abs(x - 2000) for x in xs) if xs else None
    add('Slide show at 2 s: each picture stays 2 s (worst deviation)', '<= 20 ms',
        ms(dev(iv)), ms(dev(ivref)), '-', bool(iv) and dev(iv) <= 20,
        ('%d intervals, mean %.0f ms (%s: mean %s)' % (
            len(iv), st.mean(iv), ref, '%.0f ms' % st.mean(ivref) if ivref else 'n/a'))
        if iv else 'no slide-show intervals')

    a, b = d.by_round(s, 'j24', 'keys', 'mem', 'vmhwm_kb'), d.by_round(ref, 'j24', 'keys', 'mem', 'vmhwm_kb')
    r = d.ratio(a, b)
    add('Peak resident memory browsing 24 MP (5 keys, then a burst of 20)', '<= 0.6 x %s' % ref,
        mib(med(d.values(s, 'j24', 'keys', 'mem', 'vmhwm_kb'))),
        mib(med(d.values(ref, 'j24', 'keys', 'mem', 'vmhwm_kb'))), r, r is not None and r <= 0.6)

    def growth(v, num, den):
        return d.ratio(d.by_round(v, num, 'keys', 'mem', 'vmhwm_kb'),
                       d.by_round(v, den, 'keys', 'mem', 'vmhwm_kb'))
    def seen(corpus):  # pictures shown in one run: the first and one per press
        per_run = d.by_round(s, corpus, 'keys', 'next', 'ms')
        return len(per_run[min(per_run)]) + 1 if per_run else '?'
    g, gref = growth(s, 'j24long', 'j24short'), growth(ref, 'j24long', 'j24short')
    add('Peak memory bounded: after %s pictures / after %s' % (seen('j24long'), seen('j24short')),
        '<= 1.10', mib(med(d.values(s, 'j24long', 'keys', 'mem', 'vmhwm_kb'))),
        mib(med(d.values(ref, 'j24long', 'keys', 'mem', 'vmhwm_kb'))),
        '%s (%s %s)' % (rx(g), ref, rx(gref)), g is not None and g <= 1.10,
        fail_note('j24long', 'keys'))
    g, gref = growth(s, 'm100', 'j24'), growth(ref, 'm100', 'j24')
    add('Peak memory with a 100 MP picture on the way / without', '< 2.0',
        mib(med(d.values(s, 'm100', 'keys', 'mem', 'vmhwm_kb'))),
        mib(med(d.values(ref, 'm100', 'keys', 'mem', 'vmhwm_kb'))),
        '%s (%s %s)' % (rx(g), ref, rx(gref)), g is not None and g < 2.0, fail_note('m100', 'keys'))
    return rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('raw', nargs='+')
    ap.add_argument('--subject', default='lumora')
    ap.add_argument('--ref', default='feh')
    args = ap.parse_args()
    rows = check(Data(parse(args.raw)), args.subject, args.ref)
    print('| target | limit | %s | %s | ratio | verdict | notes |' % (args.subject, args.ref))
    print('|---|---|---|---|---|---|---|')
    for name, limit, sv, rv, ratio, met, note in rows:
        print('| %s | %s | %s | %s | %s | %s | %s |' % (name, limit, sv, rv, ratio,
                                                       'MET' if met else 'MISSED', note))
    missed = sum(1 for r in rows if not r[5])
    print('\n%d of %d targets met' % (len(rows) - missed, len(rows)))
    return 1 if missed else 0


if __name__ == '__main__':
    sys.exit(main())
