/*
 * Checks the built-in switch table at two levels: the bytes of its stored block, and the named
 * accessors that read and write them. The block tests decode each entry by its kind and compare it
 * with a hand-written table, then save, alter and reload a block. Keyword lists are not part of
 * what a block supplies, so WireKeywordLists has to run before a list is read. The accessor tests
 * generate their rows from Switches.inc, which keeps them in step with the switches declared
 * there, and compare each named accessor with the generic one for the same slot.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "runtime/SwitchTable.h"

namespace velm {
namespace {

// The built-in table as the user documentation gives it. Default and
// limits are written as the entry's bytes are shown by Describe below.
struct Row {
  // Written without the leading dot that the stored name has.
  const char* name;
  int abbrev;
  bool on;
  SwitchKind kind;
  const char* value;   // "4:0", "DROPSHADOW", "\"PRN\"", "" for flags
  const char* limits;  // "64:64", the keywords, "80 optional"
};

// One-letter names for the four kinds keep each row of the table below short.
constexpr SwitchKind F = SwitchKind::Flag;
constexpr SwitchKind N = SwitchKind::Number;
constexpr SwitchKind K = SwitchKind::Keyword;
constexpr SwitchKind T = SwitchKind::Text;

// Row n is compared with entry n, so the order here is the stored order and a switch added in the
// middle shifts every later row. The array size rejects extra rows at compile time, but a missing
// row would leave a null name at the end.
const Row kRows[kSwitchCount] = {
    {"ACROSS", 2, false, F, "", ""},
    {"BOOKLET", 1, false, K, "CUSTOM", "CUSTOM FULLPAGE DROPSHADOW"},
    {"BORDER", 3, false, K, "DROPSHADOW", "NONE BOX DROPSHADOW"},
    {"CLONE", 2, false, F, "", ""},
    {"COLUMNS", 2, false, N, "80", "32767"},
    {"COPIES", 1, false, N, "1", "32767"},
    {"FEED", 1, false, K, "CONTINUOUS",
     "MANUAL CONTINUOUS BOTH BOTHFILE 2PASS 2PFLAT FRONTS BACKS RBACKS DUPLEX"},
    {"FONT", 2, false, T, "\"Courier\"", "40 required"},
    {"HELP", 1, false, F, "", ""},
    {"HFONT", 2, false, T, "\"Courier-Bold\"", "40 required"},
    {"IDLER", 2, true, F, "", ""},
    {"LINES", 1, false, N, "66", "32767"},
    {"MODE", 1, false, K, "AUTOMATIC", "AUTOMATIC ASCII PS WP5 VP2 PS1 MW WINDOWS"},
    {"NETACCESS", 3, false, K, "CRITERR", "CRITERR WAIT FAIL"},
    {"NPAGES", 1, false, N, "4:0", "64:64"},
    {"NUMBER", 2, false, N, "3", "40"},
    {"ORIENT", 2, false, K, "AUTOMATIC", "AUTOMATIC PORTRAIT LANDSCAPE"},
    {"OUTPUT", 1, false, T, "\"PRN\"", "80 optional"},
    {"PAGES", 1, true, N, "1:0", "32767:32767"},
    {"PAPER", 3, false, K, "LETTER", "LETTER LEGAL DOUBLE HALF A4 B5"},
    {"PFILL", 2, false, N, "0", "32767"},
    {"PHEADER", 2, true, T, "\"@FSpec@@_@@FDate@\"", "90 required"},
    {"PMARGINS", 2, true, N, "46:46", "32767:32767"},
    {"PRESCAN", 3, false, F, "", ""},
    {"PROLOGUE", 2, false, T, "\"\"", "80 optional"},
    {"RETRY", 2, true, N, "5", "32767"},
    {"SPREAD", 2, false, N, "0:0", "32767:32767"},
    {"TABSIZE", 2, false, N, "8", "32767"},
    {"TIMEOUT", 2, true, N, "180:60", "32767:32767"},
    {"TOCFROM", 4, false, T, "\"1\"", "40 required"},
    {"TOCTO", 4, false, N, "1", "32767"},
    {"TRUNCATE", 1, false, F, "", ""},
    {"UCOPIES", 2, false, N, "1", "32767"},
    {"VHEADER", 2, true, T, "\"File: @FSpec@@_@Page: @VPage@\"", "90 required"},
    {"VHGRAY", 3, true, N, "0:0", "100:100"},
    {"VMARGINS", 2, true, N, "16:10", "32767:32767"},
};

// Reads a signed 16-bit value stored low byte first, so the bytes FF 7F give 32767. Putting it
// together from single bytes makes the result independent of the host's byte order and of
// alignment, which matters because entries are 107 bytes long and fields can fall on odd
// addresses.
int16_t At16(const uint8_t* e, std::size_t off) {
  return static_cast<int16_t>(static_cast<uint16_t>(e[off] | (e[off + 1] << 8)));
}

// The keywords of a list, blank-separated, checking that each item's
// ordinal follows the list order.
std::string Keywords(std::string_view list) {
  // An item is an ordinal byte, a dot, the keyword and a closing dot. For "\0.NONE." at i = 0 the
  // closing dot is at 6, so the keyword is the 4 characters from 2 and the next item starts at 7.
  std::string out;
  int expectedOrdinal = 0;
  for (std::size_t i = 0; i < list.size();) {
    EXPECT_EQ(static_cast<uint8_t>(list[i]), expectedOrdinal++);
    EXPECT_EQ(list[i + 1], '.');
    std::size_t end = list.find('.', i + 2);
    if (!out.empty()) out += ' ';
    out += list.substr(i + 2, end - i - 2);
    i = end + 1;
  }
  return out;
}

// Value and limits of a stored entry; `bytesBeyond` is set to the offset
// from which the entry must hold only zero bytes.
void Describe(const uint8_t* e, std::string_view list, std::string& value, std::string& limits,
              std::size_t& bytesBeyond) {
  // A flag sets neither string, so both are emptied first; this matches the "" and "" of its row.
  value.clear();
  limits.clear();
  switch (static_cast<SwitchKind>(e[entry::kKind])) {
    case SwitchKind::Flag:
      // A flag stores nothing after the common fields, so all bytes from the first value on must
      // be zero.
      bytesBeyond = entry::kValue1;
      break;
    case SwitchKind::Number: {
      value = std::to_string(At16(e, entry::kValue1));
      limits = std::to_string(At16(e, entry::kMax1));
      EXPECT_TRUE(e[entry::kValuesAccepted] == 1 || e[entry::kValuesAccepted] == 2);
      // Only a pair shows the second value and limit, as in "4:0" and "64:64" for NPAGES.
      if (e[entry::kValuesAccepted] == 2) {
        value += ":" + std::to_string(At16(e, entry::kValue2));
        limits += ":" + std::to_string(At16(e, entry::kMax2));
      } else {
        // A switch that takes one number must still leave the unused second value and limit at
        // zero.
        EXPECT_EQ(At16(e, entry::kValue2), 0);
        EXPECT_EQ(At16(e, entry::kMax2), 0);
      }
      // The built-in entry has a default but no values given yet, so this count starts at zero.
      EXPECT_EQ(e[entry::kValuesGiven], 0);
      bytesBeyond = entry::kValuesGiven + 1;
      break;
    }
    case SwitchKind::Keyword: {
      EXPECT_EQ(e[entry::kExclusiveMask], 0xFF);
      limits = Keywords(list);
      // Blanks at both ends put every keyword between two blanks, so the first and last need no
      // special case.
      std::string all = " " + limits + " ";
      // The keyword by its ordinal.
      int ordinal = e[entry::kKeyword];
      std::size_t start = 0;
      // Steps past ordinal + 1 blanks. For ordinal 2 in " NONE BOX DROPSHADOW " start becomes 1, 6
      // and then 10, where DROPSHADOW begins.
      for (int i = 0; i <= ordinal; ++i) start = all.find(' ', start) + 1;
      value = all.substr(start, all.find(' ', start) - start);
      // The four bytes of the list reference may hold anything, so the zero check starts after
      // them.
      bytesBeyond = entry::kKeywordList + 4;
      break;
    }
    case SwitchKind::Text: {
      // The text is stored with its length in the first byte and no terminator, so the length has
      // to be passed to the string.
      value = "\"" +
              std::string(reinterpret_cast<const char*>(e + entry::kText + 1), e[entry::kText]) +
              "\"";
      limits = std::to_string(e[entry::kMaxLength]) +
               (e[entry::kValueRequired] ? " required" : " optional");
      EXPECT_LE(e[entry::kValueRequired], 1);
      // The check starts right after the characters in use, so the unused room of a short text
      // must be zero as well.
      bytesBeyond = entry::kText + 1 + e[entry::kText];
      break;
    }
    default:
      ADD_FAILURE() << "kind " << int(e[entry::kKind]);
      // Leaves the caller's zero check no bytes to look at, so an unknown kind is not also
      // reported as stray bytes.
      bytesBeyond = kEntrySize;
  }
}

TEST(SwitchTableBlock, EveryEntryAsStored) {
  const uint8_t* block = BuiltInConfigBlock();
  const SwitchTable fresh;  // before the lists are wired: exactly the block
  SwitchTable table;
  table.WireKeywordLists();
  for (std::size_t n = 0; n < kSwitchCount; ++n) {
    const Row& row = kRows[n];
    SCOPED_TRACE(row.name);
    // The stored entry lies at its fixed offset; the last byte of the table
    // is outside the block.
    std::array<uint8_t, kEntrySize> e{};
    // The last entry starts at 3765 and would end at 3872, one more than the block's 3871 bytes.
    // The loop stops at the block's end, and the missing byte keeps the zero that e was filled
    // with, which the table in memory must hold too.
    std::size_t offset = kTableOffset + kEntrySize * n;
    for (std::size_t i = 0; i < kEntrySize && offset + i < kConfigBlockSize; ++i)
      e[i] = block[offset + i];
    EXPECT_EQ(std::memcmp(e.data(), fresh.EntryAt(n), kEntrySize), 0);

    std::string name(row.name);
    // The length byte counts the dot: ACROSS is stored as 7 followed by ".ACROSS".
    EXPECT_EQ(e[entry::kName], name.size() + 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.data() + 1), name.size() + 1),
              "." + name);
    // The name field takes bytes 0 to 10. ACROSS leaves bytes 8 to 10 to be checked, while
    // NETACCESS fills the field and leaves none.
    for (std::size_t i = name.size() + 2; i < 11; ++i) EXPECT_EQ(e[i], 0) << i;
    EXPECT_EQ(table.Name(n), name);
    EXPECT_EQ(e[entry::kMinAbbrev], row.abbrev);
    EXPECT_EQ(e[entry::kEnabled], row.on ? 1 : 0);
    EXPECT_EQ(e[entry::kKind], static_cast<uint8_t>(row.kind));

    std::string value, limits;
    std::size_t zeroFrom = 0;
    std::string_view list;
    // Other kinds pass an empty list, which Describe reads only for a keyword switch.
    if (row.kind == SwitchKind::Keyword) list = table.KeywordList(static_cast<Sw>(n));
    Describe(e.data(), list, value, limits, zeroFrom);
    EXPECT_EQ(value, row.value);
    EXPECT_EQ(limits, row.limits);
    for (std::size_t i = zeroFrom; i < kEntrySize; ++i) {
      if (row.kind == SwitchKind::Keyword && i >= entry::kKeywordList &&
          i < entry::kKeywordList + 4)
        continue;
      EXPECT_EQ(e[i], 0) << "reserved byte " << i;
    }
  }
}

TEST(SwitchTableBlock, LayoutAndMarker) {
  EXPECT_EQ(kConfigBlockSize, 3871u);
  EXPECT_EQ(kEntrySize, 107u);
  // 35 is the index of the last entry, as rows count from 0.
  EXPECT_EQ(kTableOffset + kEntrySize * 35, 3765u);  // /VMargins
  // The table is one byte longer than the part of it the block holds, so code that copies whole
  // entries must stop short at the last one.
  EXPECT_EQ(kTableOffset + kTableSize, kConfigBlockSize + 1);

  const uint8_t* block = BuiltInConfigBlock();
  // The marker is stored like the other texts, with its length first: 18 characters, made of three
  // parts of 6.
  EXPECT_EQ(block[0], 18);
  const std::string marker = std::string("**VELM") + "Config" + "Data**";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block + 1), 18), marker);
  EXPECT_EQ(block[19], 0);

  SwitchTable table;
  auto stored = table.Block();
  // A table nobody has changed must give back the built-in block byte for byte.
  EXPECT_EQ(std::memcmp(stored.data(), block, kConfigBlockSize), 0);
}

TEST(SwitchTableBlock, StoredBlockRoundTripAndListsAreRewired) {
  // One change for each sort of slot, a number, a keyword, a text and a state, so the round trip
  // covers them all.
  SwitchTable changed;
  changed.SetValue1(Sw::Npages, 8);
  changed.SetKeyword(Sw::Border, static_cast<uint8_t>(BorderKw::None));
  changed.SetText(Sw::Output, "LPT2");
  changed.SetOn(Sw::Clone, true);
  auto block = changed.Block();
  // Whatever a stored block holds in the list references is ignored.
  for (Sw s : {Sw::Booklet, Sw::Border, Sw::Feed, Sw::Mode, Sw::NetAccess, Sw::Orient, Sw::Paper})
    for (std::size_t i = 0; i < 4; ++i)
      block[kTableOffset + static_cast<std::size_t>(s) * kEntrySize + entry::kKeywordList + i] =
          0xAB;

  SwitchTable loaded;
  loaded.LoadBlock(block.data());
  // Wiring comes after loading, so the lists read below do not depend on the 0xAB bytes planted in
  // the block.
  loaded.WireKeywordLists();
  EXPECT_EQ(loaded.Value1(Sw::Npages), 8);
  EXPECT_EQ(loaded.Border(), BorderKw::None);
  EXPECT_EQ(loaded.Text(Sw::Output), "LPT2");
  EXPECT_TRUE(loaded.On(Sw::Clone));
  EXPECT_EQ(Keywords(loaded.KeywordList(Sw::Feed)),
            "MANUAL CONTINUOUS BOTH BOTHFILE 2PASS 2PFLAT FRONTS BACKS RBACKS DUPLEX");
  EXPECT_EQ(Keywords(loaded.KeywordList(Sw::Paper)), "LETTER LEGAL DOUBLE HALF A4 B5");
}

TEST(SwitchTableBlock, BorderKeywordListBytes) {
  // The explicit length is needed because the list begins with a zero byte, at which a plain C
  // string would end. The items take 7, 6 and 13 bytes, 26 together.
  const std::string expected("\0.NONE.\1.BOX.\2.DROPSHADOW.", 26);
  SwitchTable table;
  table.WireKeywordLists();
  EXPECT_EQ(table.KeywordList(Sw::Border), expected);
  EXPECT_EQ(table.KeywordList(Sw::Border).size(), 26u);
}

TEST(SwitchTableBlock, BinaryHoldsTheMarkerOnce) {
  const std::filesystem::path binary = VELM_BINARY;
  // The test needs the built program, so it is skipped rather than failed when that has not been
  // built.
  if (!std::filesystem::exists(binary)) GTEST_SKIP() << "no velm binary at " << binary;
  std::ifstream in(binary, std::ios::binary);
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Taken from the start of the block, so the length byte is part of what is searched for.
  const std::string marker(reinterpret_cast<const char*>(BuiltInConfigBlock()), kMarkerSize);
  int count = 0;
  for (std::size_t at = bytes.find(marker); at != std::string::npos;
       at = bytes.find(marker, at + 1))
    ++count;
  EXPECT_EQ(count, 1);
}

// Every state and value a stored entry carries has exactly one accessor
// with a name of its own; no accessor names a value the entry lacks.
TEST(SwitchTableSettings, EveryValueHasExactlyOneAccessor) {
  const SwitchTable t;
  std::set<std::string_view> names;
  for (const SwitchMeaning& m : SwitchMeanings()) {
    // insert reports false in second when the name is already in the set, which shows up an
    // accessor name used twice.
    EXPECT_TRUE(names.insert(m.accessor).second) << "two values named " << m.accessor;
    EXPECT_LT(static_cast<std::size_t>(m.sw), kHostSwitchCount) << m.accessor;
  }
  for (std::size_t n = 0; n < kHostSwitchCount; ++n) {
    const Sw s = static_cast<Sw>(n);
    // Counts the accessors expected for each slot; every switch has a state, and its kind decides
    // the rest.
    std::array<int, 5> want{};  // per SwitchSlot
    want[static_cast<std::size_t>(SwitchSlot::State)] = 1;
    switch (t.Kind(n)) {
      case SwitchKind::Flag:
        break;
      case SwitchKind::Number:
        want[static_cast<std::size_t>(SwitchSlot::Value1)] = 1;
        if (t.ValuesAccepted(s) == 2) want[static_cast<std::size_t>(SwitchSlot::Value2)] = 1;
        break;
      case SwitchKind::Keyword:
        want[static_cast<std::size_t>(SwitchSlot::Keyword)] = 1;
        break;
      case SwitchKind::Text:
        want[static_cast<std::size_t>(SwitchSlot::Text)] = 1;
        break;
    }
    std::array<int, 5> have{};
    for (const SwitchMeaning& m : SwitchMeanings())
      if (m.sw == s) ++have[static_cast<std::size_t>(m.slot)];
    // Comparing all five counts catches a missing accessor, a doubled one, and one for a slot the
    // switch does not have.
    EXPECT_EQ(have, want) << t.Name(n);
  }
}

// The accessors reach the bytes of the slot they name, and the setters
// change that slot alone.
struct NumberAccess {
  Sw sw;
  SwitchSlot slot;
  const char* name;
  // Plain function pointers are enough, since the lambdas made by the macros capture nothing.
  int16_t (*get)(const SwitchTable&);
  void (*set)(SwitchTable&, int16_t);
};
struct StateAccess {
  Sw sw;
  const char* name;
  bool (*get)(const SwitchTable&);
  void (*set)(SwitchTable&, bool);
};

// An accessor is overloaded: without an argument it reads, with one it writes. The trailing comma
// is part of the expansion, so rows can follow one another in the array.
#define VELM_VALUE_ACCESS(Id, slot, valueName)                     \
  NumberAccess{Sw::Id, SwitchSlot::slot, #valueName,               \
               [](const SwitchTable& t) { return t.valueName(); }, \
               [](SwitchTable& t, int16_t x) { t.valueName(x); }},
// Kinds without a number expand to nothing and add no row.
#define VELM_FLAG(...)
#define VELM_NUMBER(Id, name, abbrev, state, value, max, onName, valueName) \
  VELM_VALUE_ACCESS(Id, Value1, valueName)
// A pair adds two rows, one for each value, both with the same switch.
#define VELM_PAIR(Id, name, abbrev, state, value1, value2, max1, max2, onName, value1Name, \
                  value2Name)                                                              \
  VELM_VALUE_ACCESS(Id, Value1, value1Name) VELM_VALUE_ACCESS(Id, Value2, value2Name)
#define VELM_KEYWORD(...)
#define VELM_TEXT(...)
const NumberAccess kNumberAccess[] = {
#include "runtime/Switches.inc"
};
#undef VELM_VALUE_ACCESS

// Works like the macro for numbers, but for the on/off state, which every kind has.
#define VELM_STATE_ACCESS(Id, onName)                                           \
  StateAccess{Sw::Id, #onName, [](const SwitchTable& t) { return t.onName(); }, \
              [](SwitchTable& t, bool on) { t.onName(on); }},
// The kind macros are defined a second time with other bodies, which compiles only because
// Switches.inc undefines them after use.
#define VELM_FLAG(Id, name, abbrev, state, onName) VELM_STATE_ACCESS(Id, onName)
#define VELM_NUMBER(Id, name, abbrev, state, value, max, onName, ...) VELM_STATE_ACCESS(Id, onName)
#define VELM_PAIR(Id, name, abbrev, state, value1, value2, max1, max2, onName, ...) \
  VELM_STATE_ACCESS(Id, onName)
#define VELM_KEYWORD(Id, name, abbrev, state, keyword, Type, onName, ...) \
  VELM_STATE_ACCESS(Id, onName)
#define VELM_TEXT(Id, name, abbrev, state, text, maxLength, required, onName, ...) \
  VELM_STATE_ACCESS(Id, onName)
const StateAccess kStateAccess[] = {
#include "runtime/Switches.inc"
};
#undef VELM_STATE_ACCESS

TEST(SwitchTableSettings, NumberAccessorsReadAndWriteTheirOwnValue) {
  for (const NumberAccess& a : kNumberAccess) {
    SwitchTable t;
    const bool first = a.slot == SwitchSlot::Value1;
    EXPECT_EQ(a.get(t), first ? t.Value1(a.sw) : t.Value2(a.sw)) << a.name;
    // The neighbouring value is kept so that a setter writing to the wrong slot, or to both, is
    // noticed.
    const int16_t other = first ? t.Value2(a.sw) : t.Value1(a.sw);
    // 1234 is above some limits, such as 40 for NUMBER and 64 for NPAGES, so this also requires
    // that setters store a value without checking it against the maximum.
    a.set(t, 1234);
    EXPECT_EQ(first ? t.Value1(a.sw) : t.Value2(a.sw), 1234) << a.name;
    EXPECT_EQ(first ? t.Value2(a.sw) : t.Value1(a.sw), other) << a.name;
    EXPECT_EQ(a.get(t), 1234) << a.name;
  }
}

TEST(SwitchTableSettings, StateAccessorsReadAndWriteTheirOwnSwitch) {
  // Each switch must give exactly one row, so a kind macro that expands to nothing fails here.
  ASSERT_EQ(std::size(kStateAccess), kHostSwitchCount);
  for (const StateAccess& a : kStateAccess) {
    SwitchTable t;
    EXPECT_EQ(a.get(t), t.On(a.sw)) << a.name;
    const bool was = t.On(a.sw);
    a.set(t, !was);
    // Compares every switch with a fresh table: the state must differ for the switch just set and
    // for no other.
    for (std::size_t n = 0; n < kHostSwitchCount; ++n)
      EXPECT_EQ(SwitchTable().On(static_cast<Sw>(n)) != t.On(static_cast<Sw>(n)),
                static_cast<Sw>(n) == a.sw)
          << a.name << " changed " << t.Name(n);
  }
}

// The values whose meaning is easiest to mix up, by their built-in
// defaults.
TEST(SwitchTableSettings, NamedValuesHoldTheirDefaults) {
  // The pairs are where two numbers are easily swapped: 180 and 60, 16 and 10, 4 and 0, 1 and 0
  // must each come back in the stored order.
  SwitchTable t;
  EXPECT_EQ(t.printerTimeout(), 180);
  EXPECT_EQ(t.manualFeedTimeout(), 60);
  EXPECT_EQ(t.pageMarginX(), 16);
  EXPECT_EQ(t.pageMarginY(), 10);
  EXPECT_EQ(t.cellsOrAcross(), 4);
  EXPECT_EQ(t.cellsDown(), 0);
  EXPECT_EQ(t.firstPage(), 1);
  EXPECT_EQ(t.lastPage(), 0);
  EXPECT_TRUE(t.limitsPages());
  EXPECT_EQ(t.border(), BorderKw::DropShadow);
  EXPECT_EQ(t.feed(), FeedKw::Continuous);
  EXPECT_EQ(t.bodyFont(), "Courier");
  EXPECT_EQ(t.headerFont(), "Courier-Bold");
  EXPECT_EQ(t.outputTarget(), "PRN");
  // Defaults are checked first because these setters change the same table; the results are read
  // through the generic accessors, not through the ones just used to write.
  t.feed(FeedKw::Duplex);
  EXPECT_EQ(t.Keyword(Sw::Feed), static_cast<uint8_t>(FeedKw::Duplex));
  t.outputTarget("out.ps");
  EXPECT_EQ(t.Text(Sw::Output), "out.ps");
}

}  // namespace
}  // namespace velm
