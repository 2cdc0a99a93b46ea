#!/usr/bin/python3
"""Writes the expected token class of every byte of the highlighter's
reference listings, as Pygments lexes them, beside each listing.

    scripts/highlight-reference.py            # rewrite every .classes file
    scripts/highlight-reference.py FILE...    # just these listings

The listings are tests/highlight/samples/* and tests/highlight/reference/*;
FILE.classes holds one line per line of FILE and one character per byte:

    .  text      K  keyword    T  type, builtin, variable, key
    C  comment   S  string     N  number     D  directive
    +  inserted  -  deleted    (blank)  a blank: either side may hold it

The suite (LexerReference in tests/highlight/LexerTest.cpp) compares the
highlighter against these files on every run; Pygments is needed only to
write them again (python3-pygments from Debian: install-deps.sh --reference).

Where Pygments is wrong about a construct, or its convention is not the
highlighter's, the correction is made here, in CORRECTIONS (by hand, after
looking at the listing), so that the files can be written again the same.
"""
import os
import sys

from pygments.lexers import get_lexer_by_name
from pygments.token import (Comment, Generic, Keyword, Literal, Name, Number,
                            Operator, String, Text)

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DIRS = ["tests/highlight/samples", "tests/highlight/reference"]

# The Pygments lexer of each listing, by the language velm detects for it.
LEXERS = {
    ".c": "c", ".h": "c", ".cc": "cpp", ".cpp": "cpp", ".cxx": "cpp", ".cs": "csharp",
    ".java": "java", ".js": "javascript", ".ts": "typescript", ".go": "go",
    ".rs": "rust", ".py": "python", ".sh": "bash", ".bash": "bash", ".pl": "perl", ".pm": "perl",
    ".rb": "ruby", ".php": "php", ".sql": "sql", ".mk": "make", ".cmake": "cmake",
    ".yaml": "yaml", ".yml": "yaml", ".json": "json", ".toml": "toml",
    ".html": "html", ".xml": "xml", ".css": "css", ".scss": "scss", ".lua": "lua",
    ".hs": "haskell", ".f90": "fortran", ".f": "fortranfixed", ".F": "fortranfixed",
    ".pas": "delphi", ".s": "gas", ".S": "gas", ".patch": "diff", ".diff": "diff",
    ".1": "groff", ".dockerfile": "docker", ".ini": "ini", ".cfg": "ini",
}
NAMES = {"Makefile": "make", "CMakeLists.txt": "cmake", "Dockerfile": "docker",
         "Rakefile": "ruby", ".gitconfig": "ini"}

# Pygments' token types as the highlighter's classes: the most specific
# type listed wins. Conventions aligned here:
#  - Keyword.Type and builtins (Name.Builtin) are the second class, as are
#    variables (Name.Variable: $x, @x) and keys and attributes
#    (Name.Attribute; YAML's and JSON's keys by language below);
#  - Keyword.Constant (true, nil) and Operator.Word (and, not) are keywords;
#  - preprocessor lines and decorators are directives, but the file of an
#    #include is a string;
#  - Ruby's :symbols and Pygments' String.Symbol are text; an
#    interpolation's marker is part of its string;
#  - HTML and XML: tags are keywords, attribute names the second class,
#    entities numbers; a patch's headers are keywords, its hunk lines
#    directives.
MAPPING = [
    (Comment.PreprocFile, "S"),
    (Comment.Preproc, "D"),
    (Comment, "C"),
    (String.Symbol, "."),
    (String, "S"),
    (Literal.Scalar.Plain, "."),
    (Number, "N"),
    (Keyword.Type, "T"),
    (Keyword, "K"),
    (Operator.Word, "K"),
    (Name.Builtin, "T"),
    (Name.Variable, "T"),
    (Name.Attribute, "T"),
    (Name.Decorator, "D"),
    (Name.Entity, "N"),
    (Name.Tag, "K"),
    (Generic.Inserted, "+"),
    (Generic.Deleted, "-"),
    (Generic.Heading, "K"),
    (Generic.Subheading, "D"),
]
# By language, where Pygments' names mean something else. An entry with
# True applies to that very type only, not to the types below it.
LANGUAGE_MAPPING = {
    # Keys are the second class, a block scalar's text a string, anchors
    # and document markers directives, flow scalars and aliases plain.
    "yaml": [(Name.Tag, "T"), (Name.Constant, "S"), (Name.Variable, "."),
             (Name.Label, "D"), (Name.Namespace, "D")],
    "json": [(Name.Tag, "T")],
    "ini": [(Keyword, "D")],
    # Section headers are directives; keys the second class.
    "toml": [(Keyword, "D", True), (Keyword.Constant, "K"), (Name, "T")],
    # A command's unquoted arguments are plain words, its commands keywords.
    "cmake": [(String, ".", True), (Name.Builtin, "K")],
    "docker": [(String, ".", True)],
    # Conditionals are keywords; targets plain names.
    "make": [(Comment.Preproc, "K"), (Name.Function, ".")],
    # "::" and "=" are operators here, {-# pragmas #-} directives (corrected).
    "haskell": [(Operator.Word, ".")],
    "bash": [(String.Interpol, "T")],
    "xml": [(Comment.Preproc, "D")],
    "html": [(Comment.Preproc, "D")],
    # Directives begin with a dot; mnemonics are keywords, labels plain.
    "gas": [(Name.Attribute, "D"), (Name.Function, "K"), (Name.Constant, "."),
            (Name.Label, ".")],
    # Units belong to their number; pseudo-classes and selectors are plain.
    "css": [(Keyword.Type, "N"), (Name.Decorator, "."), (Name.Tag, ".")],
    "scss": [(Keyword.Type, "N"), (Name.Decorator, "."), (Name.Tag, "."),
             (Name.Namespace, "."), (String.Interpol, ".")],
    # A request's unquoted arguments are plain words; escapes the second class.
    "groff": [(String, ".", True), (String.Escape, "T"), (Number, ".")],
    # Doc comments are comments (Python's docstrings stay strings).
    "rust": [(String.Doc, "C")],
    "php": [(String.Doc, "C")],
}


import re

NUMBER = re.compile(r"[-+]?(0x[0-9a-fA-F]+|[0-9][0-9_.]*([eE][-+]?[0-9]+)?)$")

# By language, what a token's text tells beyond its type: (test, class).
REFINE = {
    # A plain scalar or an unquoted argument that is a number.
    "yaml": [(lambda t, v: t in Literal.Scalar.Plain and NUMBER.match(v), "N")],
    "cmake": [(lambda t, v: t == String and NUMBER.match(v), "N")],
    # CDATA is text taken as it is: a string.
    "xml": [(lambda t, v: v.startswith("<![CDATA["), "S")],
    "html": [(lambda t, v: v.startswith("<![CDATA["), "S")],
    # %i(...) and %s(...) are literals like %w(...); a :symbol is plain.
    # A label (key: value) is plain too. The data after __END__ is a comment.
    "ruby": [(lambda t, v: t in String.Symbol and not v.startswith(":") and not v.endswith(":"), "S"),
             (lambda t, v: t in Comment.Preproc, "C")],
    "perl": [(lambda t, v: t in Comment.Preproc, "C")],
    # Pragmas and compiler directives written as comments.
    "haskell": [(lambda t, v: t in Comment and v.startswith("{-#"), "D")],
    "delphi": [(lambda t, v: t in Comment and (v.startswith("{$") or v.startswith("(*$")), "D")],
    # At-rules and decorators are directives.
    "scss": [(lambda t, v: t in Keyword and v.startswith("@"), "D")],
    # A quoted name is a string here as in the other languages.
    "sql": [(lambda t, v: t in String.Symbol, "S")],
    "typescript": [(lambda t, v: t in Keyword and v.startswith("@"), "D")],
    # \f changes the font: a directive, like the other escapes' class.
    "groff": [(lambda t, v: t in String.Escape and v.startswith("\\f"), "D")],
    # An immediate number; a local label is a dotted word like a directive.
    "gas": [(lambda t, v: re.match(r"\$-?[0-9]", v), "N"),
            (lambda t, v: t in Name.Label and v.startswith("."), "D")],
}


def ClassOf(ttype, language):
    for mapping in (LANGUAGE_MAPPING.get(language, []), MAPPING):
        best = None
        for entry in mapping:
            t, c = entry[0], entry[1]
            exact = len(entry) > 2 and entry[2]
            if (ttype == t if exact else ttype in t) and (best is None or len(t) > len(best[0])):
                best = (t, c)
        if best is not None:
            return best[1]
    return "."


# Hand corrections: (file, line, piece, class), the piece found on that
# line (1-based) takes the class for every byte. Each says why.
CORRECTIONS = [
    # Pygments 2.14 knows no raw strings ("""...""", $$"""...""").
    ("tests/highlight/reference/Interp.cs", 8, '$$"""', "S"),
    ("tests/highlight/reference/Interp.cs", 9, "{", "S"),
    ("tests/highlight/reference/Interp.cs", 10, '"name": "{{name}}",', "S"),
    ("tests/highlight/reference/Interp.cs", 11, '"count": {{count}}, "quote": "\\""', "S"),
    ("tests/highlight/reference/Interp.cs", 12, "}", "S"),
    ("tests/highlight/reference/Interp.cs", 13, ";", "."),
    ("tests/highlight/reference/Interp.cs", 16, "SELECT \"id\" FROM t -- not a comment", "S"),
    ("tests/highlight/reference/Interp.cs", 17, "WHERE a = 'x'", "S"),
    ("tests/highlight/reference/Interp.cs", 18, ";", "."),
    ("tests/highlight/reference/Interp.cs", 21, "A raw string may hold", "S"),
    ("tests/highlight/reference/Records.cs", 14, "Item: {i.Name} costs {i.Price}", "S"),
    ("tests/highlight/reference/Records.cs", 15, "It's \"raw\" text; // no comment here", "S"),
    ("tests/highlight/reference/Records.cs", 16, ";", "."),
    # Nor CMake's bracket comments and bracket arguments past their first line.
    ("tests/highlight/samples/CMakeLists.txt", 6, "across two lines ]]", "C"),
    ("tests/highlight/reference/deps.cmake", 5, "over two lines ]]", "C"),
    ("tests/highlight/reference/deps.cmake", 12, "[=[a bracket argument with ]] inside]=]", "S"),
    # A patch's file headers are headers, not a removed and an added line.
    ("tests/highlight/samples/fix.patch", 3, "--- a/query.sql", "K"),
    ("tests/highlight/samples/fix.patch", 4, "+++ b/query.sql", "K"),
    ("tests/highlight/reference/change.diff", 3, "--- a/src/lexer.c", "K"),
    ("tests/highlight/reference/change.diff", 4, "+++ b/src/lexer.c", "K"),
    # Nor Perl's tr/// and a bareword before "=>", nor Ruby's %i().
    ("tests/highlight/reference/Words.pm", 15, "tr/a-z/A-Z/", "S"),
    ("tests/highlight/reference/Words.pm", 20, "q =>", "."),
    ("tests/highlight/reference/literals.rb", 5, "%i(one two)", "S"),
    ("tests/highlight/reference/Rakefile", 19, "%i[build]", "S"),
    ("tests/highlight/reference/Rakefile", 19, "default:", "."),
    ("tests/highlight/reference/fixup.pl", 13, "y/\\t/ /", "S"),
    ("tests/highlight/reference/fixup.pl", 13, ";", "."),
    # Pygments takes the quote in /^[a-z']+$/ for a string's, to line 7.
    ("tests/highlight/reference/parse.js", 4, "/^[a-z']+$/i", "S"),
    ("tests/highlight/reference/parse.js", 4, ".test(w));", "."),
    ("tests/highlight/reference/parse.js", 5, "const", "K"),
    ("tests/highlight/reference/parse.js", 5, "quoted = src.match(", "."),
    ("tests/highlight/reference/parse.js", 5, "/\"([^\"\\\\]|\\\\.)*\"/g", "S"),
    ("tests/highlight/reference/parse.js", 5, ") ?? [];", "."),
    ("tests/highlight/reference/parse.js", 6, "const", "K"),
    ("tests/highlight/reference/parse.js", 6, "html =", "."),
    ("tests/highlight/reference/parse.js", 6, "`<p class=\"${n > 1 ? 'many' : 'one'}\">${words.join(\", \")}</p>`", "S"),
    ("tests/highlight/reference/parse.js", 6, ";", "."),
    ("tests/highlight/reference/parse.js", 7, "return", "K"),
    ("tests/highlight/reference/parse.js", 7, "{ avg, words, quoted, html };", "."),
    ("tests/highlight/reference/parse.js", 7, "// it's an object", "C"),
    # Haskell's {-# pragmas #-} are directives, as {$...} in Pascal.
    ("tests/highlight/samples/Primes.hs", 1, "{-# LANGUAGE BangPatterns #-}", "D"),
    ("tests/highlight/reference/Queue.hs", 1, "{-# LANGUAGE ScopedTypeVariables #-}", "D"),
    # A "#" after a blank in a RUN's shell command begins a comment.
    ("tests/highlight/reference/build.dockerfile", 7, "# not a comment? it is in a RUN", "C"),
    # A line comment after a declaration is a comment, its quote no string.
    ("tests/highlight/reference/theme.scss", 5, "// don't change", "C"),
    ("tests/highlight/reference/_buttons.scss", 8, '// a "quoted" word in a comment', "C"),
    ("tests/highlight/samples/mixins.scss", 11, "/* a block comment */", "C"),
]


def Classes(path, text, language):
    lexer = get_lexer_by_name(language, stripnl=False, ensurenl=False, tabsize=0)
    out = bytearray()
    for ttype, value in lexer.get_tokens(text.decode("utf-8")):
        c = ClassOf(ttype, language)
        for test, refined in REFINE.get(language, []):
            if test(ttype, value.strip()):
                c = refined
                break
        c = c.encode()
        for ch in value:
            n = len(ch.encode("utf-8"))
            if ch in " \t\r\n\f\v":
                out += ch.encode() if ch == "\n" else b" "
            else:
                out += c * n
    # Pygments may add or drop a final line end: the lines are the file's.
    lines = out.split(b"\n")
    want = text.split(b"\n")
    lines = (lines + [b""] * len(want))[: len(want)]
    lines = [l[: len(w)].ljust(len(w)) for l, w in zip(lines, want)]
    name = os.path.relpath(path, ROOT)
    for f, line, piece, c in CORRECTIONS:
        if f != name:
            continue
        at = want[line - 1].find(piece.encode())
        if at < 0:
            sys.exit(f"{f}:{line}: no {piece!r} to correct")
        row = bytearray(lines[line - 1])
        for k in range(at, at + len(piece.encode())):
            if want[line - 1][k : k + 1] not in (b" ", b"\t", b"\r"):
                row[k] = ord(c)
        lines[line - 1] = bytes(row)
    return b"\n".join(l.rstrip() for l in lines)


def Language(path):
    base = os.path.basename(path)
    if base in NAMES:
        return NAMES[base]
    return LEXERS.get(os.path.splitext(base)[1])


def main(argv):
    paths = argv or [os.path.join(ROOT, d, f) for d in DIRS
                     for f in sorted(os.listdir(os.path.join(ROOT, d)))
                     if not f.endswith(".classes")]
    for path in paths:
        language = Language(path)
        if language is None:
            sys.exit(f"{path}: no Pygments lexer known for it")
        with open(path, "rb") as f:
            text = f.read()
        with open(path + ".classes", "wb") as f:
            f.write(Classes(path, text, language) + b"\n")


if __name__ == "__main__":
    main(sys.argv[1:])
