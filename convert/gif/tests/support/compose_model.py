# The reference composition: Pillow's frames of the GIF stream on standard
# input, each as RGBA. One line per frame: width, height and the RGBA bytes
# in hex, rows top first.
import io
import sys

from PIL import Image

im = Image.open(io.BytesIO(sys.stdin.buffer.read()))
for i in range(im.n_frames):
    im.seek(i)
    frame = im.convert("RGBA")
    print(frame.width, frame.height, frame.tobytes().hex())
