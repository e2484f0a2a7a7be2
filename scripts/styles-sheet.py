#!/usr/bin/python3
# Draws the default surface from the default view and from horizontal angle
# 240 in the three styles (classic, classic in depth order, shaded) with the
# program itself, and lays the six pictures out side by side on one sheet.
#   scripts/styles-sheet.py PROGRAM OUTPUT.png [--tile PIXELS]
# Needs Pillow (Debian: python3-pil).
import argparse
import os
import subprocess
import sys
import tempfile

from PIL import Image, ImageDraw, ImageFont

STYLES = [
    ("classic", []),
    ("--order depth", ["--order", "depth"]),
    ("--style shaded", ["--style", "shaded"]),
]
VIEWS = [
    ("default view (60°)", []),
    ("horizontal angle 240", ["--horizontal-angle", "240"]),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("program")
    parser.add_argument("output")
    parser.add_argument("--tile", type=int, default=300, help="side of each picture on the sheet")
    args = parser.parse_args()

    environment = {k: v for k, v in os.environ.items()
                   if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    label = 24
    sheet = Image.new("RGB", (len(STYLES) * args.tile, len(VIEWS) * (args.tile + label)), "white")
    draw = ImageDraw.Draw(sheet)
    try:
        font = ImageFont.truetype("DejaVuSans.ttf", 15)
    except OSError:
        font = ImageFont.load_default()
    with tempfile.TemporaryDirectory() as folder:
        for row, (view_name, view_options) in enumerate(VIEWS):
            for column, (style_name, style_options) in enumerate(STYLES):
                path = os.path.join(folder, f"{row}-{column}.png")
                run = subprocess.run([args.program, "--render", "-o", path] + view_options +
                                     style_options, capture_output=True, text=True,
                                     env=environment)
                if run.returncode != 0:
                    sys.exit(f"{style_name}, {view_name}: {run.stderr.strip()}")
                picture = Image.open(path).convert("RGB")
                picture = picture.resize((args.tile, args.tile), Image.LANCZOS)
                x = column * args.tile
                y = row * (args.tile + label)
                sheet.paste(picture, (x, y + label))
                draw.text((x + 6, y + 4), f"{style_name}, {view_name}", fill="black", font=font)
    sheet.save(args.output, optimize=True)


if __name__ == "__main__":
    main()
