#!/usr/bin/env python3
"""report.py: a docstring with a # that is no comment."""
import re
from dataclasses import dataclass

PATTERN = re.compile(r"(\w+)'s")


@dataclass
class Entry:
    name: str
    count: int = 0

    def render(self) -> str:
        # an f-string with a nested quote
        return f"{self.name!r}: {self.count:>4} {'x' * 2}"


def main(lines):
    entries = [Entry(m.group(1)) for m in map(PATTERN.search, lines) if m]
    text = '''a triple-quoted
string, it's long'''
    print(len(entries), text, 0x1F, 1.5e-3)


if __name__ == "__main__":
    main(["Tom's", b"raw".decode()])
