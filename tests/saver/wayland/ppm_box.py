#!/usr/bin/env python3
# Reads one binary PPM (grim -t ppm) on standard input and prints
#   size WxH nonblack N box LEFT,TOP,WxH
# the picture's size, how many pixels are not black and the box around them (0,0,0x0 if none).
import sys

data = sys.stdin.buffer.read()
fields, pos = [], 0
while len(fields) < 4:
    while data[pos:pos + 1].isspace():
        pos += 1
    if data[pos:pos + 1] == b"#":
        pos = data.index(b"\n", pos)
        continue
    end = pos
    while not data[end:end + 1].isspace():
        end += 1
    fields.append(data[pos:end])
    pos = end
pos += 1
if fields[0] != b"P6" or int(fields[3]) != 255:
    sys.exit("not a binary PPM of 8-bit samples")
w, h = int(fields[1]), int(fields[2])
pixels = data[pos:pos + w * h * 3]
count, left, top, right, bottom = 0, w, h, -1, -1
row_bytes = w * 3
black_row = bytes(row_bytes)
for y in range(h):
    row = pixels[y * row_bytes:(y + 1) * row_bytes]
    if row == black_row:
        continue
    xs = [x for x in range(w) if row[3 * x:3 * x + 3] != b"\0\0\0"]
    count += len(xs)
    top = min(top, y)
    bottom = y
    left = min(left, xs[0])
    right = max(right, xs[-1])
if count:
    print(f"size {w}x{h} nonblack {count} box {left},{top},{right - left + 1}x{bottom - top + 1}")
else:
    print(f"size {w}x{h} nonblack 0 box 0,0,0x0")
