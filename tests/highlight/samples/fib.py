#!/usr/bin/env python3
"""Print Fibonacci numbers.

The docstring holds a # that is no comment."""
import sys


@staticmethod
def fib(n):
    a, b = 0, 1
    for _ in range(n):
        yield a
        a, b = b, a + b  # the next pair


if __name__ == "__main__":
    print(r"raw \d #", f"{sys.argv}")
