"""Byte-level writers for the picture formats the hostile folder needs.

Everything is built by hand from the standard library so the files are the same on every machine
and can be broken in exactly one place. Colours are (r, g, b) tuples of 0..255.
"""

import base64
import struct
import zlib

# ---------------------------------------------------------------------------------------------
# JPEG (baseline, 4:4:4). Blocks are given as quantised coefficients in zigzag order, so no DCT
# is needed: a flat colour is a DC term alone, texture is a few low AC terms.


def _ycbcr(rgb):
    r, g, b = rgb
    y = 0.299 * r + 0.587 * g + 0.114 * b
    cb = -0.168736 * r - 0.331264 * g + 0.5 * b + 128
    cr = 0.5 * r - 0.418688 * g - 0.081312 * b + 128
    return [min(255, max(0, round(v))) for v in (y, cb, cr)]


def _dc_of(sample):
    # With a quantiser of 1 the DC coefficient of a flat 8x8 block is 8 * (sample - 128).
    return 8 * (sample - 128)


def _magnitude_bits(value):
    size = abs(value).bit_length()
    bits = value if value >= 0 else value + (1 << size) - 1
    return size, bits


def _block_symbols(coefs, prev_dc):
    """Huffman symbols of one block: [(table, symbol, extra_size, extra_bits)]."""
    out = []
    size, bits = _magnitude_bits(coefs[0] - prev_dc)
    out.append((0, size, size, bits))
    run = 0
    last = max((i for i in range(1, 64) if coefs[i]), default=0)
    for i in range(1, last + 1):
        if coefs[i] == 0:
            run += 1
            continue
        while run > 15:
            out.append((1, 0xF0, 0, 0))
            run -= 16
        size, bits = _magnitude_bits(coefs[i])
        out.append((1, (run << 4) | size, size, bits))
        run = 0
    if last < 63:
        out.append((1, 0x00, 0, 0))
    return out


def _fixed_length_table(symbols):
    """Every used symbol gets a code of one length; the all-ones code stays unused as required."""
    ordered = sorted(symbols)
    length = max(1, len(ordered).bit_length())
    counts = [0] * 16
    counts[length - 1] = len(ordered)
    codes = {s: (i, length) for i, s in enumerate(ordered)}
    return counts, ordered, codes


def _segment(marker, payload):
    return struct.pack(">BBH", 0xFF, marker, len(payload) + 2) + payload


class _BitString:
    """Collects bits as text; int(text, 2) turns even millions of them into bytes quickly."""

    def __init__(self):
        self.parts = []

    def add(self, value, size):
        if size:
            self.parts.append(format(value, "0%db" % size))

    def text(self):
        return "".join(self.parts)


def _scan_bytes(bits):
    bits += "1" * (-len(bits) % 8)  # pad the last byte with ones
    data = int(bits, 2).to_bytes(len(bits) // 8, "big") if bits else b""
    return data.replace(b"\xff", b"\xff\x00")


def jpeg(width, height, block, flat=False, components=3):
    """A baseline JPEG; block(component, bx, by) gives 64 zigzag coefficients.

    With flat=True every block equals block(c, 0, 0) and the scan is made by repetition, which
    makes a 100-megapixel file in about a second. Four components are CMYK, marked as Adobe
    writes them.
    """
    bw, bh = (width + 7) // 8, (height + 7) // 8
    mcus = [(0, 0), (1 % bw, 1 // bw)] if flat else [(x, y) for y in range(bh) for x in range(bw)]
    prev = [0] * components
    per_mcu = []
    for bx, by in mcus:
        syms = []
        for c in range(components):
            coefs = block(c, bx, by)
            syms.extend(_block_symbols(coefs, prev[c]))
            prev[c] = coefs[0]
        per_mcu.append(syms)
    tables = [
        _fixed_length_table({s for m in per_mcu for t, s, _, _ in m if t == k}) for k in (0, 1)
    ]

    def mcu_bits(syms):
        out = _BitString()
        for t, s, size, bits in syms:
            code, length = tables[t][2][s]
            out.add(code, length)
            out.add(bits, size)
        return out.text()

    if flat:
        scan = mcu_bits(per_mcu[0]) + mcu_bits(per_mcu[1]) * (bw * bh - 1)
    else:
        scan = "".join(mcu_bits(m) for m in per_mcu)

    out = bytearray(b"\xff\xd8")
    if components == 4:
        # Adobe's marker, version 100, no flags, no colour transform: the samples are CMYK.
        out += _segment(0xEE, b"Adobe" + struct.pack(">HHHB", 100, 0, 0, 0))
    else:
        out += _segment(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
    out += _segment(0xDB, b"\x00" + b"\x01" * 64)
    sof = struct.pack(">BHHB", 8, height, width, components)
    sof += b"".join(struct.pack(">BBB", c + 1, 0x11, 0) for c in range(components))
    out += _segment(0xC0, sof)
    for k, (counts, values, _) in enumerate(tables):
        out += _segment(0xC4, bytes([k << 4]) + bytes(counts) + bytes(values))
    sos = bytes([components])
    sos += b"".join(bytes([c + 1, 0x00]) for c in range(components)) + b"\x00\x3f\x00"
    out += _segment(0xDA, sos)
    out += _scan_bytes(scan)
    out += b"\xff\xd9"
    return bytes(out)


def flat_jpeg(width, height, rgb):
    ycc = _ycbcr(rgb)
    return jpeg(width, height, lambda c, bx, by: [_dc_of(ycc[c])] + [0] * 63, flat=True)


def flat_cmyk_jpeg(width, height, cmyk):
    """A CMYK JPEG of one colour; Adobe's samples are inverted, 255 meaning no ink."""
    samples = [255 - v for v in cmyk]
    return jpeg(
        width, height, lambda c, bx, by: [_dc_of(samples[c])] + [0] * 63, flat=True, components=4
    )


def textured_jpeg(width, height, rng):
    """A colour gradient with seeded texture, so a cut anywhere in the scan loses real data."""
    bw, bh = (width + 7) // 8, (height + 7) // 8
    blocks = {}
    for by in range(bh):
        for bx in range(bw):
            rgb = (255 * bx // bw, 255 * by // bh, 255 - 255 * bx // bw)
            ycc = _ycbcr(rgb)
            for c in range(3):
                coefs = [_dc_of(ycc[c])] + [0] * 63
                for i in range(1, 10):
                    coefs[i] = rng.randint(-40, 40) if c == 0 else rng.randint(-8, 8)
                blocks[c, bx, by] = coefs
    return jpeg(width, height, lambda c, bx, by: blocks[c, bx, by])


def break_jpeg_huffman(data):
    """Over-subscribes the AC table: all its codes claim length 1, which no prefix code allows."""
    at = 2
    while at < len(data):
        marker, length = data[at + 1], struct.unpack(">H", data[at + 2 : at + 4])[0]
        if marker == 0xC4 and data[at + 4] == 0x10:
            counts = data[at + 5 : at + 21]
            total = sum(counts)
            assert total > 2, "the AC table needs three or more codes to be over-subscribed"
            broken = bytes([total] + [0] * 15)
            return data[: at + 5] + broken + data[at + 21 :]
        at += 2 + length
    raise ValueError("no AC Huffman table")


# ---------------------------------------------------------------------------------------------
# PNG


def _png_chunk(kind, payload):
    return struct.pack(">I", len(payload)) + kind + payload + struct.pack(
        ">I", zlib.crc32(kind + payload) & 0xFFFFFFFF
    )


_PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png(width, height, rgb):
    row = b"\x00" + bytes(rgb) * width
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (
        _PNG_SIGNATURE
        + _png_chunk(b"IHDR", ihdr)
        + _png_chunk(b"IDAT", zlib.compress(row * height, 9))
        + _png_chunk(b"IEND", b"")
    )


def png_bomb(width=65535, height=65535, rows=4):
    """An RGBA header for width x height, but pixel data for only a few rows (stream not closed)."""
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    packer = zlib.compressobj(9)
    data = packer.compress(b"\x00" * ((1 + 4 * width) * rows))
    data += packer.flush(zlib.Z_SYNC_FLUSH)  # not Z_FINISH: the stream stays open, as if cut
    return (
        _PNG_SIGNATURE
        + _png_chunk(b"IHDR", ihdr)
        + _png_chunk(b"IDAT", data)
        + _png_chunk(b"IEND", b"")
    )


# ---------------------------------------------------------------------------------------------
# GIF


def _gif_lzw(indices, min_code_size):
    """Literal codes only, with a Clear before the code width would grow: valid and simple."""
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    width = min_code_size + 1
    per_clear = (1 << min_code_size) - 2
    acc = nbits = 0
    out = bytearray()

    def put(code):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8

    for i, index in enumerate(indices):
        if i % per_clear == 0:
            put(clear)
        put(index)
    put(end)
    if nbits:
        out.append(acc & 0xFF)
    blocks = bytearray([min_code_size])
    for at in range(0, len(out), 255):
        piece = out[at : at + 255]
        blocks += bytes([len(piece)]) + piece
    return bytes(blocks + b"\x00")


def gif(width, height, palette, indices, min_code_size=None, screen=None):
    """A GIF89a with a global palette (2**k entries) and one frame of the given indices.

    screen overrides the logical screen size; indices may name entries past the palette.
    """
    size_field = max(0, (len(palette) - 1).bit_length() - 1)
    entries = 2 ** (size_field + 1)
    table = b"".join(bytes(c) for c in palette) + b"\x00\x00\x00" * (entries - len(palette))
    sw, sh = screen or (width, height)
    head = b"GIF89a" + struct.pack("<HHBBB", sw, sh, 0x80 | 0x70 | size_field, 0, 0)
    frame = b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0)
    code_size = min_code_size or max(2, size_field + 1)
    return head + table + frame + _gif_lzw(indices, code_size) + b"\x3b"


def flat_gif(width, height, rgb):
    return gif(width, height, [rgb, (0, 0, 0)], [0] * (width * height))


# ---------------------------------------------------------------------------------------------
# BMP (BITMAPINFOHEADER, 24 bits)


def bmp(width, height, rgb, header_height=None, rows=None):
    """header_height overrides the stored height (negative = top-down); rows limits the data."""
    stride = (width * 3 + 3) & ~3
    row = (bytes(rgb[::-1]) * width).ljust(stride, b"\x00")
    count = abs(height) if rows is None else rows
    pixels = row * count
    stored = height if header_height is None else header_height
    info = struct.pack("<IiiHHIIiiII", 40, width, stored, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    head = b"BM" + struct.pack("<IHHI", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    return head + info + pixels


def bmp_indexed(width, height, bpp, compression, palette, data, colours_used=None, offset=None):
    """A palette bitmap (1/4/8 bits, RLE8 = 1, RLE4 = 2) with data as the pixel bytes as given.

    colours_used and offset override the header's palette count and pixel offset."""
    table = b"".join(bytes(c[::-1]) + b"\x00" for c in palette)
    used = len(palette) if colours_used is None else colours_used
    info = struct.pack(
        "<IiiHHIIiiII", 40, width, height, 1, bpp, compression, len(data), 2835, 2835, used, 0
    )
    at = 14 + len(info) + len(table) if offset is None else offset
    head = b"BM" + struct.pack("<IHHI", 14 + len(info) + len(table) + len(data), 0, 0, at)
    return head + info + table + data


def icon(entries, image):
    """An icon file: entries are (width, height, offset, size), None for image's own; image is
    the one entry's bytes, placed after the directory."""
    at = 6 + 16 * len(entries)
    directory = b""
    for width, height, offset, size in entries:
        offset = at if offset is None else offset
        size = len(image) if size is None else size
        directory += struct.pack("<BBBBHHII", width & 0xFF, height & 0xFF, 16, 0, 1, 4, size, offset)
    return struct.pack("<HHH", 0, 1, len(entries)) + directory + image


# ---------------------------------------------------------------------------------------------
# TIFF (little-endian, uncompressed RGB, one strip)


def tiff(width, height, rgb, strip_offset=None):
    """strip_offset overrides where the pixel data is said to be."""
    pixels = bytes(rgb) * (width * height)
    entries = 10
    ifd_size = 2 + 12 * entries + 4
    bits_at = 8 + ifd_size
    data_at = bits_at + 6
    tags = [
        (256, 3, 1, width),
        (257, 3, 1, height),
        (258, 3, 3, bits_at),
        (259, 3, 1, 1),
        (262, 3, 1, 2),
        (273, 4, 1, data_at if strip_offset is None else strip_offset),
        (277, 3, 1, 3),
        (278, 3, 1, height),
        (279, 4, 1, len(pixels)),
        (284, 3, 1, 1),
    ]
    assert len(tags) == entries
    ifd = struct.pack("<H", entries)
    for tag, kind, count, value in tags:
        short = kind == 3 and count == 1
        packed = struct.pack("<HH", value, 0) if short else struct.pack("<I", value)
        ifd += struct.pack("<HHI", tag, kind, count) + packed
    ifd += struct.pack("<I", 0)
    return b"II*\x00" + struct.pack("<I", 8) + ifd + struct.pack("<HHH", 8, 8, 8) + pixels


# ---------------------------------------------------------------------------------------------
# WebP (lossless). Each of the five prefix codes holds one symbol, so every pixel takes zero
# bits: the whole picture is one colour, at any size, in a dozen bytes.


class _LsbBits:
    def __init__(self):
        self.acc = self.nbits = 0

    def add(self, value, size):
        self.acc |= value << self.nbits
        self.nbits += size

    def bytes(self):
        return self.acc.to_bytes((self.nbits + 7) // 8, "little")


def webp(width, height, rgb, riff_size=None, chunk_size=None):
    """riff_size / chunk_size override the two length fields of the container."""
    bits = _LsbBits()
    bits.add(0x2F, 8)
    bits.add(width - 1, 14)
    bits.add(height - 1, 14)
    bits.add(0, 1)  # no alpha
    bits.add(0, 3)  # version
    bits.add(0, 1)  # no transform
    bits.add(0, 1)  # no colour cache
    bits.add(0, 1)  # no meta prefix codes
    r, g, b = rgb
    for symbol in (g, r, b, 255):
        bits.add(1, 1)  # simple code
        bits.add(0, 1)  # one symbol
        bits.add(1, 1)  # of eight bits
        bits.add(symbol, 8)
    bits.add(1, 1)  # distance code: simple, one one-bit symbol 0
    bits.add(0, 1)
    bits.add(0, 1)
    bits.add(0, 1)
    data = bits.bytes()
    if len(data) % 2:
        data += b"\x00"
    chunk = b"VP8L" + struct.pack("<I", len(data) if chunk_size is None else chunk_size) + data
    riff = 4 + len(chunk) if riff_size is None else riff_size
    return b"RIFF" + struct.pack("<I", riff) + b"WEBP" + chunk


# ---------------------------------------------------------------------------------------------
# SVG


def svg(width, height, rgb, hrefs=()):
    """A flat rectangle, plus one <image> per reference, side by side in its top half."""
    colour = "#%02x%02x%02x" % tuple(rgb)
    images = "".join(
        '  <image x="%d" y="0" width="%d" height="%d" xlink:href="%s"/>\n'
        % (i * width // max(1, len(hrefs)), width // max(1, len(hrefs)), height // 2, href)
        for i, href in enumerate(hrefs)
    )
    return (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"'
        ' width="%d" height="%d">\n'
        '  <rect width="%d" height="%d" fill="%s"/>\n'
        "%s</svg>\n" % (width, height, width, height, colour, images)
    ).encode()


# ---------------------------------------------------------------------------------------------
# HEIF

# A 2,305-byte HEIC the component's fuzzer made: a 1 x 1 grid over a 64 x 64 HEVC tile, whose
# 8 bytes of grid data start at the last byte of idat. libheif reads on past the box, so the
# canvas it allocates is 19561 x 27759 (three planes of 543 MB) from the bytes of the next box.
GRID_PAST_IDAT = base64.b64decode(
    "AAAAHGZ0eXBoZWljAAAAAG1pZjFoZWljbWlhZgAAAeRtZXRhAAAAAAAAACFoZGxyAAAAAAAAAABwaWN0AAAAAAAAAAAAAAAA"
    "AAAAAA5waXRtAAAAAAACAAAAEGlkYXQAAAAAADAAKAAAAExpbG9jAQAAAERAAAMAAQAAAAAAAAIIAAEAAAAAAAAEUAACAAEA"
    "AAAAAAAAAQAAAAcAAAAIAAMAAAAAAAAGWAABAAAAAAAAAL4AAABNaWluZgAAAAAAAwAAABVpbmZlAgAAAQABAABodmMxAAAA"
    "ABVpbmZlAgAAAAACAABncmlkAAAAABVpbmZlAgAAAQADAABFeGlmAAAAANhpcHJwAAAAtmlwY28AAAB2aHZjQwEDcAAAAAAA"
    "AAAAAB7wAPz9+PgAAA8DIAABABhAAQwB//8DcAAAAwCQAAADAAADAB66AkAhAAEAKkIBAQNwAAADAJAAAAMAAAMAHqAggQWW"
    "6uSmubgQEDAgAAADACAAAAMAISIAAQAGRAHBc8CJAAAAFGlzcGUAAAAAAAAAQAAAAEAAAAAUaXNwZQAAAAAAAAAwAAAAKAAA"
    "ABBwaXhpAAAAAAMICAgAAAAaaXBtYQAAAAAAAAACAAECgQIAAgIDhAAAAChpcmVmAAAAAAAAAA5kaW1nAAIAAQABAAAADmNk"
    "c2MAAwABAAIAAAUWbWRhdAAABEwoAa8TgPbALcDTr/1M2hQEO4arM8yD0Ra7F/YDrRCQ+LfGRE5cB1dId7I5aEa0r/Hioml+"
    "7+erdZ0OEWTcdPCp6ZhidQDkwY8S2grV94633RXtX9VBBxhOCW8aRY3rTlOIMFkqvkxkJZISWWtMWeRBTVMgii1LBnarlbCx"
    "X8irVfcUJbMmGd4MMpUwqkR5dEYNUgT+1wWL0XpUiaR+tKMhjOPisQMi9NKSP/cRKdg8aA7GMa2K177f1rSvQlmO4chOELAf"
    "Tn0BCxHMPNSlOOUBLryYMdBHe/DWTV2JOLkZbewxe7UptsZLDPS2eKuvBRjq4Xm8MWZi1IXQhKYQiQwoppri7ckoT9u1RTMh"
    "JA3GW8q6DJX0Ug1NZW1GcmVlATb17n4tu4c0dcdV9BvoYgEURaa/uY9/2vhv2rUrScRVqspusPvaakibQeNqzE2tx9rG1fmu"
    "F5QpaSaKlrdiwf/kAg9w1t8Y/C91s7/4T1lboIgEes9HjcT5gy9oJhVK948Ep7O5kcDcUnZjIbkNIlCNnGMken+FAKx94v1H"
    "jKhZ+NP1w5sQMCAAAAMAIAAAAwAhIgABAAZEAcFzwIkAAAAUaXNwZQAAAAAAAABAAAAAQAAAABRpc3BlAAAAAAAAADAAAAAo"
    "AAAAEHBpeGkAAAAAAwgICAAAABppcG1hAAAAAAAAAAIAAQKBAgACAgOEAAAAKGlyZWYAAAAAAAAADmRpbWcAAgABAAEAAAAO"
    "Y2RzYwADAAEAAgAABRZtZGF0AAAETCgBrxOA9sAtwNOv/UzaFAQ7hqszzIPRFrsX9gOtEJD4t8ZETlwHV0h3sjloRrSv8eKi"
    "aX7v56t1nQ4RZNx08KnpmGJ1AOTBjxLaCtX3jrfdFe1f1UEHGE4JbxpFjetOU4gwWSq+TGQlkhJZa0xZ5EFNUyCKLUsGdquV"
    "sLFfyKtV9xQlsyYZ3gwylTCqRHl0Rg1SBP7XBYvRelSJpH60oyGM4+KxAyL00pI/9xEp2DxoDsYxrYrXvt/WtK9CWY7hyE4Q"
    "sB9OfQELEcw81KU45QEuvJgx0Ed78NZNXYk4uRlt7DF7tSm2xksM9LZ4q68FGOrhebwxZmLUhdCEphCJDCimmuLtyShP27VF"
    "MyEkDcZbyroMlfRSDU1lbUZyZWUBNvXufi27hzR1x1X0G+hiARRFpr+5j3/a+G/atStJxFWqym6w+9pqSJtB42rMTa3H2sbV"
    "+a4XlClpJoqWt2LB/+QCD3DW3xj8L3Wzv/hPWVugiAR6z0eNxPmDL2gmFUr3jwSns7mRwNxSdmMhuQ0iUI2cYyR6f4UArH3i"
    "/UeMqFn40/W6ScH+MFaB8vRvvX4XHOvWmbu4o4QDsy28sDWqbpG2Kw6KtlINf+gu1wJoAp2NMsRmkqsBbDnSFXPAy9vHIUGg"
    "E71FZkFeyThwfSl/mfJFn5yCBZ/GsjFchRhYfTcw8/Ui1Xhr56xZEVPGEU3rl5HGNVUHTm0AibCYzgRv2sTNNy2ZWKxX5Kz4"
    "rZq3ijd5iUkKHq0T4x2I26xhKVCsahg2ldRfU/DzTNNIJzEY0VKeLr/kBh2hAMhiHf12/WiDRavb8+yJd9e78URzLDkH6bLy"
    "hZcvRwqa84orX7Kd17RWXGX6zJecn9yfrGgEq+ShdIG86TwHtVxXFgsFhp3zImKDdshxURsMlhHGN+61MstOoC7bClgopqPJ"
    "urTu+BPFS0uT6etBGdZPG68cysDQ/79eQk21iIZNUfpigjJeBVOBj5hpZ2eI5kD7d29vEK8fIoDhZhHEnWHszva+aqRCzfqS"
    "1ylQg1ZF94SBVBlO+ROmPc0YTxZLJ8iGQTbfLMLnNjwbfwNhvwE63WMNcULuF2gfcq3hrPb2W0Z+1aA7QRMGPuBlfU9XonA1"
    "VSy6Igeo3ZwOY8mDKa8IP2ukRLQKSgObuewjjqm8zK4OLz+zvOgdthmhRgl52i/Wqp3ywTuod+sjfYTHZX0CMdB+U01zY+ng"
    "QxSnq5eQFtbdzJ/TvQO1EL/H8uJovCanogbgwybQAbDOLulBSAwiAYyDFfLxfIKs9GcpTjOLcetFoQgHQvnFPVHVP6iardIw"
    "uKVzKMPov5aCLPLojxi1VdKHOdYvoHTPlSngAAAABkV4aWYAAElJKgAIAAAABgASAQMAAQAAAAEAAAAaAQUAAQAAAFYAAAAb"
    "AQUAAQAAAF4AAAAoAQMAAQAAAAIAAAATAgMAAQAAAAEAAABphwQAAQAAAGYAAAAAAAAAOGMAAOgDAAA4YwAA6AMAAAYAAJAH"
    "AAQAAAAwMjEwAZEHAAQAAAABAgMAAKAHAAQAAAAwMTAwAaADAAEAAAD//wAAAqAEAAEAAAAwAAAAA6AEAAEAAAAoAAAAAAAA"
    "AA=="
)

# A 91-byte bitmap the component's fuzzer made: 1 bit a pixel, 1 x 66,780,943 pixels, data for 7
# rows. Every row it lacks is black, and the decoder once made each of them one by one.
TALL_CUT_BMP = bytes.fromhex(
    "424d4d000000000000003e00000028000000010000000ffffa0308000100000000000f000000130b0000600000"
    "220000000000000000c80000c80000ff01002a004d656d467265650002ff011000004d656d546f74616cf0010001"
)

# A 1,537-byte AVIF the component's fuzzer made: its AV1 item's data is empty, so there is no
# frame to decode.
EMPTY_AV1 = base64.b64decode(
    "AAAAHGZ0eXBhdmlmAAAAAGF2aWZtaWYxbWlhZgAAASttZXRhAAAAAAAAACFoZGxyAAAAAAAAAABwaWN0AAAAAAAAAAAAAAAA"
    "AAAAAA5waXRtAAAAAAABAAAANGlsb2MAAAAAREAAAgABAAAAAAFPAAAAAQAAAAADiAACAAAAAATXAAEAAAAAAAAAvgAAADhp"
    "aW5mAAAAAAACAAAAFWluZmUCAAAAAAEAAGF2MDEAAAAAFWluaWUCAAABAAIAAEV4aWYAAAAAamlwcnAAAABLaXBjbwAAABNj"
    "b2xybmNseAACAAIABoAAAAAMYXYxQ4EADAAAAAAUaXNwZQAAAAAAAAAwAAAAKAAAABBwaXhpAAAAAAMICAgAAAAXaXBtYQAA"
    "AAAAAAABAAEEgYIDhAAAABppcmVmAAAAAAAAAA5jZJ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2d"
    "nZ2dnZ2dnZ2dnZ2dnZ1zYwACAAEAAQAABE5tZGF0EgAKCRgVb52CBAQNCDL4BhgAAABAtwvL78KVSaVnvHRRbP3iUBVyo3ZL"
    "QpyrjCI20gX+V9X9/Uahsvc5s6liA0q8hHLoBL4IC6tRQR2RhaVRB2gu+Sph4iOEd7BhIl9y8+q44VUfcyL57CtfwMiCja0Z"
    "sTVlA3aZ1saNoHRUHka7YxWljA1+WPpBK+8euz3j15fp1sONnETQZwvvuI0S9CW3bz0OmP4gyQPrlg2xXJPC4n9/UDrOnzC6"
    "9UkUICoEmesS/+ZBMRVjbXQzYPXNxvAJeNogyhghsAFSU8M4S/hCsuwvkAbpauDhEG5L3tW5adH/3Hn+aA1TMOeOWksLwKu7"
    "ltMA1yhuVseIXecL6frpZtc470XQ2En1HFF7TRjWnkXjcN+Y/0/wdAcTJp72ui0FsDbj27P9rBhQbTwcM+dvOcyju2LOchcY"
    "a4fmPZYZMCDvkts6l1EwBZrd0QEIW/8/99pjSfQbM6+wAlKmVzYWv3CAOZos9UgKh13dSEWeAWFLKYV8cuaNrFnmlwvQlhnN"
    "AuLDTj87NuL0rw0vP64aTgD6LBFUelDkP2kvEe8m3ETdGTQDlsj6XDbpmOTIX5HvWvo0XbpoQ2GS7DbBUXZX/kAeC/Yy/t9C"
    "BHJ/39/f39/f39/f39/f39/f39/f39/f39/f39/f39/f39/f39/f39/f39/f39/f39/f35YdveVVcvLfc+F7PiRaBWzkr9St"
    "Ww1vJDupxiVn5r3baLhFaMds1caVHFRauuZyJY0ElpylfTWM18i0naMQ3m0eicjtGP77UildlIJsYyXD8/cHIt5KZ1MWltQZ"
    "BZKUGC4nIlJip2mPoeyma/3DZOUNDhzcoVy0YlyfqhOeAMqgNDdKJHVsGqvHG6pF9auT6HQSMuPgLNLDclNd3XY2ICgbxiwm"
    "bbuV6yL9ZT4oiIciyukOLlL4VU5Bo9zQMwA/vK7fI/8PudeFcFFCTyNTs8m4hsuN9Unh53GyfjByru7UBJ8JYiTT+HYMmwNX"
    "rU+yz4+7bJ4hZ2k7TwFKpJ+YKUcs4gyIAmRt0tR4bdW5Zc9xdWDFfh9dkfUVZbtXs0WyxGDjbShDoUR3PTTU5QcC/x7O/cuL"
    "RVuV7tbyJ1MdcF1bKnSq9Fv+Rt+3sR50DA/hqe/+wVqv3opeeJeEmCN0jBcoQKtMyrakSsMw5L0rAVuWezAPx9oL9vUd+lMs"
    "ehNRJ18WOk0iI7oD2xI4Cu17s3LtMYlzD/d0uoStMkObJ30z0yq/ijOssgYHeIAAAAAGRXhpZgAASUkqAAgAAAAGABIBAwAB"
    "AAAAAQAAABoBBQABAAAAVgAAABsBBQABAAAAXgAAACgBAwABAAAAAgAAABMCAwABAAAAAQAAAGmHBAABAAAAZgAAAAAAAAA4"
    "YwAA6AMAADhjAADoAwAABgAAkAcABAAAADAyMTABkQcABAAAAAECAwAAoAcABAAAADAxMDABoAMAAQAAAP//AAACoAQAAQAA"
    "ADAAAAADoAQAAQAAACgAAAAAAAAAAAAACQ=="
)
