/*
 * Builds the default settings at compile time as 107-byte entries, then loads, looks up, changes
 * and stores them at run time. Including Switches.inc under different macros turns one list of
 * switches into list indexes, table bytes and accessor names. The built table is cut into two
 * marked blocks, which the constructor loads back to back into table_; Block and HostBlockBytes go
 * the other way. Texts over 90 characters also live in longTexts_, so loading and SetText keep the
 * two in step. WireKeywordLists has to run after LoadBlock and before KeywordList is asked.
 */
#include "runtime/SwitchTable.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace velm {
namespace {

// The keyword lists, in the order of their list index.
constexpr char kBookletList[] = "\0.CUSTOM.\1.FULLPAGE.\2.DROPSHADOW.";
constexpr char kBorderList[] = "\0.NONE.\1.BOX.\2.DROPSHADOW.";
// The escapes are octal, so \10 is 8 (ReverseBacks) and \11 is 9 (Duplex); the "." behind each one
// ends the escape. The ordinals have to agree with FeedKw.
constexpr char kFeedList[] =
    "\0.MANUAL.\1.CONTINUOUS.\2.BOTH.\3.BOTHFILE.\4.2PASS.\5.2PFLAT.\6.FRONTS.\7.BACKS.\10.RBACKS."
    "\11.DUPLEX.";
constexpr char kModeList[] = "\0.AUTOMATIC.\1.ASCII.\2.PS.\3.WP5.\4.VP2.\5.PS1.\6.MW.\7.WINDOWS.";
constexpr char kNetAccessList[] = "\0.CRITERR.\1.WAIT.\2.FAIL.";
constexpr char kOrientList[] = "\0.AUTOMATIC.\1.PORTRAIT.\2.LANDSCAPE.";
constexpr char kPaperList[] = "\0.LETTER.\1.LEGAL.\2.DOUBLE.\3.HALF.\4.A4.\5.B5.";

// The lengths come from sizeof, less the closing null, because every list begins with a zero byte:
// a view made from the pointer alone would be empty.
constexpr std::string_view kLists[kKeywordListCount] = {
    {kBookletList, sizeof kBookletList - 1},     {kBorderList, sizeof kBorderList - 1},
    {kFeedList, sizeof kFeedList - 1},           {kModeList, sizeof kModeList - 1},
    {kNetAccessList, sizeof kNetAccessList - 1}, {kOrientList, sizeof kOrientList - 1},
    {kPaperList, sizeof kPaperList - 1},
};

// Which list each keyword switch uses: the lists above stand in the order
// of their switches.
constexpr std::array<int, kHostSwitchCount> MakeListIndexes() {
  std::array<int, kHostSwitchCount> list{};
  list.fill(-1);
  int next = 0;
#define VELM_FLAG(...)
#define VELM_NUMBER(...)
#define VELM_PAIR(...)
// Only keyword switches advance the counter, so the first gets 0 and the seventh 6, however many
// other switches stand between them.
#define VELM_KEYWORD(Id, ...) list[static_cast<std::size_t>(Sw::Id)] = next++;
#define VELM_TEXT(...)
#include "runtime/Switches.inc"
  return list;
}
constexpr std::array<int, kHostSwitchCount> kListIndexes = MakeListIndexes();
// Pins the two ends only, Booklet at 0 and Paper at 6. When a keyword switch between them is added
// or moved, kLists has to be changed to match by hand.
static_assert(kListIndexes[static_cast<std::size_t>(Sw::Booklet)] == 0 &&
              kListIndexes[static_cast<std::size_t>(Sw::Paper)] ==
                  static_cast<int>(kKeywordListCount) - 1);

constexpr int ListIndexOf(Sw s) { return kListIndexes[static_cast<std::size_t>(s)]; }

using Block = std::array<uint8_t, kConfigBlockSize>;
// The block's marker and filler, then every entry of the table, the host's
// own included.
using FullTable = std::array<uint8_t, kTableOffset + kHostSwitchCount * kEntrySize>;

// Flag, Number, Number2, Keyword and Text each fill entry n and then step to the next, so the
// order of the calls decides the entry numbers and has to be that of Sw. Bytes that no call writes
// stay zero.
struct BlockBuilder {
  FullTable b{};
  std::size_t n = 0;  // entry number

  constexpr std::size_t Base() const { return kTableOffset + n * kEntrySize; }
  constexpr void Put(std::size_t off, uint8_t v) { b[Base() + off] = v; }
  // Low byte first, as SwitchTable::Get16 reads it: 300 becomes 0x2C, 0x01.
  constexpr void Put16(std::size_t off, int v) {
    Put(off, static_cast<uint8_t>(v & 0xFF));
    Put(off + 1, static_cast<uint8_t>((v >> 8) & 0xFF));
  }
  constexpr void Head(const char* name, int abbrev, bool on, SwitchKind kind) {
    std::size_t len = 0;
    while (name[len] != 0) ++len;
    // The stored length counts the ".", so "NPAGES" is kept as 7 followed by ".NPAGES". Ten bytes
    // lie between the length and kMinAbbrev, which leaves room for nine letters at most.
    Put(entry::kName, static_cast<uint8_t>(len + 1));
    Put(entry::kName + 1, '.');
    for (std::size_t i = 0; i < len; ++i) Put(entry::kName + 2 + i, static_cast<uint8_t>(name[i]));
    Put(entry::kMinAbbrev, static_cast<uint8_t>(abbrev));
    Put(entry::kEnabled, on ? 1 : 0);
    Put(entry::kKind, static_cast<uint8_t>(kind));
  }
  constexpr void Flag(const char* name, int abbrev, bool on) {
    Head(name, abbrev, on, SwitchKind::Flag);
    ++n;
  }
  constexpr void Number(const char* name, int abbrev, bool on, int v1, int max1) {
    Head(name, abbrev, on, SwitchKind::Number);
    Put16(entry::kValue1, v1);
    Put16(entry::kMax1, max1);
    Put(entry::kValuesAccepted, 1);
    ++n;
  }
  constexpr void Number2(const char* name, int abbrev, bool on, int v1, int v2, int max1,
                         int max2) {
    Head(name, abbrev, on, SwitchKind::Number);
    Put16(entry::kValue1, v1);
    Put16(entry::kMax1, max1);
    Put(entry::kValuesAccepted, 2);
    Put16(entry::kValue2, v2);
    Put16(entry::kMax2, max2);
    ++n;
  }
  constexpr void Keyword(const char* name, int abbrev, bool on, int keyword) {
    Head(name, abbrev, on, SwitchKind::Keyword);
    Put(entry::kKeyword, static_cast<uint8_t>(keyword));
    // No ordinal lies above 0xFF, so the keywords of a list all exclude one another.
    Put(entry::kExclusiveMask, 0xFF);
    ++n;
  }
  constexpr void Text(const char* name, int abbrev, bool on, const char* value, int maxLength,
                      bool required) {
    Head(name, abbrev, on, SwitchKind::Text);
    Put(entry::kMaxLength, static_cast<uint8_t>(maxLength));
    Put(entry::kValueRequired, required ? 1 : 0);
    std::size_t len = 0;
    while (value[len] != 0) ++len;
    // The length sits at offset 16 and the characters at 17 to 106, so 90 of them reach exactly
    // the entry's last byte; a longer default would run past it.
    Put(entry::kText, static_cast<uint8_t>(len));
    for (std::size_t i = 0; i < len; ++i) Put(entry::kText + 1 + i, static_cast<uint8_t>(value[i]));
    ++n;
  }
};

consteval FullTable MakeBuiltInTable() {
  BlockBuilder t;
  // The marker: its length byte, then the 18 characters, written piecewise
  // so that the marker bytes exist only here, in the block itself.
  const char* parts[] = {"**VELM", "Config", "Data**"};
  // The three parts have 6 characters each and fill bytes 1 to 18. Byte 19 is the filler, and the
  // entries start at 20.
  t.b[0] = 18;
  std::size_t at = 1;
  for (const char* p : parts)
    for (std::size_t i = 0; p[i] != 0; ++i) t.b[at++] = static_cast<uint8_t>(p[i]);
  t.b[19] = 0;

#define VELM_FLAG(Id, name, abbrev, state, onName) t.Flag(name, abbrev, state);
#define VELM_NUMBER(Id, name, abbrev, state, value, max, onName, valueName) \
  t.Number(name, abbrev, state, value, max);
#define VELM_PAIR(Id, name, abbrev, state, value1, value2, max1, max2, onName, value1Name, \
                  value2Name)                                                              \
  t.Number2(name, abbrev, state, value1, value2, max1, max2);
#define VELM_KEYWORD(Id, name, abbrev, state, keyword, Type, onName, keywordName) \
  t.Keyword(name, abbrev, state, static_cast<int>(keyword));
#define VELM_TEXT(Id, name, abbrev, state, defaultText, maxLength, required, onName, textName) \
  t.Text(name, abbrev, state, defaultText, maxLength, required);
#include "runtime/Switches.inc"
  return t.b;
}

// The stored block: the marker, the filler and the 36 stored entries, whose
// very last byte lies outside the block.
consteval Block MakeBuiltInBlock() {
  const FullTable full = MakeBuiltInTable();
  Block b{};
  for (std::size_t i = 0; i < kConfigBlockSize; ++i) b[i] = full[i];
  return b;
}

// The host's own entries, in a block of their own after a marker of their
// own, so that /CLone finds and rewrites them as it does the stored block.
using HostBlock = std::array<uint8_t, kHostBlockSize>;
consteval HostBlock MakeBuiltInHostBlock() {
  const FullTable full = MakeBuiltInTable();
  HostBlock h{};
  const char* parts[] = {"**VELM", "Host", "Config**"};
  h[0] = 18;
  std::size_t at = 1;
  for (const char* p : parts)
    for (std::size_t i = 0; p[i] != 0; ++i) h[at++] = static_cast<uint8_t>(p[i]);
  // At i = 20 the source index is 3852 + 20 = 3872, where entry 36, the first of the host's own,
  // begins in the full table.
  for (std::size_t i = kTableOffset; i < h.size(); ++i) h[i] = full[kTableSize + i];
  return h;
}

}  // namespace

// The settings block of the executable: one contiguous block, found by its
// marker and rewritten in the file by /CLone. Declared extern first: with
// internal linkage the compiler copies the whole constant into the debug
// information, and /CLone, which searches from the end of the file, would
// find and patch that copy instead of the block.
extern const Block kBuiltInConfigBlock;
// The attribute keeps the block in the object file even if nothing refers to it, and constinit
// demands that its bytes are settled at compile time instead of being filled in at startup.
[[gnu::used]] constinit const Block kBuiltInConfigBlock = MakeBuiltInBlock();

const uint8_t* BuiltInConfigBlock() { return kBuiltInConfigBlock.data(); }

extern const HostBlock kBuiltInHostBlock;
[[gnu::used]] constinit const HostBlock kBuiltInHostBlock = MakeBuiltInHostBlock();

// The bytes as the executable holds them, which /CLone rewrites: the
// compiler must not answer from the initializer it knows.
const uint8_t* BuiltInHostBlock() {
  const uint8_t* block = kBuiltInHostBlock.data();
  // The empty asm claims to change the pointer, so the compiler can no longer tie it to the
  // constant and has to load the bytes from memory.
  asm("" : "+r"(block));
  return block;
}

namespace {

// A switch gives a State row and then one row for each value, so a pair gives three. The names are
// made from the same macro arguments as the accessors in SwitchTable, so a renamed accessor is
// renamed here too.
constexpr SwitchMeaning kMeanings[] = {
#define VELM_STATE(Id, onName) {Sw::Id, SwitchSlot::State, #onName},
#define VELM_FLAG(Id, name, abbrev, state, onName) VELM_STATE(Id, onName)
#define VELM_NUMBER(Id, name, abbrev, state, value, max, onName, valueName) \
  VELM_STATE(Id, onName){Sw::Id, SwitchSlot::Value1, #valueName},
#define VELM_PAIR(Id, name, abbrev, state, value1, value2, max1, max2, onName, value1Name, \
                  value2Name)                                                              \
  VELM_NUMBER(Id, name, abbrev, state, value1, max1, onName, value1Name){                  \
      Sw::Id, SwitchSlot::Value2, #value2Name},
#define VELM_KEYWORD(Id, name, abbrev, state, keyword, Type, onName, keywordName) \
  VELM_STATE(Id, onName){Sw::Id, SwitchSlot::Keyword, #keywordName},
#define VELM_TEXT(Id, name, abbrev, state, defaultText, maxLength, required, onName, textName) \
  VELM_STATE(Id, onName){Sw::Id, SwitchSlot::Text, #textName},
#include "runtime/Switches.inc"
#undef VELM_STATE
};

}  // namespace

std::span<const SwitchMeaning> SwitchMeanings() { return kMeanings; }

// KeywordList passes a byte taken from an entry, so an index of 7 or more is answered with an
// empty view.
std::string_view KeywordListBytes(std::size_t listIndex) {
  return listIndex < kKeywordListCount ? kLists[listIndex] : std::string_view();
}

SwitchTable::SwitchTable() {
  LoadBlock(BuiltInConfigBlock());
  LoadHostBlock(BuiltInHostBlock());
}

void SwitchTable::LoadHostBlock(const uint8_t* block) {
  std::memcpy(table_.data() + kTableSize, block + kTableOffset, kHostBlockSize - kTableOffset);
  // Text prefers a long text to the entry's bytes, so one left over from before would hide the
  // value just loaded.
  for (std::size_t n = kSwitchCount; n < kHostSwitchCount; ++n) longTexts_[n].clear();
}

std::array<uint8_t, kHostBlockSize> SwitchTable::HostBlockBytes() const {
  std::array<uint8_t, kHostBlockSize> out{};
  std::memcpy(out.data(), BuiltInHostBlock(), kTableOffset);  // marker and filler
  std::memcpy(out.data() + kTableOffset, table_.data() + kTableSize, kHostBlockSize - kTableOffset);
  return out;
}

// The marker is skipped without being compared, so the caller has to pass a block already known to
// be the right one, with all its 3871 bytes.
void SwitchTable::LoadBlock(const uint8_t* block) {
  std::memcpy(table_.data(), block + kTableOffset, kConfigBlockSize - kTableOffset);
  // The block brings 3851 of the 3852 bytes of the stored entries. Without this line the last one
  // would keep its value from before the load.
  table_[kTableSize - 1] = 0;
  for (std::size_t n = 0; n < kSwitchCount; ++n) longTexts_[n].clear();
}

std::array<uint8_t, kConfigBlockSize> SwitchTable::Block() const {
  std::array<uint8_t, kConfigBlockSize> out{};
  std::memcpy(out.data(), BuiltInConfigBlock(), kTableOffset);  // marker and filler
  std::memcpy(out.data() + kTableOffset, table_.data(), kConfigBlockSize - kTableOffset);
  return out;
}

void SwitchTable::WireKeywordLists() {
  for (std::size_t n = 0; n < kSwitchCount; ++n) {
    int list = ListIndexOf(static_cast<Sw>(n));
    // Other kinds must not be touched: offset 16 is the length byte of a text entry and the low
    // byte of a number's maximum.
    if (list < 0) continue;
    uint8_t* e = Entry(static_cast<Sw>(n));
    e[entry::kKeywordList] = static_cast<uint8_t>(list);
    e[entry::kKeywordList + 1] = 0;
    e[entry::kKeywordList + 2] = 0;
    e[entry::kKeywordList + 3] = 0;
  }
}

std::string_view SwitchTable::Name(std::size_t n) const {
  const uint8_t* e = EntryAt(n);
  // The cap keeps an odd stored length from reaching past the name field. Zero is answered first
  // because len - 1 would wrap around.
  std::size_t len = std::min<std::size_t>(e[entry::kName], 10);
  if (len == 0) return {};
  // Skip the leading ".".
  return std::string_view(reinterpret_cast<const char*>(e + entry::kName + 2), len - 1);
}

// The first match wins, so table order and minimum abbreviations together decide between names
// that begin alike. "NPAGESX" does not match "NPAGES", being longer. An empty name is a prefix of
// every entry, and only the minimum abbreviation holds it back.
int SwitchTable::FindEntry(std::string_view name, std::size_t count) const {
  for (std::size_t n = 0; n < std::min(count, kHostSwitchCount); ++n) {
    std::string_view stored = Name(n);
    if (name.size() <= stored.size() && stored.substr(0, name.size()) == name &&
        MinAbbrev(n) <= name.size())
      return static_cast<int>(n);
  }
  return -1;
}

SwitchFacts DescribeSwitch(std::string_view typedName) {
  std::string name(typedName);
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // The names and kinds are the program's own; a stored block changes
  // neither, so the built-in table answers for every run.
  static const SwitchTable builtIn;
  SwitchFacts facts;
  // The count is passed because the default stops at the 36 stored switches and would miss the
  // host's own.
  int n = name.empty() ? -1 : builtIn.FindEntry(name, kHostSwitchCount);
  if (n < 0) return facts;
  const auto entry = static_cast<std::size_t>(n);
  const SwitchKind kind = builtIn.Kind(entry);
  facts.known = true;
  facts.fullName = builtIn.Name(entry);
  facts.takesValue = kind != SwitchKind::Flag;
  facts.takesText = kind == SwitchKind::Text;
  // The kind is tested first because offset 15 means "required" only in a text entry; in a keyword
  // entry it holds the exclusive mask, 0xFF, which would read as true.
  facts.needsValue = facts.takesText && builtIn.ValueRequired(static_cast<Sw>(entry));
  return facts;
}

std::string LongOptionName(std::string_view storedName) {
  std::string name(storedName);
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

namespace {

// Letters are matched by case, so P and p are different options. A row has either an argument or a
// fixed value, and longName is a switch's full name in lower case.
constexpr HostShortOption kHostShortOptions[] = {
    {'P', "QUEUE", "output", "PRN:", "", "print on the spooler's queue QUEUE (/O:PRN:QUEUE)"},
    {'d', "QUEUE", "output", "PRN:", "", "the same, as lp writes it"},
    {'1', "", "npages", "", "1", "one page a sheet side (/N:1)"},
    {'2', "", "npages", "", "2", "two pages side by side (/N:2)"},
    {'4', "", "npages", "", "4", "four pages a sheet side (/N:4)"},
    {'8', "", "npages", "", "8", "eight pages a sheet side (/N:8)"},
    {'r', "", "orient", "", "landscape", "landscape sheets (/ORient:Landscape)"},
    {'R', "", "orient", "", "portrait", "portrait sheets (/ORient:Portrait)"},
    {'#', "N", "copies", "", "", "N copies of each file (/Copies:N)"},
    {'n', "N", "copies", "", "", "the same, as lp writes it"},
    {'p', "FILE", "output", "", "", "write to FILE, as -o does (/O:FILE)"},
    {'M', "PAPER", "paper", "", "", "the paper: Letter, Legal, A4, ... (/PAPer:PAPER)"},
    {'E', "[LANG]", "highlight", "", "", "highlight source code, by file or in LANG (/HIghlight)"},
    {'b', "TEXT", "pheader", "", "", "the sheet header (/PHeader:TEXT)"},
};

}  // namespace

std::span<const HostShortOption> HostShortOptions() { return kHostShortOptions; }

// For '2' there is no argument but a fixed value "2", so giveValue is set and takesArgument is
// not. For 'E' the "[" of "[LANG]" sets attachedOnly as well. An unknown letter returns the facts
// as first constructed.
ShortOptionFacts DescribeShortOption(char letter) {
  ShortOptionFacts facts;
  for (const HostShortOption& o : kHostShortOptions) {
    if (o.letter != letter) continue;
    facts.known = true;
    facts.longName = o.longName;
    facts.valuePrefix = o.valuePrefix;
    facts.fixedValue = o.fixedValue;
    facts.takesArgument = !o.argument.empty();
    facts.attachedOnly = o.argument.starts_with("[");
    facts.giveValue = facts.takesArgument || !o.fixedValue.empty();
    facts.argumentName = o.argument;
    break;
  }
  return facts;
}

// Before WireKeywordLists has run, the built-in entries hold 0 here, which would give the booklet
// list for any keyword switch.
std::string_view SwitchTable::KeywordList(Sw s) const {
  return KeywordListBytes(Entry(s)[entry::kKeywordList]);
}

// The view points into this table, so it holds only until the switch's text is set again or a
// block is loaded.
std::string_view SwitchTable::Text(Sw s) const {
  if (const std::string& whole = longTexts_[static_cast<std::size_t>(s)]; !whole.empty())
    return whole;
  const uint8_t* e = Entry(s);
  std::size_t len = std::min<std::size_t>(e[entry::kText], 90);
  return std::string_view(reinterpret_cast<const char*>(e + entry::kText + 1), len);
}

// The new text must not be a view of this switch's present text, since the long copy is replaced
// before the bytes are read for the entry. MaxLength is not consulted here.
void SwitchTable::SetText(Sw s, std::string_view text) {
  uint8_t* e = Entry(s);
  std::size_t len = std::min<std::size_t>(text.size(), 90);
  // A path of 120 characters is kept whole here while the entry gets its first 90. One of 90 or
  // fewer empties the long copy, so that Text goes back to the entry.
  longTexts_[static_cast<std::size_t>(s)].assign(text.size() > len ? text : std::string_view());
  e[entry::kText] = static_cast<uint8_t>(len);
  // Bytes of a longer earlier text stay behind the new one; the length byte alone marks the end.
  std::memcpy(e + entry::kText + 1, text.data(), len);
}

}  // namespace velm
