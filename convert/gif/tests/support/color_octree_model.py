"""Independent model of the octree quantiser, for checking the C++ one.

stdin: "limit count" then count lines "r g b"; stdout: the leaf colours in tree
order, one "r g b" per line. Plain objects and lists, no shortcuts: every pixel
walks from the root, and folding takes the newest inner node of the deepest
level that has one.
"""
import sys


class Node:
    def __init__(self, level, q):
        self.leaf = level == q.depth
        self.count = self.r = self.g = self.b = 0
        self.children = [None] * 8
        if self.leaf:
            q.leaves += 1
        else:
            q.reducible[level].insert(0, self)


class Quantizer:
    def __init__(self, limit, depth=8):
        self.limit, self.depth = limit, depth
        self.leaves = 0
        self.reducible = [[] for _ in range(8)]
        self.root = None

    def insert(self, r, g, b):
        if self.root is None:
            self.root = Node(0, self)
        node, level = self.root, 0
        while not node.leaf:
            bit = 7 - level
            i = ((r >> bit) & 1) * 4 + ((g >> bit) & 1) * 2 + ((b >> bit) & 1)
            if node.children[i] is None:
                node.children[i] = Node(level + 1, self)
            node, level = node.children[i], level + 1
        node.count += 1
        node.r += r
        node.g += g
        node.b += b
        while self.leaves > self.limit:
            self.fold()

    def fold(self):
        level = self.depth - 1
        while level > 0 and not self.reducible[level]:
            level -= 1
        node = self.reducible[level].pop(0)
        n = 0
        for i, c in enumerate(node.children):
            if c is not None:
                node.count += c.count
                node.r += c.r
                node.g += c.g
                node.b += c.b
                node.children[i] = None
                n += 1
        node.leaf = True
        self.leaves += 1 - n

    def colours(self):
        out = []

        def walk(node):
            if node.leaf:
                out.append((node.r // node.count, node.g // node.count, node.b // node.count))
            else:
                for c in node.children:
                    if c is not None:
                        walk(c)

        if self.root is not None:
            walk(self.root)
        return out


def main():
    data = list(map(int, sys.stdin.read().split()))
    limit, count = data[0], data[1]
    q = Quantizer(limit)
    for i in range(count):
        q.insert(data[2 + 3 * i], data[3 + 3 * i], data[4 + 3 * i])
    for c in q.colours():
        print(*c)


main()
