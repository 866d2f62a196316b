"""Reads what headless Chromium made of the viewer page: its screenshots (PNG, decoded here) and
its DOM after the scripts ran.

    view_check.py colours SCREENSHOT POINTS_JS   fraction of pixels in the colours of the points
    view_check.py differ SCREENSHOT SCREENSHOT   fraction of pixels that differ
    view_check.py thumbnail DOM COLLECTION_JS CS CAMERA
                                                 fails unless the camera's panel shows the
                                                 thumbnail of its image, loaded
"""
import base64
import json
import re
import struct
import sys
import zlib


def pixels(path):
    """The RGB triples of an 8-bit, non-interlaced PNG (RGB or RGBA), row by row."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG")
    at, chunks, head = 8, [], None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            head = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            chunks.append(body)
        at += 12 + length
    width, height, depth, colour, _, _, interlace = head
    if depth != 8 or colour not in (2, 6) or interlace:
        sys.exit(f"{path}: PNG of depth {depth}, colour type {colour}, interlace {interlace}")
    step = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(chunks))
    stride = width * step
    previous = bytearray(stride)
    rows = []
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up = previous[i]
            corner = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append([tuple(line[i:i + 3]) for i in range(0, stride, step)])
        previous = line
    return rows


def point_colours(points_js):
    text = open(points_js).read()
    encoded = re.fullmatch(r'vantoraPoints\(\d+, \d+, "[^"]*", "([^"]*)"\);\n', text).group(1)
    rgb = base64.b64decode(encoded)
    return {tuple(rgb[i:i + 3]) for i in range(0, len(rgb), 3)}


def main():
    command = sys.argv[1]
    if command == "colours":
        rows, colours = pixels(sys.argv[2]), point_colours(sys.argv[3])
        inside = sum(1 for row in rows for p in row if p in colours)
        print(f"{inside / (len(rows) * len(rows[0])):.4f}")
    elif command == "differ":
        a, b = pixels(sys.argv[2]), pixels(sys.argv[3])
        changed = sum(1 for ra, rb in zip(a, b) for pa, pb in zip(ra, rb) if pa != pb)
        print(f"{changed / (len(a) * len(a[0])):.4f}")
    elif command == "thumbnail":
        dom = open(sys.argv[2]).read()
        text = open(sys.argv[3]).read()
        collection = json.loads(text[len("vantoraCollection("):-len(");\n")])
        cs, camera = int(sys.argv[4]), int(sys.argv[5])
        image = collection["systems"][cs]["cameras"][camera][3]
        expected = collection["images"][image]["thumbnail"]
        tag = re.search(r'<img id="thumbnail"[^>]*>', dom)
        if not tag or f'src="{expected}"' not in tag.group(0) or 'data-loaded="yes"' not in tag.group(0):
            sys.exit(f"no loaded thumbnail {expected}: {tag.group(0) if tag else 'no img'}")
        if re.search(r'<div id="camera" hidden', dom):
            sys.exit("the camera's panel is hidden")
        title = f"Camera {camera} of [{cs}]: image {image}"
        if title not in dom:
            sys.exit(f"no \"{title}\" on the page")
        print(expected)


main()
