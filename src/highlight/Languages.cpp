// The languages the highlighter knows: one declaration each.
#include <array>

#include "highlight/Language.h"

namespace velm {
namespace {

using LC = LineCommentRule;
using BC = BlockCommentRule;
using SR = StringRule;

// Comment and string rules shared by several languages.
constexpr LC kSlashSlash[] = {{"//"}};
// Shared by Python, Perl, Ruby, make and TOML. A Language keeps a span of its rules, not a copy,
// so these arrays stand at namespace scope, where they live as long as the table does.
constexpr LC kHash[] = {{"#"}};
// The third value is afterBlank: "a #b" holds a comment, "a#b" does not. The shell needs this for
// $# and ${#x}, YAML for a plain value with a # inside it.
constexpr LC kHashAfterBlank[] = {{"#", false, true}};
constexpr LC kDashDash[] = {{"--"}};
constexpr BC kSlashStar[] = {{"/*", "*/"}};
// The values after the two quotes are, in order, escape, doubled, multiline, shortOnly. So '\'' is
// one character literal, its middle quote escaped, and neither kind of string runs past the end of
// its line.
constexpr SR kCStrings[] = {{"\"", "\""}, {"'", "'", '\\', false, false, true}};
// No rule for the apostrophe, which opens nothing in JSON.
constexpr SR kJsonStrings[] = {{"\"", "\""}};

// The compiler joins the adjacent literals into one text, so a line that another follows must end
// in a blank: without it "register" and "restrict" would become the single word "registerrestrict"
// and neither would be found.
constexpr std::string_view kCKeywords =
    "auto break case const continue default do else enum extern for goto if inline register "
    "restrict return sizeof static struct switch typedef union volatile while _Alignas _Alignof "
    "_Atomic _Generic _Noreturn _Static_assert _Thread_local alignas alignof static_assert "
    "thread_local typeof nullptr constexpr true false";
// The second class is wider than types: FILE and NULL are in it so that they stand out from plain
// names too.
constexpr std::string_view kCTypes =
    "char double float int long short signed unsigned void bool _Bool _Complex size_t ssize_t "
    "ptrdiff_t intptr_t uintptr_t int8_t int16_t int32_t int64_t uint8_t uint16_t uint32_t "
    "uint64_t FILE NULL wchar_t char16_t char32_t";

// The designated initializers here and below must follow the order of the members in Language, or
// they do not compile. A member left out keeps its default, so an entry names what differs from a
// plain language. The extension .h is claimed here and not by C++, so a header counts as C when
// its name decides.
constexpr Language kC{
    .name = "c",
    .aliases = "h",
    .extensions = ".c .h",
    .keywords = kCKeywords,
    .types = kCTypes,
    .lineComments = kSlashSlash,
    .blockComments = kSlashStar,
    .strings = kCStrings,
    .lineDirective = '#',
    .stringPrefixes = "u8 u l",
};

// With the apostrophe as digit separator, 1'000'000 is one number; without it the first apostrophe
// could be taken for the start of a character literal. Raw strings such as R"x(a"b)x" need the
// kCppRaw bit, since a StringRule has a fixed closing marker and theirs depends on the delimiter.
constexpr Language kCpp{
    .name = "c++",
    .aliases = "cpp cxx cc hpp",
    .extensions = ".cpp .cc .cxx .c++ .hpp .hh .hxx .h++ .ipp .tpp .inl .ixx .cppm",
    .keywords =
        "alignas alignof and and_eq asm auto bitand bitor break case catch class compl concept "
        "const consteval constexpr constinit const_cast continue co_await co_return co_yield "
        "decltype default delete do dynamic_cast else enum explicit export extern false final for "
        "friend goto if inline mutable namespace new noexcept not not_eq nullptr operator or "
        "or_eq override private protected public register reinterpret_cast requires return "
        "sizeof static static_assert static_cast struct switch template this thread_local throw "
        "true try typedef typeid typename union using virtual volatile while xor xor_eq import "
        "module",
    .types = "bool char char8_t char16_t char32_t double float int long short signed unsigned "
             "void wchar_t size_t ptrdiff_t nullptr_t int8_t int16_t int32_t int64_t uint8_t "
             "uint16_t uint32_t uint64_t intptr_t uintptr_t std string string_view vector map "
             "unordered_map set array span unique_ptr shared_ptr optional variant",
    .lineComments = kSlashSlash,
    .blockComments = kSlashStar,
    .strings = kCStrings,
    .raw = kCppRaw,
    .lineDirective = '#',
    .digitSeparator = '\'',
    .stringPrefixes = "u8 u l",
};

// The three verbatim forms have no escape but a doubled quote: @"C:\" is complete, and @"say
// ""hi""" is one string. They also run over line ends. The longer openings stand before the plain
// quote they end in, so that a search in this order meets the whole marker first.
constexpr SR kCSharpStrings[] = {{"$@\"", "\"", 0, true, true},
                                 {"@$\"", "\"", 0, true, true},
                                 {"@\"", "\"", 0, true, true},
                                 {"$\"", "\""},
                                 {"\"", "\""},
                                 {"'", "'", '\\', false, false, true}};
// Raw strings of three or more quotes come from kQuoteRun, not from the string rules, because
// their closing run must be as long as the opening one. Words that are reserved in some places
// only, such as value, get and when, are in the keyword list, which has no way to state the place.
constexpr Language kCSharp{
    .name = "c#",
    .aliases = "csharp cs",
    .extensions = ".cs .csx",
    .keywords =
        "abstract as base break case catch checked class const continue default delegate do else "
        "enum event explicit extern false finally fixed for foreach goto if implicit in interface "
        "internal is lock namespace new null operator out override params private protected "
        "public readonly ref return sealed sizeof stackalloc static struct switch this throw true "
        "try typeof unchecked unsafe using virtual volatile while async await var yield record "
        "get set init value when where partial nameof",
    .types = "bool byte char decimal double float int long object sbyte short string uint ulong "
             "ushort void dynamic nint nuint String Task List Dictionary",
    .lineComments = kSlashSlash,
    .blockComments = kSlashStar,
    .strings = kCSharpStrings,
    .raw = kQuoteRun,
    .lineDirective = '#',
};

// The text block must come before the plain quote: read in the other order, its opening """ would
// be an empty string followed by an opening quote. It runs over lines and still takes backslash
// escapes.
constexpr SR kJavaStrings[] = {{"\"\"\"", "\"\"\"", '\\', false, true},
                               {"\"", "\""},
                               {"'", "'", '\\', false, false, true}};
// The word directive gives annotations such as @Override the directive style. There is no line
// directive, as Java has no preprocessor.
constexpr Language kJava{
    .name = "java",
    .extensions = ".java",
    .keywords =
        "abstract assert break case catch class const continue default do else enum extends "
        "final finally for goto if implements import instanceof interface native new package "
        "private protected public return static strictfp super switch synchronized this throw "
        "throws transient try volatile while true false null var record sealed permits yield",
    .types = "boolean byte char double float int long short void String Object Integer Long "
             "Double Boolean List Map Set",
    .lineComments = kSlashSlash,
    .blockComments = kSlashStar,
    .strings = kJavaStrings,
    .wordDirective = '@',
};

// Single quotes hold text of any length here, so shortOnly stays off, unlike in C. The backquote
// is the one rule of the three that runs on past the end of a line. TypeScript uses the same
// rules.
constexpr SR kJsStrings[] = {{"\"", "\""}, {"'", "'"}, {"`", "`", '\\', false, true}};
// Used by JavaScript alone: TypeScript spells out its own list, so a word meant for both has to be
// added in both places.
constexpr std::string_view kJsKeywords =
    "break case catch class const continue debugger default delete do else export extends "
    "finally for function if import in instanceof let new return super switch this throw try "
    "typeof var void while with yield async await of static get set true false null undefined";
// Global objects and values are here along with the constructors: console, NaN and Infinity are no
// types but print in the second class.
constexpr std::string_view kJsTypes =
    "Array Boolean Date Error Function JSON Math Number Object Promise RegExp String Symbol Map "
    "Set console window document globalThis NaN Infinity";
// The $ is in both sets because wordStart picks from wordChars: with wordChars alone a$b would be
// one word, but $el could not begin with its $. Regular expressions are looked for where an
// operand is expected, so /ab+/ after an = is a string while a / b stays a division.
constexpr Language kJavaScript{
    .name = "javascript",
    .aliases = "js node",
    .extensions = ".js .mjs .cjs .jsx",
    .interpreters = "node nodejs",
    .keywords = kJsKeywords,
    .types = kJsTypes,
    .lineComments = kSlashSlash,
    .blockComments = kSlashStar,
    .strings = kJsStrings,
    .wordChars = "$",
    .wordStart = "$",
    .regexLiterals = true,
};
// Differs from JavaScript in its words, and in the @ that marks decorators as directives. Strings,
// comments, the $ in words and regular expressions are the same.
constexpr Language kTypeScript{
    .name = "typescript",
    .aliases = "ts",
    .extensions = ".ts .tsx .mts .cts",
    .interpreters = "ts-node deno",
    .keywords =
        "break case catch class const continue debugger default delete do else export extends "
        "finally for function if import in instanceof let new return super switch this throw try "
        "typeof var void while with yield async await of static get set true false null "
        "undefined abstract as declare enum implements interface keyof namespace private "
        "protected public readonly type infer is satisfies",
    .types = "any boolean never number object string symbol unknown bigint void Array Promise "
             "Record Partial Readonly Map Set console",
    .lineComments = kSlashSlash,
    .blockComments = kSlashStar,
    .strings = kJsStrings,
    .wordDirective = '@',
    .wordChars = "$",
    .wordStart = "$",
    .regexLiterals = true,
};

// The backquoted string has escape 0, so a backslash just before its closing quote does not keep
// it open: `\d\` is complete. The single quote is for one rune, hence shortOnly.
constexpr SR kGoStrings[] = {
    {"\"", "\""}, {"`", "`", 0, false, true}, {"'", "'", '\\', false, false, true}};
// Predeclared functions such as append, len and make share the second class with the types.
constexpr Language kGo{
    .name = "go",
    .aliases = "golang",
    .extensions = ".go",
    .keywords = "break case chan const continue default defer else fallthrough for func go goto "
                "if import interface map package range return select struct switch type var "
                "true false nil iota",
    .types = "bool byte complex64 complex128 error float32 float64 int int8 int16 int32 int64 "
             "rune string uint uint8 uint16 uint32 uint64 uintptr any append cap close copy "
             "delete len make new panic print println recover",
    .lineComments = kSlashSlash,
    .blockComments = kSlashStar,
    .strings = kGoStrings,
};

constexpr BC kRustComments[] = {{"/*", "*/", true}};
// An ordinary Rust string may run over lines. For the single quote shortOnly matters most: 'a' is
// a character, while the quote in &'a str begins a lifetime and must not open a string.
constexpr SR kRustStrings[] = {{"\"", "\"", '\\', false, true},
                               {"'", "'", '\\', false, false, true}};
// The prefix b is for byte strings such as b"x". Those with an r, such as r#"..."# and br"...",
// belong to kRustRaw, since the number of # marks decides where they end. The attributes switch
// makes #[derive(Debug)] a directive.
constexpr Language kRust{
    .name = "rust",
    .aliases = "rs",
    .extensions = ".rs",
    .keywords = "as async await break const continue crate dyn else enum extern false fn for if "
                "impl in let loop match mod move mut pub ref return self Self static struct "
                "super trait true type unsafe use where while macro_rules union",
    .types = "bool char f32 f64 i8 i16 i32 i64 i128 isize str u8 u16 u32 u64 u128 usize String "
             "Vec Option Some None Result Ok Err Box Rc Arc",
    .lineComments = kSlashSlash,
    .blockComments = kRustComments,
    .strings = kRustStrings,
    .raw = kRustRaw,
    .stringPrefixes = "b",
    .attributes = true,
};

// The triple quotes come before the single ones they begin with, so that """ is not met first as
// an empty string and one more quote. They run over lines; the short forms end with theirs.
constexpr SR kPythonStrings[] = {{"\"\"\"", "\"\"\"", '\\', false, true},
                                 {"'''", "'''", '\\', false, true},
                                 {"\"", "\""},
                                 {"'", "'"}};
// There is no block comment rule: a docstring is a triple-quoted string and prints as one. The
// prefixes are listed in both orders, br and rb, fr and rf, because they are compared as whole
// words. The @ is for decorators.
constexpr Language kPython{
    .name = "python",
    .aliases = "py python3",
    .extensions = ".py .pyw .pyi",
    .fileNames = "SConstruct SConscript",
    .interpreters = "python python2 python3 pypy pypy3",
    .keywords = "and as assert async await break class continue def del elif else except "
                "finally for from global if import in is lambda nonlocal not or pass raise "
                "return try while with yield match case True False None",
    .types = "bool bytes dict float frozenset int list object set str tuple type print len "
             "range open super isinstance enumerate zip map filter sorted self cls Exception",
    .lineComments = kHash,
    .strings = kPythonStrings,
    .wordDirective = '@',
    .stringPrefixes = "r u b f br rb fr rf",
};

// Lines a quote-like operator or a string may stay open in the languages
// whose strings run on: past them one misread operator or stray quote
// would swallow the file. Long enough for a usage text or a word list;
// a string dropped in the middle would invert the quotes after it.
constexpr uint16_t kQuoteLineLimit = 100;
// Shell, Perl and Ruby set this limit and the one above. Other languages with strings over several
// lines, such as Python and PHP, keep 0, which means no limit.
constexpr uint16_t kStringLineLimit = 200;

// The $' form stands before the plain quote because it differs in escapes: $'it\'s' is one string,
// while in '...' a backslash is an ordinary character and 'a\' is already closed. The other three
// forms may run over lines.
constexpr SR kShellStrings[] = {{"$'", "'"},
                                {"\"", "\"", '\\', false, true},
                                {"'", "'", 0, false, true},
                                {"`", "`", '\\', false, true}};
// The substitution keeps nested quotes apart: in "a $(b "c") d" the quotes around c belong to the
// command inside, and the string ends after d. Without it the string would end before c and the
// quotes after it would be inverted. For the same reason a backslash in code quotes the next
// character, so that \" opens nothing. The special variables let $# and $? pass as variables.
constexpr Language kShell{
    .name = "sh",
    .aliases = "shell bash zsh ksh dash shell-script",
    .extensions = ".sh .bash .zsh .ksh .bashrc .bash_profile .profile",
    .fileNames = ".bashrc .bash_profile .profile .zshrc PKGBUILD configure",
    .interpreters = "sh bash zsh ksh dash ash mksh",
    .keywords = "if then else elif fi for while until do done case esac in function select "
                "return break continue local export readonly declare typeset time",
    .types = "echo printf cd exit set unset shift source eval exec read test trap wait true "
             "false alias getopts let pwd umask",
    .lineComments = kHashAfterBlank,
    .strings = kShellStrings,
    .hereDocs = HereDocs::Shell,
    .sigils = "$",
    .substitution = "$(",
    .substitutionQuote = '"',
    .backslashQuotes = true,
    .specialVariables = "#?@*!$-&",
    .quoteLineLimit = kQuoteLineLimit,
    .stringLineLimit = kStringLineLimit,
};

// The two flags are nests, off, and lineStart, on: a marker counts at the start of a line, so an
// =item further along a line of code opens nothing. The =head marker leaves out the level, which
// in Perl follows as a digit (=head1, =head2). The POD openings all share the closing =cut.
constexpr BC kPod[] = {{"=pod", "=cut", false, true}, {"=head", "=cut", false, true},
                       {"=begin", "=cut", false, true}, {"=item", "=cut", false, true},
                       {"=over", "=cut", false, true}, {"=for", "=cut", false, true},
                       {"=encoding", "=cut", false, true},
                       // The data after the end of the program: never code again
                       // (no line holds a line feed).
                       {"__END__", "\n", false, true}, {"__DATA__", "\n", false, true}};
// Unlike the shell's, single quotes take a backslash escape here: 'it\'s' is one string. All three
// forms may run over lines, which is why the line limits matter for this language.
constexpr SR kPerlStrings[] = {{"\"", "\"", '\\', false, true},
                               {"'", "'", '\\', false, true},
                               {"`", "`", '\\', false, true}};
// The special variables include the quote characters: $' and $" are variables in Perl, and without
// them in the list such a quote could open a string that runs on for many lines. The # in the list
// does the same for $#, which would otherwise look like a comment. The final 0 is for $0, the
// program's name.
constexpr Language kPerl{
    .name = "perl",
    .aliases = "pl cperl",
    .extensions = ".pl .pm .t .pod",
    .interpreters = "perl perl5",
    .keywords = "if elsif else unless while until for foreach do last next redo return sub my "
                "our local use no package require and or not eq ne lt gt le ge cmp BEGIN END "
                "__END__ __DATA__",
    .types = "print printf say open close chomp chop die warn push pop shift unshift split "
             "join keys values each defined delete exists scalar ref bless length substr map "
             "grep sort reverse sprintf wantarray",
    .lineComments = kHash,
    .blockComments = kPod,
    .strings = kPerlStrings,
    .hereDocs = HereDocs::Perl,
    .sigils = "$@%",
    .regexLiterals = true,
    .quoteLike = true,
    .specialVariables = "#?@*!$-&'\"`;,./\\<>+:^~0",
    .quoteLineLimit = kQuoteLineLimit,
    .stringLineLimit = kStringLineLimit,
};

// The first pair must stand at the start of a line, as Ruby requires. The second uses a line feed
// as its closing marker, which no line contains, so what follows __END__ stays a comment to the
// end of the file.
constexpr BC kRubyDoc[] = {{"=begin", "=end", false, true}, {"__END__", "\n", false, true}};
// Both kinds of quotes and the backquote take a backslash escape and may run over lines.
constexpr SR kRubyStrings[] = {{"\"", "\"", '\\', false, true},
                               {"'", "'", '\\', false, true},
                               {"`", "`", '\\', false, true}};
// The ? and ! belong to words but are not in wordStart: empty? and save! are whole words, and so
// is the keyword defined?, while the ! of !x stays an operator. The special variables hold the
// quote characters for the same reason as Perl's: $' and $" must not open a string.
constexpr Language kRuby{
    .name = "ruby",
    .aliases = "rb",
    .extensions = ".rb .rake .gemspec .ru",
    .fileNames = "Rakefile Gemfile Vagrantfile Guardfile",
    .interpreters = "ruby jruby",
    .keywords = "alias and begin break case class def defined? do else elsif end ensure false "
                "for if in module next nil not or redo rescue retry return self super then true "
                "undef unless until when while yield __FILE__ __LINE__",
    .types = "attr_accessor attr_reader attr_writer include extend require require_relative "
             "puts print p raise lambda proc private protected public loop new",
    .lineComments = kHash,
    .blockComments = kRubyDoc,
    .strings = kRubyStrings,
    .hereDocs = HereDocs::Ruby,
    .sigils = "@$",
    .wordChars = "?!",
    .regexLiterals = true,
    .percentLiterals = true,
    .specialVariables = "'\"`~!@/\\;,.<>*$?:&+=0",
    .quoteLineLimit = kQuoteLineLimit,
    .stringLineLimit = kStringLineLimit,
};

// PHP accepts both markers, so neither shared array fits alone.
constexpr LC kPhpLineComments[] = {{"//"}, {"#"}};
// Both kinds run over line ends and take a backslash escape, as in 'it\'s'.
constexpr SR kPhpStrings[] = {{"\"", "\"", '\\', false, true}, {"'", "'", '\\', false, true}};
// The sigil tells variables from reserved words: list and class are keywords, $list and $class are
// variables of the second class.
constexpr Language kPhp{
    .name = "php",
    .extensions = ".php .phtml .php3 .php4 .php5 .phps",
    .interpreters = "php",
    .keywords = "abstract and array as break callable case catch class clone const continue "
                "declare default do echo else elseif empty enddeclare endfor endforeach endif "
                "endswitch endwhile extends final finally fn for foreach function global goto if "
                "implements include include_once instanceof insteadof interface isset list match "
                "namespace new or print private protected public readonly require require_once "
                "return static switch throw trait try unset use var while xor yield true false "
                "null",
    .types = "int float bool string void mixed object iterable self parent",
    .lineComments = kPhpLineComments,
    .blockComments = kSlashStar,
    .strings = kPhpStrings,
    .hereDocs = HereDocs::Php,
    .sigils = "$",
    .specialVariables = "#?@*!$-&",
};

// The two values after the markers are escape, off, and doubled, on: 'it''s' is one string, and
// 'C:\' is closed by its last quote. A text in single quotes may run over lines, a quoted
// identifier in double quotes may not.
constexpr SR kSqlStrings[] = {{"'", "'", 0, true, true}, {"\"", "\"", 0, true, false}};
// The words are written in lower case, and caseInsensitive lets SELECT and Select match select.
constexpr Language kSql{
    .name = "sql",
    .aliases = "psql mysql sqlite plsql",
    .extensions = ".sql .psql .ddl",
    .keywords =
        "add all alter and any as asc begin between by case check column commit constraint "
        "create cross database default delete desc distinct drop else end exists foreign from "
        "full grant group having if in index inner insert into is join key left like limit not "
        "null offset on or order outer primary references replace returning revoke right "
        "rollback select set table then transaction trigger truncate union unique update using "
        "values view when where with function procedure returns declare language",
    .types = "bigint binary bit blob boolean char date datetime decimal double float int integer "
             "interval numeric real serial smallint text time timestamp varchar count sum avg min "
             "max coalesce",
    .lineComments = kDashDash,
    .blockComments = kSlashStar,
    .strings = kSqlStrings,
    .caseInsensitive = true,
};

// Single quotes have no escape, as in the shell, so 'a\' is closed; double quotes keep the
// backslash.
constexpr SR kDockerStrings[] = {{"\"", "\""}, {"'", "'", 0}};
// The keywords are in upper case here and in lower case for SQL, with caseInsensitive set for
// both, so a comparison has to disregard case on both sides. Here-documents follow the shell's
// form, as in RUN <<EOF.
constexpr Language kDockerfile{
    .name = "dockerfile",
    .aliases = "docker containerfile",
    .extensions = ".dockerfile",
    .fileNames = "Dockerfile Containerfile",
    .keywords = "FROM RUN CMD LABEL EXPOSE ENV ADD COPY ENTRYPOINT VOLUME USER WORKDIR ARG "
                "ONBUILD STOPSIGNAL HEALTHCHECK SHELL MAINTAINER AS",
    .lineComments = kHashAfterBlank,
    .strings = kDockerStrings,
    .caseInsensitive = true,
    .hereDocs = HereDocs::Shell,
    .sigils = "$",
    .specialVariables = "#?@*!$-&",
};

// Neither string runs over lines, so the apostrophe in a recipe's "don't" can affect no more than
// the rest of its line.
constexpr SR kMakeStrings[] = {{"\"", "\""}, {"'", "'", 0}};
// Both characters are word characters and may begin a word, so that .PHONY and -include are found
// whole in the keyword list, and filter-out in the second. The special variables cover make's
// automatic ones: $@, $<, $^, $+, $|, $% and $?.
constexpr Language kMakefile{
    .name = "make",
    .aliases = "makefile gmake",
    .extensions = ".mk .mak .make",
    .fileNames = "Makefile makefile GNUmakefile Makefile.am Makefile.in",
    .interpreters = "make gmake",
    .keywords = "ifeq ifneq ifdef ifndef else endif include -include sinclude define endef "
                "export unexport override private vpath .PHONY .SUFFIXES .DEFAULT .PRECIOUS "
                ".INTERMEDIATE .SECONDARY .DELETE_ON_ERROR .ONESHELL .SILENT .NOTPARALLEL",
    .types = "wildcard patsubst subst filter filter-out sort word words foreach call shell "
             "origin dir notdir suffix basename addprefix addsuffix join strip findstring if or "
             "and eval info warning error abspath realpath",
    .lineComments = kHash,
    .strings = kMakeStrings,
    .sigils = "$",
    .wordChars = "-.",
    .wordStart = ".-",
    .specialVariables = "#?@*!$-&<^+|%",
};

// Bracket comments such as #[[ ... ]] need no rule of their own: kLongBracket also applies after a
// comment marker.
constexpr LC kCmakeComments[] = {{"#"}};
// Double quotes are the one quoted form, and they may run over lines. An apostrophe is plain text.
constexpr SR kCmakeStrings[] = {{"\"", "\"", '\\', false, true}};
// Command names are matched in any case, so IF( and if( are the same. The bracket arguments, [==[
// ... ]==], close with as many = signs as they opened with, which is why they are a raw string
// form and not a string rule.
constexpr Language kCmake{
    .name = "cmake",
    .extensions = ".cmake",
    .fileNames = "CMakeLists.txt",
    .keywords = "if elseif else endif foreach endforeach while endwhile function endfunction "
                "macro endmacro return break continue block endblock set unset option "
                "project cmake_minimum_required add_executable add_library add_subdirectory "
                "add_test add_custom_command add_custom_target add_compile_options "
                "add_definitions add_dependencies target_link_libraries "
                "target_include_directories target_compile_definitions target_compile_options "
                "target_sources target_link_options find_package find_library find_program "
                "include install list string file message enable_testing configure_file",
    .types = "AND OR NOT STREQUAL EQUAL LESS GREATER MATCHES DEFINED EXISTS VERSION_LESS "
             "PUBLIC PRIVATE INTERFACE REQUIRED CACHE FORCE ON OFF TRUE FALSE STATUS WARNING "
             "FATAL_ERROR",
    .lineComments = kCmakeComments,
    .strings = kCmakeStrings,
    .caseInsensitive = true,
    .raw = kLongBracket,
    .sigils = "$",
    .specialVariables = "#?@*!$-&",
};

// The two forms differ in how a quote is written inside them: "a\"b" uses the backslash, 'it''s'
// doubles the quote and takes a backslash as it stands.
constexpr SR kYamlStrings[] = {{"\"", "\"", '\\', false, true}, {"'", "'", 0, true, true}};
// The extra word characters keep plain values whole: no-cache is one word, so the no in it is not
// taken for the keyword. Case counts in this list, which is why true, True and TRUE each appear.
// The & gives anchors such as &base the directive style.
constexpr Language kYaml{
    .name = "yaml",
    .aliases = "yml",
    .extensions = ".yaml .yml",
    .fileNames = ".clang-format .clang-tidy",
    .keywords = "true false yes no on off null True False Yes No On Off Null TRUE FALSE NULL",
    .lineComments = kHashAfterBlank,
    .strings = kYamlStrings,
    .wordDirective = '&',
    .keySeparator = ':',
    .wordChars = "-./",
    .documentMarkers = true,
    .blockScalars = true,
};

// The key separator tells the two uses of a quoted string apart: in "name": "x" the first is a key
// and the second a string. No comment rules are given, as JSON has no comments.
constexpr Language kJson{
    .name = "json",
    .extensions = ".json .jsonl .geojson .webmanifest",
    .fileNames = ".babelrc .eslintrc .prettierrc",
    .keywords = "true false null",
    .strings = kJsonStrings,
    .keySeparator = ':',
};

// The triple forms precede the single quotes they begin with. Strings in single quotes are literal
// in TOML, so both of those forms have escape 0 and 'C:\' is closed.
constexpr SR kTomlStrings[] = {{"\"\"\"", "\"\"\"", '\\', false, true},
                               {"'''", "'''", 0, false, true},
                               {"\"", "\""},
                               {"'", "'", 0}};
// With - and . as word characters a key such as a.b-c is one word before its =. The lock files and
// Pipfile are given by whole name, because their endings say nothing of TOML.
constexpr Language kToml{
    .name = "toml",
    .extensions = ".toml",
    .fileNames = "Cargo.lock Pipfile poetry.lock",
    .keywords = "true false",
    .lineComments = kHash,
    .strings = kTomlStrings,
    .keySeparator = '=',
    .wordChars = "-.",
    .sectionHeaders = true,
};

// INI files: Windows' settings, setup.cfg, .gitconfig, .editorconfig.
constexpr LC kIniComments[] = {{";", false, false, true}, {"#", false, false, true}};
// Both comment markers count as the first thing on a line only, so color = #fff keeps its value.
// No string rules are given, and an apostrophe in a value opens nothing. No key separator is set
// either: keys and values are part of what the Ini kind means.
constexpr Language kIni{
    .name = "ini",
    .aliases = "cfg dosini",
    .extensions = ".ini .cfg .inf .conf .properties",
    .fileNames = ".gitconfig .editorconfig .npmrc .pylintrc .flake8 .coveragerc",
    .lineComments = kIniComments,
    .kind = LexerKind::Ini,
};

// Nesting is off: a second <!-- inside a comment has no effect, and the first --> ends it.
constexpr BC kMarkupComments[] = {{"<!--", "-->"}};
// An attribute's value may run over lines and has no escape character: markup writes a quote
// inside it as an entity, so a backslash is plain text.
constexpr SR kMarkupStrings[] = {{"\"", "\"", 0, false, true}, {"'", "'", 0, false, true}};
// The - : and . are word characters so that names such as data-id and xlink:href stay whole. Apart
// from names, aliases and extensions this entry equals the one for XML.
constexpr Language kHtml{
    .name = "html",
    .aliases = "htm xhtml",
    .extensions = ".html .htm .xhtml .shtml",
    .blockComments = kMarkupComments,
    .strings = kMarkupStrings,
    .kind = LexerKind::Markup,
    .wordChars = "-:.",
};
// Many formats that are XML under another extension are listed, among them .svg, .plist and
// .csproj. Their element names are not known here, so there are no word lists.
constexpr Language kXml{
    .name = "xml",
    .aliases = "svg xsl nxml sgml",
    .extensions = ".xml .xsd .xsl .xslt .svg .plist .rss .atom .wsdl .csproj .vcxproj "
                  ".ui .glade .kml .docbook",
    .blockComments = kMarkupComments,
    .strings = kMarkupStrings,
    .kind = LexerKind::Markup,
    .wordChars = "-:.",
};

// SCSS uses these rules too. Single quotes may hold text of any length, so shortOnly is off.
constexpr SR kCssStrings[] = {{"\"", "\""}, {"'", "'"}};
constexpr Language kCss{
    .name = "css",
    .extensions = ".css",
    .keywords =
        "color background background-color border border-radius margin margin-top margin-bottom "
        "margin-left margin-right padding padding-top padding-bottom padding-left padding-right "
        "display position top bottom left right width height min-width max-width min-height "
        "max-height font font-family font-size font-weight font-style line-height text-align "
        "text-decoration overflow float clear z-index opacity flex flex-direction "
        "justify-content align-items grid gap content cursor transition transform box-shadow "
        "visibility white-space vertical-align list-style outline",
    .types = "none auto inherit initial unset block inline inline-block flex grid absolute "
             "relative fixed sticky hidden visible solid dashed bold normal italic center "
             "important",
    .blockComments = kSlashStar,
    .strings = kCssStrings,
    .wordDirective = '@',
    .wordChars = "-",
    .wordStart = "-",
};

// SCSS and Less: CSS with line comments, variables and nesting.
constexpr LC kScssLineComments[] = {{"//", false, false, false, ':'}};
// The word lists are views of CSS's own text, so a property added there counts here at once. The $
// marks SCSS variables as the second class; Less writes its variables with @, and they share the
// directive style with @media.
constexpr Language kScss{
    .name = "scss",
    .aliases = "less sass-scss",
    .extensions = ".scss .less",
    .keywords = kCss.keywords,
    .types = kCss.types,
    .lineComments = kScssLineComments,
    .blockComments = kSlashStar,
    .strings = kCssStrings,
    .wordDirective = '@',
    .sigils = "$",
    .wordChars = "-",
    .wordStart = "-",
};

// Both quotes take a backslash escape and end with their line; text over several lines uses the
// long brackets instead.
constexpr SR kLuaStrings[] = {{"\"", "\""}, {"'", "'"}};
// There is no block comment rule because kLongBracket also applies after a comment marker: --[[
// ... ]] is a comment over several lines and [[ ... ]] a string.
constexpr Language kLua{
    .name = "lua",
    .extensions = ".lua",
    .interpreters = "lua lua5.1 lua5.2 lua5.3 lua5.4 luajit",
    .keywords = "and break do else elseif end false for function goto if in local nil not or "
                "repeat return then true until while",
    .types = "print pairs ipairs type tostring tonumber require setmetatable getmetatable "
             "pcall error assert select string table math io os self",
    .lineComments = kDashDash,
    .strings = kLuaStrings,
    .raw = kLongBracket,
};

constexpr BC kHaskellComments[] = {{"{-#", "#-}", false, false, Token::Directive},
                                   {"{-", "-}", true}};
// With shortOnly 'a' is a character, and a quote that closes no such literal opens no string.
constexpr SR kHaskellStrings[] = {{"\"", "\""}, {"'", "'", '\\', false, false, true}};
// The apostrophe belongs to words but is not in wordStart: foldl' and x' are whole names, while
// the quote that begins 'a' is left to the string rules.
constexpr Language kHaskell{
    .name = "haskell",
    .aliases = "hs",
    .extensions = ".hs .lhs .hsc",
    .interpreters = "runhaskell runghc stack",
    .keywords = "case class data default deriving do else family forall foreign if import in "
                "infix infixl infixr instance let module newtype of qualified then type where "
                "as hiding",
    .types = "Bool Char Double Either Float IO Int Integer Maybe String Just Nothing Left Right "
             "True False Functor Monad Show Eq Ord",
    .lineComments = kDashDash,
    .blockComments = kHaskellComments,
    .strings = kHaskellStrings,
    .wordChars = "'",
};

// Shared by the free and the fixed form. Both spellings of a closing statement are covered: "end
// do" by its two words, "enddo" by its own entry.
constexpr std::string_view kFortranKeywords =
    "program end subroutine function module use implicit none integer real double precision "
    "complex logical character parameter dimension allocatable allocate deallocate intent in "
    "out inout if then else elseif endif do enddo while call return contains stop print write "
    "read format open close select case default where type interface pure elemental recursive "
    "result save data common goto continue cycle exit pointer target optional public private";
// Mostly intrinsic functions; the type names, such as integer and real, are among the keywords.
constexpr std::string_view kFortranTypes =
    "abs sqrt sin cos tan exp log mod max min size len trim sum product matmul present "
    "allocated associated kind";
// In the free form a comment may begin anywhere on a line, so no column is asked for.
constexpr LC kFortranFreeComments[] = {{"!"}};
// The second value is column0: C, c and * make a comment in the first column and nowhere else. An
// indented CALL is code, though it begins with a C. Both cases of the letter are listed since
// caseInsensitive speaks of keywords, not markers.
constexpr LC kFortranFixedComments[] = {{"!"}, {"C", true}, {"c", true}, {"*", true}};
// A quote is written twice to stand for itself and the backslash is ordinary: 'don''t' is one
// string.
constexpr SR kFortranStrings[] = {{"'", "'", 0, true}, {"\"", "\"", 0, true}};
// A string whose line ends in & goes on in the next line, although its rule is not multiline.
constexpr Language kFortran{
    .name = "fortran",
    .aliases = "f90 f95",
    .extensions = ".f90 .f95 .f03 .f08 .F90 .F95",
    .keywords = kFortranKeywords,
    .types = kFortranTypes,
    .lineComments = kFortranFreeComments,
    .strings = kFortranStrings,
    .caseInsensitive = true,
    .lineDirective = '#',
    .stringContinuation = '&',
};
// No string continuation is set: the fixed form marks a continued statement in column six of the
// following line, not with an & at the end.
constexpr Language kFortranFixed{
    .name = "fortran77",
    .aliases = "f77",
    .extensions = ".f .for .f77 .ftn",
    .keywords = kFortranKeywords,
    .types = kFortranTypes,
    .lineComments = kFortranFixedComments,
    .strings = kFortranStrings,
    .caseInsensitive = true,
    .lineDirective = '#',
};

// The directives {$R+} and (*$R+*) stand before the comments whose opening they extend, so that a
// search in this order does not take them for comments. Nesting is off for all four.
constexpr BC kPascalComments[] = {{"{$", "}", false, false, Token::Directive},
                                  {"(*$", "*)", false, false, Token::Directive},
                                  {"{", "}"},
                                  {"(*", "*)"}};
// Strings use single quotes with a doubled quote inside, as in 'it''s'; a double quote opens
// nothing.
constexpr SR kPascalStrings[] = {{"'", "'", 0, true}};
// The lists are in lower case and match in any case, so BEGIN and Begin count as begin.
constexpr Language kPascal{
    .name = "pascal",
    .aliases = "delphi objectpascal",
    .extensions = ".pas .pp .dpr .lpr",
    .keywords = "and array as begin case class const constructor destructor div do downto else "
                "end except exports file finally for function goto if implementation in "
                "inherited initialization interface is label mod nil not object of or packed "
                "procedure program property raise record repeat set shl shr string then to try "
                "type unit until uses var while with xor",
    .types = "boolean byte char integer longint real shortint smallint word cardinal double "
             "extended single int64 pointer ansistring widestring true false writeln write "
             "readln read",
    .lineComments = kSlashSlash,
    .blockComments = kPascalComments,
    .strings = kPascalStrings,
    .caseInsensitive = true,
};

// Assemblers disagree on the comment marker, so the marks of several are accepted together.
constexpr LC kAsmComments[] = {{"#"}, {"//"}, {";"}};
// The single quote is for character literals; one that is never closed, as in the GNU form 'a,
// opens no string.
constexpr SR kAsmStrings[] = {{"\"", "\""}, {"'", "'", '\\', false, false, true}};
// One entry serves several processors: the words mix x86 mnemonics, with and without size
// suffixes, and ARM ones. The dot marks directives such as .globl, and the % marks registers in
// the AT&T syntax, so %xmm0 stands out although it is in no list.
constexpr Language kAsm{
    .name = "asm",
    .aliases = "gas assembly s",
    .extensions = ".s .S .asm",
    .keywords = "mov movl movq movb movw lea leaq push pushq pop popq call ret jmp je jne jz jnz "
                "jg jge jl jle ja jae jb jbe add addl addq sub subl subq mul imul div idiv inc dec "
                "and or xor not neg shl shr sal sar cmp cmpl cmpq test testl testq nop syscall int "
                "ldr str ldp stp b bl bx blx beq bne cbz cbnz adr adrp",
    .types = "rax rbx rcx rdx rsi rdi rbp rsp r8 r9 r10 r11 r12 r13 r14 r15 eax ebx ecx edx esi "
             "edi ebp esp ax bx cx dx al bl cl dl sp lr pc x0 x1 x2 x3 w0 w1",
    .lineComments = kAsmComments,
    .blockComments = kSlashStar,
    .strings = kAsmStrings,
    .wordDirective = '.',
    .sigils = "%",
};

// No words or delimiters are given: the Diff kind goes by the form of the lines, and added and
// removed ones have tokens of their own, Inserted and Deleted.
constexpr Language kDiff{
    .name = "diff",
    .aliases = "patch udiff",
    .extensions = ".diff .patch .rej",
    .kind = LexerKind::Diff,
};

// The numeric extensions are manual sections, so ls.1 is recognised as a man page by its name.
// Here too the kind replaces word lists and delimiters.
constexpr Language kRoff{
    .name = "roff",
    .aliases = "man troff groff nroff",
    .extensions = ".man .roff .tr .ms .me .mm .1 .2 .3 .4 .5 .6 .7 .8 .9 .1p .3p .n .l",
    .kind = LexerKind::Roff,
};

// An entry declared above takes effect only once it is listed here, and the position counts:
// detection tries the languages in this order. The array deduces its size from the list. It copies
// the Language values, but their views and spans still point to the texts and rule arrays above.
constexpr std::array kLanguages = {
    kC,      kCpp,   kCSharp,  kJava, kJavaScript, kTypeScript, kGo,       kRust,
    kPython, kShell, kPerl,    kRuby, kPhp,        kSql,        kMakefile, kCmake,
    kYaml,   kJson,  kToml,    kHtml, kXml,        kCss,        kLua,      kHaskell,
    kFortran, kFortranFixed, kPascal, kAsm, kDiff, kRoff, kDockerfile, kScss, kIni,
};

}  // namespace

// The span refers to a constant array that lives as long as the program, so pointers to its
// entries stay valid and nothing has to be freed. It is the one name this source offers to others;
// the tables have internal linkage.
std::span<const Language> Languages() { return kLanguages; }

}  // namespace velm
