#!/usr/bin/env python3
"""targets.py - check the viewer's speed targets against the raw vbench output.

usage: targets.py RAW [RAW ...] [--subject lumora] [--ref feh] [--peers feh,nsxiv]
       targets.py --pass LABEL RAW [RAW ...] [--pass LABEL RAW [RAW ...]] ...

RAW files hold "vb VIEWER/CORPUS/MODE/rN WHAT key=value ..." lines: bench.py's
OUT/raw.txt and extra.py's OUT/extra.txt. Ratios are the median over rounds of
(subject / reference) within one round, so that both were measured minutes apart on
the same machine. Each --pass (say the whole machine, then two cores) is checked on
its own and printed as its own table. The exit status is 0 when every target of
every pass is met, 1 otherwise (a target without data is missed).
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
    def __init__(self, recs, subject, ref, peers):
        self.recs, self.s, self.ref = recs, subject, ref
        self.peers = [p for p in peers if p != subject]

    def by_round(self, viewer, corpus, mode, what, key):
        """{round: [values]}"""
        d = {}
        for v, c, m, r, w, kv in self.recs:
            if (v, c, m, w) == (viewer, corpus, mode, what) and key in kv:
                d.setdefault(r, []).append(float(kv[key]))
        return d

    def values(self, viewer, corpus, mode, what, key):
        return [x for xs in self.by_round(viewer, corpus, mode, what, key).values() for x in xs]

    def lines(self, viewer, corpus, mode, what):
        """[(round, {key: value})] in file order"""
        return [(r, kv) for v, c, m, r, w, kv in self.recs if (v, c, m, w) == (viewer, corpus, mode, what)]

    def fails(self, viewer, corpus, mode):
        return sum(1 for v, c, m, r, w, kv in self.recs
                   if (v, c, m, w) == (viewer, corpus, mode, 'fail'))

    def ratio(self, num, den, agg=st.median):
        """median over rounds present in both of agg(num[r]) / agg(den[r])"""
        rs = [agg(num[r]) / agg(den[r]) for r in num if r in den and agg(den[r]) > 0]
        return st.median(rs) if rs else None

    def best_peer(self, corpus, mode, what, key):
        """{round: the lowest value of the peers that showed the corpus in that round}"""
        out = {}
        for p in self.peers:
            for r, xs in self.by_round(p, corpus, mode, what, key).items():
                out[r] = min(out.get(r, float('inf')), st.median(xs))
        return out

    def intervals(self, viewer, corpus='j24'):
        """per-picture slide-show intervals (ms): time between consecutive picture changes
        after the first change (the time before it depends on how the show was started)"""
        out = []
        for r in sorted({r for r, kv in self.lines(viewer, corpus, 'slidewatch', 'change')}):
            ts = [float(kv['t_ms']) for rr, kv in self.lines(viewer, corpus, 'slidewatch', 'change')
                  if rr == r]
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


def fail_note(d, corpus, mode):
    n = d.fails(d.s, corpus, mode)
    return '%d failed step(s)' % n if n else ''


def notes(*xs):
    return '; '.join(x for x in xs if x)


def decoding_threads(cores):
    """the decoding threads Lumora starts: one fewer than the cores it may use, 1 or 2"""
    return min(max(cores - 1, 1), 2)


# Each measure returns (subject, reference, ratio, met, note); the table below names them.

def first_vs_ref(corpus, limit):
    def f(d):
        a, b = (d.by_round(v, corpus, 'keys', 'first', 'ms') for v in (d.s, d.ref))
        r = d.ratio(a, b)
        return (ms(med(d.values(d.s, corpus, 'keys', 'first', 'ms'))),
                ms(med(d.values(d.ref, corpus, 'keys', 'first', 'ms'))), rx(r),
                r is not None and r <= limit, fail_note(d, corpus, 'keys'))
    return f


def first_vs_peers(corpus, limit, own_corpus, own_limit):
    """against the faster peer that showed the corpus; when none did, against the
    subject's own first picture of a JPEG folder of the same pixel count"""
    def f(d):
        sub = d.by_round(d.s, corpus, 'keys', 'first', 'ms')
        best = d.best_peer(corpus, 'keys', 'first', 'ms')
        own = d.by_round(d.s, own_corpus, 'keys', 'first', 'ms')
        if best:
            r, lim, what = d.ratio(sub, {k: [v] for k, v in best.items()}), limit, 'faster peer'
            refv = ms(med(list(best.values())))
        else:
            r, lim, what = d.ratio(sub, own), own_limit, 'own %s (no peer shows it)' % own_corpus
            refv = ms(med(d.values(d.s, own_corpus, 'keys', 'first', 'ms')))
        return (ms(med(d.values(d.s, corpus, 'keys', 'first', 'ms'))), refv, rx(r),
                r is not None and r <= lim,
                notes('x %s, limit %.2f' % (what, lim), fail_note(d, corpus, 'keys')))
    return f


def key_next_vs_ref(corpus):
    def f(d):
        xs = d.values(d.s, corpus, 'keys', 'next', 'ms')
        r = d.ratio(d.by_round(d.s, corpus, 'keys', 'next', 'ms'),
                    d.by_round(d.ref, corpus, 'keys', 'next', 'ms'))
        sv = med(xs)
        return (ms(sv), ms(med(d.values(d.ref, corpus, 'keys', 'next', 'ms'))), rx(r),
                sv is not None and sv <= 15 and r is not None and r < 0.1,
                notes('median of %d, worst %s' % (len(xs), ms(max(xs))) if xs else '',
                      fail_note(d, corpus, 'keys')))
    return f


def key_next_pace(corpus):
    """median of every press, and the worst press after the first of each run"""
    def f(d):
        steps = [(int(kv['i']), float(kv['ms'])) for r, kv in d.lines(d.s, corpus, 'keys', 'next')]
        xs = [x for i, x in steps]
        later = [x for i, x in steps if i > 1]
        sv, worst = med(xs), max(later, default=None)
        return (ms(sv), ms(med(d.values(d.ref, corpus, 'keys', 'next', 'ms'))), '-',
                sv is not None and sv <= 15 and worst is not None and worst <= 100
                and not d.fails(d.s, corpus, 'keys'),
                notes('median of %d, worst after the first %s, first %s' % (
                    len(xs), ms(worst), ms(max((x for i, x in steps if i == 1), default=None)))
                    if xs else '', fail_note(d, corpus, 'keys')))
    return f


def rapid_all():
    def f(d):
        reached = d.values(d.s, 'j24', 'keys', 'rapid', 'reached')
        n = d.values(d.s, 'j24', 'keys', 'rapid', 'n')
        rref = d.values(d.ref, 'j24', 'keys', 'rapid', 'reached')
        return ('%d of %d' % (min(reached), n[0]) if reached else 'n/a',
                '%d' % min(rref) if rref else 'n/a', '-',
                bool(reached) and min(reached) >= 20 and all(r >= x for r, x in zip(reached, n)),
                'fewest of %d runs' % len(reached))
    return f


def rapid_after_last(limit_ms):
    def f(d):
        reached = d.values(d.s, 'j24', 'keys', 'rapid', 'reached')
        after = d.values(d.s, 'j24', 'keys', 'rapid', 'after_last_key_ms')
        aref = d.values(d.ref, 'j24', 'keys', 'rapid', 'after_last_key_ms')
        return (ms(max(after)) if after else 'n/a', ms(max(aref)) if aref else 'n/a', '-',
                bool(after) and max(after) <= limit_ms and bool(reached) and min(reached) >= 20,
                'counts only when all 20 were made')
    return f


def rapid_vs_own_first(limit):
    """in every run: last press -> last picture, over that run's own start -> first picture"""
    def f(d):
        first = dict(d.lines(d.s, 'j24', 'keys', 'first'))
        runs = [(r, kv) for r, kv in d.lines(d.s, 'j24', 'keys', 'rapid') if r in first]
        rs = [float(kv['after_last_key_ms']) / float(first[r]['ms']) for r, kv in runs]
        whole = all(float(kv['reached']) >= float(kv['n']) for r, kv in runs)
        return (ms(max((float(kv['after_last_key_ms']) for r, kv in runs), default=None)),
                ms(med([float(kv['ms']) for kv in first.values()])) + ' (own first)',
                rx(max(rs, default=None)), bool(rs) and max(rs) <= limit and whole,
                'worst of %d runs; counts only when all 20 were made' % len(rs))
    return f


def big_vs_own_small(limit):
    def f(d):
        big, small = (d.by_round(d.s, c, 'keys', 'first', 'ms') for c in ('big', 'j24'))
        r = d.ratio(big, small)
        rref = d.ratio(*(d.by_round(d.ref, c, 'keys', 'first', 'ms') for c in ('big', 'j24')))
        return (ms(med(d.values(d.s, 'big', 'keys', 'first', 'ms'))),
                ms(med(d.values(d.s, 'j24', 'keys', 'first', 'ms'))) + ' (own j24)', rx(r),
                r is not None and r <= limit, '%s: %s x its j24' % (d.ref, rx(rref)))
    return f


def slide_cpu_j24(limit):
    def f(d):
        mode = 'slide' if d.values(d.s, 'j24', 'slide', 'slide', 'cpu_pct') else 'slidewatch'
        a, b = (d.by_round(v, 'j24', mode, 'slide', 'cpu_pct') for v in (d.s, d.ref))
        r = d.ratio(a, b)
        sv, rv = (med(d.values(v, 'j24', mode, 'slide', 'cpu_pct')) for v in (d.s, d.ref))
        ta, tb = (d.by_round(v, 'j24', 'slidewatch', 'slidecpu', 'cpu_pct') for v in (d.s, d.ref))
        tree = ('process tree (extra.py): %.1f %% vs %.1f %%, %s' % (
            med(d.values(d.s, 'j24', 'slidewatch', 'slidecpu', 'cpu_pct')),
            med(d.values(d.ref, 'j24', 'slidewatch', 'slidecpu', 'cpu_pct')),
            rx(d.ratio(ta, tb))) if ta and tb else '')
        return ('n/a' if sv is None else '%.1f %%' % sv, 'n/a' if rv is None else '%.1f %%' % rv,
                rx(r), r is not None and r <= limit, notes('viewer alone (vbench)', tree))
    return f


def slide_intervals(limit_ms):
    def f(d):
        iv, ivref = d.intervals(d.s), d.intervals(d.ref)
        dev = lambda xs: max(abs(x - 2000) for x in xs) if xs else None
        return (ms(dev(iv)), ms(dev(ivref)), '-', bool(iv) and dev(iv) <= limit_ms,
                ('%d intervals, mean %.0f ms (%s: mean %s)' % (
                    len(iv), st.mean(iv), d.ref, '%.0f ms' % st.mean(ivref) if ivref else 'n/a'))
                if iv else 'no slide-show intervals')
    return f


def peak_j24(limit):
    def f(d):
        a, b = (d.by_round(v, 'j24', 'keys', 'mem', 'vmhwm_kb') for v in (d.s, d.ref))
        r = d.ratio(a, b)
        ta, tb = (d.by_round(v, 'j24short', 'keys', 'tree', 'mem_peak_kb') for v in (d.s, d.ref))
        tree = ('process tree of the j24short run: %s vs %s, %s' % (
            mib(med(d.values(d.s, 'j24short', 'keys', 'tree', 'mem_peak_kb'))),
            mib(med(d.values(d.ref, 'j24short', 'keys', 'tree', 'mem_peak_kb'))),
            rx(d.ratio(ta, tb))) if ta and tb else '')
        return (mib(med(d.values(d.s, 'j24', 'keys', 'mem', 'vmhwm_kb'))),
                mib(med(d.values(d.ref, 'j24', 'keys', 'mem', 'vmhwm_kb'))), rx(r),
                r is not None and r <= limit, notes('viewer alone (VmHWM)', tree))
    return f


def growth(num, den, limit, strict=False):
    def f(d):
        g, gref = (d.ratio(d.by_round(v, num, 'keys', 'mem', 'vmhwm_kb'),
                           d.by_round(v, den, 'keys', 'mem', 'vmhwm_kb')) for v in (d.s, d.ref))
        ok = g is not None and (g < limit if strict else g <= limit)
        return (mib(med(d.values(d.s, num, 'keys', 'mem', 'vmhwm_kb'))),
                mib(med(d.values(d.ref, num, 'keys', 'mem', 'vmhwm_kb'))),
                '%s (%s %s)' % (rx(g), d.ref, rx(gref)), ok, fail_note(d, num, 'keys'))
    return f


def tree_peak(corpus, limit, against_peers):
    """the process tree's peak memory over the run, against feh or the lower peer"""
    def f(d):
        sub = d.by_round(d.s, corpus, 'keys', 'tree', 'mem_peak_kb')
        if against_peers:
            best = d.best_peer(corpus, 'keys', 'tree', 'mem_peak_kb')
            den, refv = {k: [v] for k, v in best.items()}, mib(med(list(best.values())))
        else:
            den = d.by_round(d.ref, corpus, 'keys', 'tree', 'mem_peak_kb')
            refv = mib(med(d.values(d.ref, corpus, 'keys', 'tree', 'mem_peak_kb')))
        r = d.ratio(sub, den)
        hwm = med(d.values(d.s, corpus, 'keys', 'mem', 'vmhwm_kb'))
        return (mib(med(d.values(d.s, corpus, 'keys', 'tree', 'mem_peak_kb'))), refv, rx(r),
                r is not None and r <= limit,
                notes('%d processes; the viewer alone: VmHWM %s' % (
                    max(d.values(d.s, corpus, 'keys', 'tree', 'procs_peak'), default=0), mib(hwm)),
                      fail_note(d, corpus, 'keys')))
    return f


def tree_threads(corpora, handful):
    """the tree's peak threads in any run of the corpora, over the decoding threads"""
    def f(d):
        runs = [kv for c in corpora for m in ('keys', 'slidewatch')
                for r, kv in d.lines(d.s, c, m, 'tree')]
        peak = max((int(kv['threads_peak']) for kv in runs), default=None)
        cores = max((int(kv['cores']) for kv in runs), default=0)
        limit = decoding_threads(cores) + handful
        refp = max((int(kv['threads_peak']) for c in corpora for m in ('keys', 'slidewatch')
                    for r, kv in d.lines(d.ref, c, m, 'tree')), default=None)
        viewer = [x for c in corpora for x in d.values(d.s, c, 'keys', 'mem', 'threads')]
        return ('n/a' if peak is None else '%d' % peak, 'n/a' if refp is None else '%d' % refp,
                '-', peak is not None and peak <= limit,
                '%d cores: %d decoding thread(s) + %d = %d; the viewer alone at the end: %s' % (
                    cores, decoding_threads(cores), handful, limit,
                    '%d' % max(viewer) if viewer else 'n/a'))
    return f


def slide_cpu_per_picture(corpus, limit):
    def f(d):
        a, b = (d.by_round(v, corpus, 'slidewatch', 'slidecpu', 'per_pic_ms') for v in (d.s, d.ref))
        r = d.ratio(a, b)
        pics = d.values(d.s, corpus, 'slidewatch', 'slidecpu', 'pictures')
        # runs of an older extra.py have no viewer's share
        own = d.values(d.s, corpus, 'slidewatch', 'slidecpu', 'viewer_per_pic_ms')
        return (ms(med(d.values(d.s, corpus, 'slidewatch', 'slidecpu', 'per_pic_ms'))),
                ms(med(d.values(d.ref, corpus, 'slidewatch', 'slidecpu', 'per_pic_ms'))), rx(r),
                r is not None and r <= limit,
                notes('process tree; %d picture changes' % sum(pics) if pics else '',
                      'the viewer itself %s a picture' % ms(med(own)) if own else '',
                      fail_note(d, corpus, 'slidewatch')))
    return f


# The targets: (name, limit, how it is computed from the raw lines)
TARGETS = [
    ('Start to first picture, 24 MP folder', '<= 0.60 x feh', first_vs_ref('j24', 0.6)),
    ('Start to first picture, 100,000 files', '<= 0.35 x feh', first_vs_ref('big', 0.35)),
    ('Start to first picture, 100,000 files / 30 files', '<= 1.15 x own j24',
     big_vs_own_small(1.15)),
    ('Start to first picture, mixed formats (12 MP JPEG first)',
     '<= 0.60 x faster of feh, nsxiv', first_vs_peers('mixed', 0.6, 'j12', 1.5)),
    ('Start to first picture, modern formats (12 MP HEIC first)',
     '<= 0.60 x faster of feh, nsxiv (none: <= 1.5 x own j12)',
     first_vs_peers('modern', 0.6, 'j12', 1.5)),
    ('Key to next picture, 1 key/s, forward (24 MP)', '<= 15 ms and < 0.1 x feh',
     key_next_vs_ref('j24')),
    ('Key to next picture, 1 key/s, back (24 MP)', '<= 15 ms and < 0.1 x feh',
     key_next_vs_ref('j24back')),
    ('Key to next picture, 1 key/s, mixed formats', 'median <= 15 ms, none after the first > 100 ms',
     key_next_pace('mixed')),
    ('Key to next picture, 1 key/s, modern formats', 'median <= 15 ms, none after the first > 100 ms',
     key_next_pace('modern')),
    ('20 presses 20 ms apart: pictures advanced', 'all 20', rapid_all()),
    ('20 presses 20 ms apart: last picture after the last press (worst)', '<= 150 ms',
     rapid_after_last(150)),
    ('20 presses 20 ms apart: last picture after the last press / own start', '<= 1.0 x own first',
     rapid_vs_own_first(1.0)),
    ('Slide show at 2 s, 24 MP: CPU (% of one core)', '<= 0.6 x feh', slide_cpu_j24(0.6)),
    ('Slide show at 2 s: each picture stays 2 s (worst deviation)', '<= 20 ms',
     slide_intervals(20)),
    ('Slide show at 2 s, modern formats: CPU per picture (process tree)', '<= 0.6 x feh',
     slide_cpu_per_picture('modern', 0.6)),
    ('Peak resident memory browsing 24 MP (5 keys, then a burst of 20)', '<= 0.6 x feh',
     peak_j24(0.6)),
    ('Peak memory bounded: after 60 pictures / after 10', '<= 1.10',
     growth('j24long', 'j24short', 1.10)),
    ('Peak memory with a 100 MP picture on the way / without', '< 2.0',
     growth('m100', 'j24', 2.0, strict=True)),
    ('Peak memory of the process tree, mixed formats', '<= 0.6 x feh',
     tree_peak('mixed', 0.6, against_peers=False)),
    ('Peak memory of the process tree, modern formats', '<= 0.6 x lower of feh, nsxiv',
     tree_peak('modern', 0.6, against_peers=True)),
    ('Threads of the process tree, mixed and modern formats (peak)', '<= decoding threads + 8',
     tree_threads(('mixed', 'modern'), 8)),
]


def check(d):
    """-> rows (target, limit, subject, reference, ratio, met, note)"""
    rows = []
    for name, limit, measure in TARGETS:
        sv, rv, ratio, met, note = measure(d)
        rows.append((name, limit, sv, rv, ratio, bool(met), note))
    return rows


def table(rows, subject, ref):
    out = ['| target | limit | %s | %s or as named | ratio | verdict | notes |' % (subject, ref),
           '|---|---|---|---|---|---|---|']
    out += ['| %s | %s | %s | %s | %s | %s | %s |' % (name, limit, sv, rv, ratio,
                                                    'MET' if met else 'MISSED', note)
            for name, limit, sv, rv, ratio, met, note in rows]
    missed = sum(1 for r in rows if not r[5])
    out.append('\n%d of %d targets met' % (len(rows) - missed, len(rows)))
    return '\n'.join(out), missed


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('raw', nargs='*')
    ap.add_argument('--pass', dest='passes', action='append', nargs='+', default=[],
                    metavar='LABEL RAW', help='a label and its raw files; may be repeated')
    ap.add_argument('--subject', default='lumora')
    ap.add_argument('--ref', default='feh')
    ap.add_argument('--peers', default='feh,nsxiv', help='the peers of the "faster of" targets')
    args = ap.parse_args()
    passes = ([('', args.raw)] if args.raw else []) + [(p[0], p[1:]) for p in args.passes]
    if not passes or any(not raws for _, raws in passes):
        ap.error('no raw files')
    missed = 0
    for i, (label, raws) in enumerate(passes):
        d = Data(parse(raws), args.subject, args.ref, args.peers.split(','))
        text, m = table(check(d), args.subject, args.ref)
        if label:
            print('%s#### %s\n' % ('\n' if i else '', label))
        print(text)
        missed += m
    return 1 if missed else 0


if __name__ == '__main__':
    sys.exit(main())
