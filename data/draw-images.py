#!/usr/bin/python3
# Draws the stock navigation images of the web pages into Images/, at
# the sizes the pages state for them, under the names the pages link:
#   clearpixel.gif 1 x 1 (transparent)   Start.Gif, End.Gif 18 x 14
#   Back.Gif, Forward.Gif, Top.Gif 14 x 14   Home.Gif 44 x 14
#   SmallLogo.jpg 118 x 46
# The files are committed; run this again only to redraw them.
#   /usr/bin/python3 data/draw-images.py
import os
from PIL import Image, ImageDraw, ImageFont

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "Images")
GREY = (204, 204, 204)   # the navigation bar's #CCCCCC, so the edges blend
INK = (0, 0, 128)        # the logo's blue
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"


def save_gif(img, name):
    # One palette for every button: the bar's grey, the ink and white.
    pal = Image.new("P", (1, 1))
    pal.putpalette(list(GREY) + list(INK) + [255, 255, 255] + [0, 0, 0] * 253)
    img.convert("RGB").quantize(palette=pal, dither=Image.Dither.NONE).save(os.path.join(here, name))


def button(w, h, draw_glyph):
    img = Image.new("RGB", (w, h), GREY)
    d = ImageDraw.Draw(img)
    d.rectangle([0, 0, w - 1, h - 1], outline=INK)
    draw_glyph(d)
    return img


def triangle(d, tip_x, base_x, top, bottom):
    mid = (top + bottom) / 2
    d.polygon([(base_x, top), (tip_x, mid), (base_x, bottom)], fill=INK)


# Back and Forward: one arrow head; Start and End: an arrow head against a bar.
save_gif(button(14, 14, lambda d: triangle(d, 3, 10, 3, 10)), "Back.Gif")
save_gif(button(14, 14, lambda d: triangle(d, 10, 3, 3, 10)), "Forward.Gif")
save_gif(button(18, 14, lambda d: (d.rectangle([3, 3, 4, 10], fill=INK), triangle(d, 6, 14, 3, 10))), "Start.Gif")
save_gif(button(18, 14, lambda d: (triangle(d, 11, 3, 3, 10), d.rectangle([13, 3, 14, 10], fill=INK))), "End.Gif")
# Top: an arrow head pointing up over a line.
save_gif(button(14, 14, lambda d: (d.polygon([(3, 8), (6.5, 3), (10, 8)], fill=INK),
                                   d.rectangle([3, 10, 10, 10], fill=INK))), "Top.Gif")


def home(d):
    d.polygon([(2, 7), (7, 2), (12, 7)], fill=INK)
    d.rectangle([4, 7, 10, 11], fill=INK)
    d.rectangle([6, 9, 7, 11], fill=(255, 255, 255))
    d.text((14, 2), "Home", fill=INK, font=ImageFont.truetype(FONT, 8))


save_gif(button(44, 14, home), "Home.Gif")

# The clear pixel: one transparent pixel that the rule tables stretch.
pixel = Image.new("P", (1, 1), 0)
pixel.putpalette([255, 255, 255, 0, 0, 0])
pixel.save(os.path.join(here, "clearpixel.gif"), transparency=0)

# The "published by" logo: the product's name on its blue, with a wing.
logo = Image.new("RGB", (118, 46), INK)
d = ImageDraw.Draw(logo)
d.polygon([(6, 30), (18, 12), (32, 18), (20, 22), (30, 28)], fill=(250, 210, 90))
d.text((38, 6), "published by", fill=(200, 210, 255), font=ImageFont.truetype(FONT, 8))
d.text((36, 18), "Paperlark", fill=(255, 255, 255), font=ImageFont.truetype(FONT, 14))
d.rectangle([0, 0, 117, 45], outline=(255, 255, 255))
logo.save(os.path.join(here, "SmallLogo.jpg"), quality=90)
