"""Independent model of the error-diffusion ditherers and colour lookups.

Reads cases on stdin and prints, per case, one line of palette indices per
dither method 0..6 (rows from the top). Written straight from the kernel
tables with plain Python integers, to check the C++ arithmetic against;
Floyd-Steinberg deliberately uses the single-row scheme with running sums
(carried error, two pending sums) rather than a kernel table.
"""
import sys


def tdiv(a, b):
    """Integer division truncating toward zero."""
    q = abs(a) // b
    return q if a >= 0 else -q


def clamp(v):
    return 0 if v < 0 else 255 if v > 255 else v


def web(r, g, b):
    lr, lg, lb = (r + 3) // 51, (g + 3) // 51, (b + 3) // 51
    return 36 * lr + 6 * lg + lb, (51 * lr, 51 * lg, 51 * lb)


def gray(r, g, b):
    y = (77 * r + 150 * g + 29 * b) >> 8
    return y, (y, y, y)


def mono(r, g, b):
    if 77 * r + 150 * g + 29 * b > 32512:
        return 1, (255, 255, 255)
    return 0, (0, 0, 0)


class Fast:
    def __init__(self, palette):
        self.palette = palette
        self.cells = {}
        for i, (r, g, b) in enumerate(palette):
            self.cells.setdefault(self.key(r, g, b), i)

    @staticmethod
    def key(r, g, b):
        return (b >> 3) * 1024 + (g >> 3) * 32 + (r >> 3)

    def __call__(self, r, g, b):
        k = self.key(r, g, b)
        if k not in self.cells:
            best, bd = 0, 0x30000
            for i, (pr, pg, pb) in enumerate(self.palette):
                d = abs(pr - r) + abs(pg - g) + abs(pb - b)
                if d < bd:
                    best, bd = i, d
            self.cells[k] = best
        i = self.cells[k]
        return i, self.palette[i]


# (divisor, [(row, offset, weight), ...])
KERNELS = {
    2: (42, [(0, 1, 8), (0, 2, 4),
             (1, -2, 2), (1, -1, 4), (1, 0, 8), (1, 1, 4), (1, 2, 2),
             (2, -2, 1), (2, -1, 2), (2, 0, 4), (2, 1, 2), (2, 2, 1)]),
    3: (32, [(0, 1, 5), (0, 2, 3),
             (1, -2, 2), (1, -1, 4), (1, 0, 5), (1, 1, 4), (1, 2, 2),
             (2, -1, 2), (2, 0, 3), (2, 1, 2)]),
    4: (48, [(0, 1, 7), (0, 2, 5),
             (1, -2, 3), (1, -1, 5), (1, 0, 7), (1, 1, 5), (1, 2, 3),
             (2, -2, 1), (2, -1, 3), (2, 0, 5), (2, 1, 3), (2, 2, 1)]),
    5: (200, [(0, 2, 32),
              (1, -3, 12), (1, -1, 26), (1, 1, 30), (1, 3, 16),
              (2, -2, 12), (2, 0, 26), (2, 2, 12),
              (3, -3, 5), (3, -1, 12), (3, 1, 12), (3, 3, 5)]),
    6: (32, [(0, 1, 8), (0, 2, 4),
             (1, -2, 2), (1, -1, 4), (1, 0, 8), (1, 1, 4), (1, 2, 2)]),
}


def nearest(img, w, h, match):
    # Serpentine too: the fast lookup's cache remembers the first colour of each cell.
    out = [[0] * w for _ in range(h)]
    for y in range(h):
        for x in columns(y, w)[0]:
            out[y][x] = match(*img[y][x])[0]
    return [i for row in out for i in row]


def columns(y, w):
    return (range(w), 1) if y % 2 == 0 else (range(w - 1, -1, -1), -1)


def floyd(img, w, h, match):
    out = [[0] * w for _ in range(h)]
    cells = [[0] * (w + 2) for _ in range(3)]  # column x in cell x + 1
    for y in range(h):
        order, s = columns(y, w)
        carried, pend1, pend2 = [0] * 3, [0] * 3, [0] * 3
        last = None
        for x in order:
            v = [clamp(img[y][x][c] + tdiv(cells[c][x + 1] + carried[c] + 8, 16)) for c in range(3)]
            idx, m = match(*v)
            out[y][x] = idx
            for c in range(3):
                e = v[c] - m[c]
                cells[c][x - s + 1] = pend1[c] + 3 * e
                pend1[c] = pend2[c] + 5 * e
                pend2[c] = e
                carried[c] = 7 * e
            last = x
        for c in range(3):
            cells[c][last + 1] = pend1[c]
    return [i for row in out for i in row]


def kernel(img, w, h, match, method):
    d, taps = KERNELS[method]
    nrows = max(t[0] for t in taps) + 1
    m = max(abs(t[1]) for t in taps)
    rows = [[[0] * (w + 2 * m) for _ in range(3)] for _ in range(nrows)]
    out = [[0] * w for _ in range(h)]
    for y in range(h):
        order, s = columns(y, w)
        for x in order:
            v = [clamp(img[y][x][c] + tdiv(rows[0][c][x + m] + d // 2, d)) for c in range(3)]
            idx, mc = match(*v)
            out[y][x] = idx
            for c in range(3):
                e = v[c] - mc[c]
                for r, k, wt in taps:
                    rows[r][c][x + k * s + m] += e * wt
        rows = rows[1:] + [[[0] * (w + 2 * m) for _ in range(3)]]
    return [i for row in out for i in row]


def main():
    data = sys.stdin.read().split()
    pos = 0

    def take():
        nonlocal pos
        pos += 1
        return data[pos - 1]

    for _ in range(int(take())):
        name, w, h, n = take(), int(take()), int(take()), int(take())
        palette = [tuple(int(take()) for _ in range(3)) for _ in range(n)]
        flat = [tuple(int(take()) for _ in range(3)) for _ in range(w * h)]
        img = [flat[y * w:(y + 1) * w] for y in range(h)]
        for method in range(7):
            # Every method starts with a fresh lookup: the fast one's cache is part of its answers.
            match = {"mono": mono, "gray": gray, "web": web}.get(name) or Fast(palette)
            if method == 0:
                res = nearest(img, w, h, match)
            elif method == 1:
                res = floyd(img, w, h, match)
            else:
                res = kernel(img, w, h, match, method)
            print(" ".join(map(str, res)))


main()
