#!/usr/bin/env python3
"""extra.py - the measurements the targets need beyond what bench.py takes.

usage: extra.py --bench-dir DIR [--out OUT] [--viewers feh,lumora,nsxiv] [--rounds N]
                [--format-rounds N]
       extra.py --bench-dir DIR --prepare        (only make the extra corpus)

Runs the shared vbench directly, under an Xvfb of its own, with the shared bench.py's
viewer table (commands, keys, slide-show options), and writes raw lines in bench.py's
format ("vb VIEWER/CORPUS/MODE/rN WHAT key=value ...") to OUT/extra.txt:

  j24back/keys    "previous" key at a person's pace (a key every second), 5 presses
  j24short/keys   10 pictures seen, 300 ms apart: peak RSS after a few pictures
  j24long/keys    60 pictures seen (two laps, for viewers that wrap): peak RSS after many
  m100/keys       the j24 run (5 keys, a burst of 20) over j24 with a 100 MP picture as
                  the 4th: peak RSS with one huge picture on the way
  j24/slidewatch  the viewer's 2 s slide show, watched by xwatch.py: one "change" line
                  per picture change (t_ms, CLOCK_MONOTONIC), for per-picture intervals
  mixed/keys      first picture (a 12 MP JPEG) and 7 "next" presses at a person's pace
                  over JPEG, PNG, GIF, BMP and a 24 MP JPEG (--format-rounds)
  modern/keys     the same over 12 MP HEIC, AVIF, WebP, JPEG XL, TIFF and PNG, 11 presses
  modern/slidewatch  the 2 s slide show of the modern set, watched as j24's, with the
                  CPU time of the process tree per picture change, and the viewer's own
                  part of it ("slidecpu")

Every run also samples the viewer's whole process tree (proctree.py): a "tree" line
with its peak memory, peak threads, processes and CPU time, beside vbench's own "mem"
line of the viewer alone.

The extra corpus goes to DIR/extra/ (made once): colour lists in backward order, and
the m100 folder (hard links to j24 plus one 12000x8400 JPEG).
"""
import argparse, importlib.util, os, shutil, signal, subprocess, sys, threading, time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import proctree  # noqa: E402
import xwatch  # noqa: E402

# "previous" key of each viewer, and whether it wraps from the first picture to the
# last; one that does not is started at the last picture (its option for that)
BACK = {
    'feh': dict(key='Left', wraps=True),
    'lumora': dict(key='Left', wraps=True),
    'nsxiv': dict(key='BackSpace', wraps=False, start_last=['-n', '{count}']),
}
HUGE = (12000, 8400)   # the 100 MP picture
HUGE_AT = 'p004.jpg'   # replaced in m100; reached by the single key presses
HUGE_COLOUR = 'ffaaaa'  # not used by any j24 picture
SHORT_KEYS, LONG_KEYS, BROWSE_GAP_MS = 9, 59, 300  # presses: 10 and 60 pictures seen
FIRST_TIMEOUT_MS = 20000  # a viewer that cannot read the first format fails in 20 s, not 60


def load_bench(bench_dir):
    bench_spec = importlib.util.spec_from_file_location('bench', os.path.join(bench_dir, 'bench.py'))
    mod = importlib.util.module_from_spec(bench_spec)
    bench_spec.loader.exec_module(mod)
    return mod


def read_list(path):
    return [line.split() for line in open(path) if len(line.split()) == 2]


def write_list(path, rows):
    with open(path + '.tmp', 'w') as f:
        f.writelines('%s %s\n' % (n, c) for n, c in rows)
    os.replace(path + '.tmp', path)


def big_policy(extra):
    """A folder with an ImageMagick policy roomy enough for 100 MP pictures (Debian's
    default stops at a 1 GiB pixel cache); it is read before the system's."""
    d = os.path.join(extra, 'magick')
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, 'policy.xml'), 'w') as f:
        f.write('<policymap>\n'
                '  <policy domain="resource" name="memory" value="4GiB"/>\n'
                '  <policy domain="resource" name="map" value="4GiB"/>\n'
                '  <policy domain="resource" name="disk" value="8GiB"/>\n'
                '</policymap>\n')
    return d


def prepare(corpus, extra):
    """Make the extra corpus once; the colour lists are cheap and always rewritten."""
    os.makedirs(extra, exist_ok=True)
    j24 = read_list(os.path.join(corpus, 'j24.colors'))
    # backward from the first picture over the wrap: p001, p030, p029, ..., p002
    write_list(os.path.join(extra, 'back-wrap.colors'), j24[:1] + j24[:0:-1])
    # backward from the last picture: p030, ..., p001
    write_list(os.path.join(extra, 'back-last.colors'), j24[::-1])
    m100 = os.path.join(extra, 'm100')
    done = os.path.join(extra, 'm100.colors')
    if os.path.exists(done):
        return
    shutil.rmtree(m100, ignore_errors=True)
    os.makedirs(m100)
    rows = []
    for name, col in j24:
        src, dst = os.path.join(corpus, 'j24', name), os.path.join(m100, name)
        if name == HUGE_AT:
            w, h = HUGE
            bw, bh = w * 548 // 1000, h * 548 // 1000
            x0, y0 = (w - bw) // 2, (h - bh) // 2
            sys.stderr.write('making a %dx%d JPEG...\n' % HUGE)
            subprocess.check_call(['/usr/bin/convert', src, '-resize', '%dx%d!' % HUGE,
                                   '-attenuate', '0.6', '+noise', 'Gaussian', '-fill',
                                   '#' + HUGE_COLOUR, '-draw', 'rectangle %d,%d %d,%d' % (
                                       x0, y0, x0 + bw - 1, y0 + bh - 1),
                                   '-quality', '90', '-sampling-factor', '2x2', dst],
                                  env=dict(os.environ, MAGICK_CONFIGURE_PATH=big_policy(extra)))
            col = HUGE_COLOUR
        else:
            try:
                os.link(src, dst)
            except OSError:
                shutil.copy(src, dst)
        rows.append((name, col))
    write_list(done, rows)


class Runner:
    def __init__(self, bench, args, disp):
        self.bench, self.args, self.disp = bench, args, disp
        self.home = os.path.join(args.out, 'home-extra')
        self.raw = open(os.path.join(args.out, 'extra.txt'), 'a')

    def env(self, viewer, slide):
        """A fresh HOME with the viewer's settings, as bench.py gives every run."""
        home = self.home
        shutil.rmtree(home, ignore_errors=True)
        cfg = os.path.join(home, '.config')
        for sub in ('.config', '.cache', '.local/share', 'run'):
            os.makedirs(os.path.join(home, sub), exist_ok=True)
        os.chmod(os.path.join(home, 'run'), 0o700)
        v = self.bench.VIEWERS[viewer]
        if 'setup' in v:
            v['setup'](cfg, slide)
        env = {k: val for k, val in os.environ.items()
               if not k.startswith(('WAYLAND', 'DBUS', 'XDG', 'QT_', 'GTK', 'GSETTINGS'))}
        env.update(DISPLAY=self.disp, HOME=home, XDG_CONFIG_HOME=cfg,
                   XDG_CACHE_HOME=os.path.join(home, '.cache'),
                   XDG_DATA_HOME=os.path.join(home, '.local/share'),
                   XDG_RUNTIME_DIR=os.path.join(home, 'run'),
                   GSETTINGS_BACKEND='keyfile', NO_AT_BRIDGE='1', QT_QPA_PLATFORM='xcb')
        return env

    def run(self, viewer, label, folder, colours, vbopts, extra_args=(), slide=False,
            watch=False):
        v = self.bench.VIEWERS[viewer]
        cmd = [a.format(dir=folder, first=self.bench.first_file(folder)) for a in v['cmd']]
        cmd = cmd[:-1] + list(extra_args) + cmd[-1:]
        vb = [os.path.join(self.args.bench_dir, 'vbench'), '-L', label, '-c', colours,
              '-K', v['key'], '-o', os.path.join(self.args.out, 'viewer-%s.log' % viewer)]
        vb += vbopts
        stop, log = threading.Event(), []
        th = None
        if watch:
            cols = xwatch.load_colours(colours)
            until = time.monotonic() + 120
            th = threading.Thread(target=lambda: log.extend(
                xwatch.watch(self.disp, cols, until, stop)))
            th.start()
        env = self.env(viewer, slide)
        p = subprocess.Popen(vb + ['--'] + cmd, env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True)
        tree = proctree.TreeSampler(p.pid)
        tree.start()
        watchdog = threading.Timer(300, p.kill)
        watchdog.start()
        lines = []
        try:
            # the sampler's page-walking passes wait until the first picture is on screen
            for line in p.stdout:
                lines.append(line)
                if line.split()[2:3] in (['first'], ['fail']):
                    tree.allow_passes()
            p.wait()
        finally:
            watchdog.cancel()
            tree.stop()
            stop.set()
            if th:
                th.join()
        text = '# ' + ' '.join(cmd) + '\n' + ''.join(lines)
        text += ''.join('vb %s change n=%d t_ms=%.1f pic=%d\n' % (label, i, t, pic)
                        for i, (t, pic) in enumerate(log))
        # the tree: the viewer and every process it started, counted alike for every viewer
        text += ('vb %s tree mem_peak_kb=%d threads_peak=%d procs_peak=%d cpu_ms=%.0f '
                 'hwm_sum_kb=%d samples=%d smaps_passes=%d sampler_cpu_ms=%.0f cores=%d\n' % (
                     label, tree.mem_peak_kb, tree.threads_peak, tree.procs_peak,
                     tree.cpu_total() or 0, tree.hwm_sum_kb, len(tree.series),
                     len(tree.passes) - 1, tree.own_cpu_ms, len(os.sched_getaffinity(0))))
        if watch and len(log) >= 3:
            # CPU per picture: from the first change on (the one before depends on the start),
            # the tree's CPU over one whole turn of the folder when the show got that far, so
            # that every viewer is charged for the same pictures; else over the changes seen
            cycle = len(xwatch.load_colours(colours))
            last = min(len(log) - 1, 1 + cycle)
            t0, t1 = log[1][0], log[last][0]
            c0, c1 = tree.cpu_at(t0), tree.cpu_at(t1)
            # the viewer's own part of it; the rest is its helpers'
            v0, v1 = tree.cpu_at(t0, own=True), tree.cpu_at(t1, own=True)
            n = last - 1
            text += ('vb %s slidecpu pictures=%d cycle=%d window_ms=%.0f cpu_ms=%.0f '
                     'per_pic_ms=%.1f cpu_pct=%.2f viewer_per_pic_ms=%.1f\n' % (
                         label, n, cycle, t1 - t0, c1 - c0, (c1 - c0) / n,
                         (c1 - c0) / (t1 - t0) * 100, (v1 - v0) / n))
        self.raw.write(text)
        self.raw.flush()
        sys.stderr.write(text)

    def round(self, viewer, rnd):
        a, corpus = self.args, os.path.join(self.args.bench_dir, 'corpus')
        extra = os.path.join(a.bench_dir, 'extra')
        j24, j24c = os.path.join(corpus, 'j24'), os.path.join(corpus, 'j24.colors')
        lab = lambda c, m: '%s/%s/%s/r%d' % (viewer, c, m, rnd)
        v = self.bench.VIEWERS[viewer]
        back = BACK.get(viewer)
        if back:
            count = len(read_list(j24c))
            if back['wraps']:
                colours, args = os.path.join(extra, 'back-wrap.colors'), []
            else:
                colours = os.path.join(extra, 'back-last.colors')
                args = [x.format(count=count) for x in back['start_last']]
            self.run(viewer, lab('j24back', 'keys'), j24, colours,
                     ['-K', back['key'], '-k', '5', '-r', '0', '-i', '0'], args)
        wraps = back['wraps'] if back else False
        many = LONG_KEYS if wraps else len(read_list(j24c)) - 1
        for name, keys in (('j24short', SHORT_KEYS), ('j24long', many)):
            self.run(viewer, lab(name, 'keys'), j24, j24c,
                     ['-k', str(keys), '-r', '0', '-i', '0', '-w', str(BROWSE_GAP_MS)])
        self.run(viewer, lab('m100', 'keys'), os.path.join(extra, 'm100'),
                 os.path.join(extra, 'm100.colors'), ['-k', '5', '-r', '20', '-i', '0'])
        vbopts = ['-S', str(a.slide_secs)] + (['-P', v['slide_key']] if 'slide_key' in v else [])
        self.run(viewer, lab('j24', 'slidewatch'), j24, j24c, vbopts,
                 v.get('slide_args', []), slide=True, watch=True)

    def formats(self, viewer, rnd):
        """The mixed and modern sets: first picture and key to next at a person's pace
        (the presses of bench.py's table), then the modern set's slide show."""
        a, corpus = self.args, os.path.join(self.args.bench_dir, 'corpus')
        v = self.bench.VIEWERS[viewer]
        for name in ('mixed', 'modern'):
            self.run(viewer, '%s/%s/keys/r%d' % (viewer, name, rnd), os.path.join(corpus, name),
                     os.path.join(corpus, name + '.colors'),
                     self.bench.CORPORA[name] + ['-t', str(FIRST_TIMEOUT_MS)])
        vbopts = ['-S', str(a.format_slide_secs)] + (
            ['-P', v['slide_key']] if 'slide_key' in v else [])
        self.run(viewer, '%s/modern/slidewatch/r%d' % (viewer, rnd),
                 os.path.join(corpus, 'modern'), os.path.join(corpus, 'modern.colors'), vbopts,
                 v.get('slide_args', []), slide=True, watch=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--bench-dir', required=True, help='the scratch copy of viewer-bench')
    ap.add_argument('--out', default=None)
    ap.add_argument('--viewers', default='feh,lumora,nsxiv')
    ap.add_argument('--rounds', type=int, default=1)
    ap.add_argument('--slide-secs', type=float, default=15)
    ap.add_argument('--format-rounds', type=int, default=None,
                    help='rounds of the mixed and modern sets (default: --rounds)')
    ap.add_argument('--format-slide-secs', type=float, default=40)
    ap.add_argument('--prepare', action='store_true')
    args = ap.parse_args()
    args.bench_dir = os.path.abspath(args.bench_dir)
    args.out = os.path.abspath(args.out or os.path.join(args.bench_dir, 'out'))
    prepare(os.path.join(args.bench_dir, 'corpus'), os.path.join(args.bench_dir, 'extra'))
    if args.prepare:
        return
    bench = load_bench(args.bench_dir)
    os.makedirs(args.out, exist_ok=True)
    xv, _, disp = bench.start_x(None)
    try:
        r = Runner(bench, args, disp)
        r.raw.write('# extra %s display %s\n' % (time.strftime('%F %T'), disp))
        fr = args.rounds if args.format_rounds is None else args.format_rounds
        for rnd in range(1, max(args.rounds, fr) + 1):
            for viewer in args.viewers.split(','):
                if rnd <= args.rounds:
                    r.round(viewer, rnd)
                if rnd <= fr:
                    r.formats(viewer, rnd)
    finally:
        xv.send_signal(signal.SIGTERM)
        xv.wait(timeout=10)


if __name__ == '__main__':
    main()
