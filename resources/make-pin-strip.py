#!/usr/bin/env python3
"""Draws the pin button's frame strip, pin-strip.png: six frames of 20 x 19 pixels side by side
(120 x 19), 16 colours, in the order of the button's states:

  0  pin on its side, flat (no border)
  1  pin on its side, raised border
  2  pin on its side, sunken border, pin one pixel lower and to the right
  3  pin seen head-on, sunken border, dithered background
  4  pin seen head-on, sunken border, plain background
  5  pin seen head-on, raised border

Black, dark grey, light grey and white are the button's three-dimensional colours: the program
replaces them with the palette's text, shadow, face and highlight colours when it loads the
strip, so only the red of the pin keeps its own colour.

Standard library only. Run it from anywhere; it writes pin-strip.png beside itself:

    python3 resources/make-pin-strip.py
"""

import pathlib
import struct
import zlib

FRAME_WIDTH, FRAME_HEIGHT, FRAMES = 20, 19, 6

# The 16 colours of the classic VGA palette; the indices below name the ones used.
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
COLOURS = {"K": 0, "r": 1, "S": 7, "G": 8, "R": 9, "W": 15}  # black, dark red, ..., white
FACE, SHADOW, HIGHLIGHT = COLOURS["S"], COLOURS["G"], COLOURS["W"]

# The pin lying on its side, needle to the left; "." lets the background through.
PIN_ON_ITS_SIDE = [
    "....................",
    "....................",
    "....................",
    ".............KKK....",
    ".............KWRK...",
    ".......K.....KWRK...",
    ".......KK....KWRK...",
    ".......KWK...KWRK...",
    ".......KWRKKKKWRK...",
    ".GKKKKKKWRWWWKWRrK..",
    ".......KRrrrrKRrrK..",
    ".......KRrKKKKRrrK..",
    ".......KRK...KRrrK..",
    ".......KK....KRrrK..",
    ".......K.....KRrrK..",
    ".............KrrrK..",
    "..............KKK...",
    "....................",
    "....................",
]

# The pin seen head-on: its round head, lit from the top left.
PIN_HEAD_ON = [
    "....................",
    "....................",
    "....................",
    "....................",
    "........KKKK........",
    "......KKRRRRKK......",
    ".....KRWWRRRRrK.....",
    ".....KRWRRRRRrK.....",
    "....KRRRRRRRRrrK....",
    "....KRRRRRRRRrrK....",
    "....KRRRRRRRrrrK....",
    "....KRRRRRRrrrrK....",
    ".....KRRRrrrrrK.....",
    ".....KrrrrrrrrK.....",
    "......KKrrrrKK......",
    "........KKKK........",
    "....................",
    "....................",
    "....................",
]


def background(dithered):
    """A frame filled with the face colour, or with face and highlight in a checkerboard."""
    if not dithered:
        return [[FACE] * FRAME_WIDTH for _ in range(FRAME_HEIGHT)]
    return [[HIGHLIGHT if (x + y) % 2 == 0 else FACE for x in range(FRAME_WIDTH)]
            for y in range(FRAME_HEIGHT)]


def add_border(frame, raised):
    """A one-pixel border: light on top and left, dark below and right when raised; the other
    way round when sunken."""
    top_left, bottom_right = (HIGHLIGHT, SHADOW) if raised else (SHADOW, HIGHLIGHT)
    last_x, last_y = FRAME_WIDTH - 1, FRAME_HEIGHT - 1
    for x in range(FRAME_WIDTH):
        frame[0][x] = top_left
        frame[last_y][x] = bottom_right
    for y in range(FRAME_HEIGHT):
        frame[y][0] = top_left
        frame[y][last_x] = bottom_right
    frame[last_y][0] = bottom_right
    frame[0][last_x] = bottom_right


def add_sprite(frame, sprite, dx=0, dy=0):
    for y, row in enumerate(sprite):
        for x, pixel in enumerate(row):
            if pixel != "." and 0 < x + dx < FRAME_WIDTH - 1 and 0 < y + dy < FRAME_HEIGHT - 1:
                frame[y + dy][x + dx] = COLOURS[pixel]


def make_frame(sprite, border=None, dithered=False, offset=0):
    frame = background(dithered)
    if border is not None:
        add_border(frame, raised=(border == "raised"))
    add_sprite(frame, sprite, offset, offset)
    return frame


def make_strip():
    frames = [
        make_frame(PIN_ON_ITS_SIDE),
        make_frame(PIN_ON_ITS_SIDE, border="raised"),
        make_frame(PIN_ON_ITS_SIDE, border="sunken", offset=1),
        make_frame(PIN_HEAD_ON, border="sunken", dithered=True),
        make_frame(PIN_HEAD_ON, border="sunken"),
        make_frame(PIN_HEAD_ON, border="raised"),
    ]
    return [sum((frame[y] for frame in frames), []) for y in range(FRAME_HEIGHT)]


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def encode_png(rows):
    """A 4-bit palette PNG of the rows of colour indices."""
    width, height = len(rows[0]), len(rows)
    raw = bytearray()
    for row in rows:
        raw.append(0)  # no filter
        padded = row + [0] * (len(row) % 2)
        raw.extend((padded[i] << 4) | padded[i + 1] for i in range(0, len(padded), 2))
    header = struct.pack(">IIBBBBB", width, height, 4, 3, 0, 0, 0)
    palette = bytes(channel for colour in PALETTE for channel in colour)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"PLTE", palette) +
            png_chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + png_chunk(b"IEND", b""))


def main():
    for sprite in (PIN_ON_ITS_SIDE, PIN_HEAD_ON):
        assert len(sprite) == FRAME_HEIGHT and all(len(row) == FRAME_WIDTH for row in sprite)
    rows = make_strip()
    assert len(rows) == FRAME_HEIGHT and len(rows[0]) == FRAME_WIDTH * FRAMES
    output = pathlib.Path(__file__).resolve().parent / "pin-strip.png"
    output.write_bytes(encode_png(rows))
    print(f"wrote {output}")


if __name__ == "__main__":
    main()
