#!/usr/bin/python3
# Draws every surface of the gallery with the program itself and lays the
# pictures out on one contact sheet, each under its name.
#   scripts/contact-sheet.py PROGRAM OUTPUT.png [--columns N] [--tile PIXELS] [OPTION...]
# Any other option goes to every run of the program, e.g. "--style traced".
# Needs Pillow (Debian: python3-pil).
import argparse
import os
import subprocess
import sys
import tempfile

from PIL import Image, ImageDraw, ImageFont


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("program")
    parser.add_argument("output")
    parser.add_argument("--columns", type=int, default=4)
    parser.add_argument("--tile", type=int, default=250, help="side of each picture on the sheet")
    args, program_options = parser.parse_known_args()

    environment = {k: v for k, v in os.environ.items()
                   if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    listing = subprocess.run([args.program, "--list-examples"], check=True, capture_output=True,
                             text=True, env=environment).stdout
    names = [line.split()[0] for line in listing.splitlines() if line.strip()]

    label = 24
    rows = (len(names) + args.columns - 1) // args.columns
    sheet = Image.new("RGB", (args.columns * args.tile, rows * (args.tile + label)), "white")
    draw = ImageDraw.Draw(sheet)
    try:
        font = ImageFont.truetype("DejaVuSans.ttf", 16)
    except OSError:
        font = ImageFont.load_default()
    with tempfile.TemporaryDirectory() as folder:
        for n, name in enumerate(names):
            path = os.path.join(folder, name + ".png")
            run = subprocess.run([args.program, "--example", name, "--render", "-o", path]
                                 + program_options,
                                 capture_output=True, text=True, env=environment)
            if run.returncode != 0:
                sys.exit(f"{name}: {run.stderr.strip()}")
            picture = Image.open(path).convert("RGB")
            picture = picture.resize((args.tile, args.tile), Image.LANCZOS)
            x = (n % args.columns) * args.tile
            y = (n // args.columns) * (args.tile + label)
            sheet.paste(picture, (x, y + label))
            draw.text((x + 6, y + 3), name, fill="black", font=font)
    # The classic pictures hold few colours, so a palette keeps the sheet
    # small; the smooth shades of the other styles need the whole palette.
    colours = 64 if not program_options else 256
    sheet.quantize(colors=colours).save(args.output, optimize=True)


if __name__ == "__main__":
    main()
