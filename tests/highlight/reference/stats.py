"""stats.py: strings of every kind."""
import sys

UNITS = {'b': 1, "kb": 1 << 10}
raw = r'C:\new\table'
data = b'\x00\xff'
fmt = f'{len(UNITS)!r:>3} items, {"nested"} {{literal}}'
long = """it's a
multi-line "string" # not a comment
"""


def mean(xs):
    # the mean, or None
    return sum(xs) / len(xs) if xs else None


print(mean([1, 2.5, 3e2]), fmt, raw, data, long, file=sys.stderr)
