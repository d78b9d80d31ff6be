#!/usr/bin/python3
"""Makes the picture fixtures of the picture tests with Pillow (Debian's python3-pil).
Run from anywhere: /usr/bin/python3 tests/data/Pictures/make_pictures.py

For every converted picture NAME.EXT, NAME.expected.png holds the pixels Pillow reads from it."""
import os

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
W, H = 23, 17


def path(name):
    return os.path.join(HERE, name)


def pattern(mode):
    """A small picture with distinct colours, edges and (for RGBA) transparency."""
    img = Image.new("RGBA", (W, H))
    for y in range(H):
        for x in range(W):
            r = (x * 11) % 256
            g = (y * 15) % 256
            b = ((x + y) * 7) % 256
            a = 255
            if mode == "RGBA":
                a = 0 if (x + y) % 7 == 0 else (128 if x % 5 == 0 else 255)
            img.putpixel((x, y), (r, g, b, a))
    return img if mode == "RGBA" else img.convert(mode)


def expected(name, img):
    img.convert("RGBA").save(path(name + ".expected.png"))


# GIF: a few colours, one of them transparent; interlaced (Pillow interlaces pictures this size).
pal = Image.new("P", (W, H))
pal.putpalette([0, 0, 0, 255, 0, 0, 0, 200, 0, 30, 60, 250, 250, 250, 0] + [0] * (256 - 5) * 3)
for y in range(H):
    for x in range(W):
        pal.putpixel((x, y), (x * 3 + y) % 5)
pal.save(path("palette.gif"), transparency=0)
expected("palette", Image.open(path("palette.gif")))

# TIFF: uncompressed RGB, LZW-compressed RGB, and RGBA with unassociated alpha.
rgb = pattern("RGB")
rgb.save(path("rgb.tif"))
expected("rgb", Image.open(path("rgb.tif")))
rgb.save(path("rgb_lzw.tif"), compression="tiff_lzw")
rgba = pattern("RGBA")
rgba.save(path("rgba.tif"), compression="tiff_deflate")
expected("rgba", Image.open(path("rgba.tif")))

# Bitmaps: 8-bit palette and 24-bit.
pal.convert("RGB").convert("P", palette=Image.ADAPTIVE, colors=5).save(path("palette8.bmp"))
expected("palette8", Image.open(path("palette8.bmp")))
rgb.save(path("rgb24.bmp"))

# JPEG photographs with EXIF orientations; Pillow writes a JFIF APP0 block before the EXIF APP1.
for orientation in (1, 6, 8):
    exif = Image.Exif()
    exif[0x0112] = orientation
    exif[0x010F] = "Tabulo"  # a tag before the orientation in the directory
    rgb.save(path("orientation%d.jpg" % orientation), exif=exif.tobytes(), quality=50)
rgb.save(path("no_exif.jpg"), quality=50)
