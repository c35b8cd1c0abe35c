"""Watches which test picture an X11 viewer shows, from outside, through libX11 (ctypes).

The corpus pictures carry a solid block of a known colour in their centre, so the
root window's pixel at the centre of the largest mapped top-level window says which
picture is on screen. `watch` records the moment of every change of picture; the
slide-show check turns those moments into per-picture intervals.
"""
import ctypes
import ctypes.util
import time

_x11 = ctypes.CDLL(ctypes.util.find_library('X11') or 'libX11.so.6')
_Window = ctypes.c_ulong


class _WindowAttributes(ctypes.Structure):
    _fields_ = [('x', ctypes.c_int), ('y', ctypes.c_int), ('width', ctypes.c_int),
                ('height', ctypes.c_int), ('border_width', ctypes.c_int),
                ('depth', ctypes.c_int), ('visual', ctypes.c_void_p), ('root', _Window),
                ('c_class', ctypes.c_int), ('bit_gravity', ctypes.c_int),
                ('win_gravity', ctypes.c_int), ('backing_store', ctypes.c_int),
                ('backing_planes', ctypes.c_ulong), ('backing_pixel', ctypes.c_ulong),
                ('save_under', ctypes.c_int), ('colormap', ctypes.c_ulong),
                ('map_installed', ctypes.c_int), ('map_state', ctypes.c_int),
                ('all_event_masks', ctypes.c_long), ('your_event_mask', ctypes.c_long),
                ('do_not_propagate_mask', ctypes.c_long), ('override_redirect', ctypes.c_int),
                ('screen', ctypes.c_void_p)]


_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XDefaultRootWindow.restype = _Window
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XQueryTree.argtypes = [ctypes.c_void_p, _Window, ctypes.POINTER(_Window),
                            ctypes.POINTER(_Window), ctypes.POINTER(ctypes.POINTER(_Window)),
                            ctypes.POINTER(ctypes.c_uint)]
_x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, _Window,
                                      ctypes.POINTER(_WindowAttributes)]
_x11.XGetImage.restype = ctypes.c_void_p
_x11.XGetImage.argtypes = [ctypes.c_void_p, _Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                           ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
_x11.XGetPixel.restype = ctypes.c_ulong
_x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
_x11.XDestroyImage.argtypes = [ctypes.c_void_p]
_x11.XFree.argtypes = [ctypes.c_void_p]
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_x11.XSetErrorHandler.argtypes = [_ERROR_HANDLER]
# windows come and go under us: their errors are expected and ignored
_ignore_errors = _ERROR_HANDLER(lambda d, e: 0)

_IS_VIEWABLE = 2
_INPUT_OUTPUT = 1
_ALL_PLANES = 0xffffffffffffffff
_Z_PIXMAP = 2


def load_colours(path):
    """Colours (0xRRGGBB) of a 'NAME RRGGBB' list, in its order."""
    cols = []
    for line in open(path):
        parts = line.split()
        if len(parts) == 2:
            cols.append(int(parts[1], 16))
    return cols


def picture_of(colour, colours, tol=40):
    """Index of the first listed colour within `tol` per channel, or None."""
    for i, c in enumerate(colours):
        if all(abs(((colour >> s) & 255) - ((c >> s) & 255)) <= tol for s in (0, 8, 16)):
            return i
    return None


class Screen:
    """One connection to the X server named by `display`."""

    def __init__(self, display):
        _x11.XSetErrorHandler(_ignore_errors)
        self.dpy = _x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError('cannot open display ' + display)
        self.root = _x11.XDefaultRootWindow(self.dpy)

    def close(self):
        _x11.XCloseDisplay(self.dpy)

    def largest_window_centre(self):
        """Centre (x, y) of the largest viewable top-level window, or None."""
        r, p, n = _Window(), _Window(), ctypes.c_uint()
        kids = ctypes.POINTER(_Window)()
        if not _x11.XQueryTree(self.dpy, self.root, ctypes.byref(r), ctypes.byref(p),
                               ctypes.byref(kids), ctypes.byref(n)):
            return None
        best, area = None, 0
        for i in range(n.value):
            a = _WindowAttributes()
            if not _x11.XGetWindowAttributes(self.dpy, kids[i], ctypes.byref(a)):
                continue
            if (a.map_state != _IS_VIEWABLE or a.c_class != _INPUT_OUTPUT or a.width < 64
                    or a.height < 64):
                continue
            if a.width * a.height >= area:  # later children are higher in the stack
                area = a.width * a.height
                best = (a.x + a.width // 2, a.y + a.height // 2)
        if kids:
            _x11.XFree(kids)
        return best

    def pixel(self, x, y):
        """The root window's pixel at (x, y) as 0xRRGGBB, or None."""
        im = _x11.XGetImage(self.dpy, self.root, max(x, 0), max(y, 0), 1, 1, _ALL_PLANES,
                            _Z_PIXMAP)
        if not im:
            return None
        px = _x11.XGetPixel(im, 0, 0)
        _x11.XDestroyImage(im)
        return px & 0xffffff


def watch(display, colours, until, stop=None, poll_s=0.002):
    """Change log [(monotonic ms, picture index)] until time.monotonic() >= until or stop is set.

    The first entry is the first known picture seen; each further entry a change.
    """
    scr = Screen(display)
    log, cur, centre, rescan_at = [], None, None, 0.0
    try:
        while time.monotonic() < until and not (stop and stop.is_set()):
            now = time.monotonic()
            if centre is None or now >= rescan_at:
                centre = scr.largest_window_centre()
                rescan_at = now + 0.2
            if centre is not None:
                c = scr.pixel(*centre)
                p = picture_of(c, colours) if c is not None else None
                if p is not None and p != cur:
                    log.append((time.monotonic() * 1e3, p))
                    cur = p
            time.sleep(poll_s)
    finally:
        scr.close()
    return log
