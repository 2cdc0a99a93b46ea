// The 36 switches in their stored byte layout, and typed access to them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/ProcessEnvironment.h"
#include "platform/SettingsStore.h"

namespace velm {

constexpr std::size_t kSwitchCount = 36;  // the stored ones, all that DOS has
// With the host's own switches, which follow the stored ones in the table
// but not in the stored block.
constexpr std::size_t kHostSwitchCount = 37;
constexpr std::size_t kEntrySize = 107;
constexpr std::size_t kTableOffset = 20;
constexpr std::size_t kTableSize = kSwitchCount * kEntrySize;  // 3852
// kConfigBlockSize (3871, from the platform, which keeps the block): the
// table's last byte lies outside it.
static_assert(kConfigBlockSize == 3871);
constexpr std::size_t kMarkerSize = 19;
// The host's own entries are stored in a block of their own: a marker of
// the same size, the filler and the entries.
constexpr std::size_t kHostBlockSize =
    kTableOffset + (kHostSwitchCount - kSwitchCount) * kEntrySize;

// Entry numbers: the table's alphabetical order, which is part of the lookup
// (runtime/Switches.inc declares them).
enum class Sw : uint8_t {
#define VELM_SWITCH_ID(Id, ...) Id,
#define VELM_FLAG VELM_SWITCH_ID
#define VELM_NUMBER VELM_SWITCH_ID
#define VELM_PAIR VELM_SWITCH_ID
#define VELM_KEYWORD VELM_SWITCH_ID
#define VELM_TEXT VELM_SWITCH_ID
#include "runtime/Switches.inc"
#undef VELM_SWITCH_ID
};
static_assert(static_cast<std::size_t>(Sw::Highlight) + 1 == kHostSwitchCount);
static_assert(static_cast<std::size_t>(Sw::VMargins) + 1 == kSwitchCount);

enum class SwitchKind : uint8_t { Flag = 0, Number = 1, Keyword = 4, Text = 5 };

// Keyword ordinals.
enum class BookletKw : uint8_t { Custom = 0, FullPage = 1, DropShadow = 2 };
enum class BorderKw : uint8_t { None = 0, Box = 1, DropShadow = 2 };
enum class FeedKw : uint8_t {
  Manual = 0,
  Continuous,
  Both,
  BothFile,
  TwoPass,
  TwoPassFlat,
  Fronts,
  Backs,
  ReverseBacks,
  // One pass on a printer that prints both sides itself (appended: stored
  // settings keep their ordinals).
  Duplex
};
enum class InputKind : uint8_t { Automatic = 0, Ascii, PS, WP5, VP2, PS1, MW, Windows };
enum class NetAccessKw : uint8_t { CritErr = 0, Wait = 1, Fail = 2 };
enum class OrientKw : uint8_t { Automatic = 0, Portrait = 1, Landscape = 2 };
enum class PaperKw : uint8_t { Letter = 0, Legal, Double, Half, A4, B5 };

// Offsets inside an entry.
namespace entry {
constexpr std::size_t kName = 0;
constexpr std::size_t kMinAbbrev = 11;
constexpr std::size_t kEnabled = 12;
constexpr std::size_t kKind = 13;
constexpr std::size_t kValue1 = 14;
constexpr std::size_t kMax1 = 16;
constexpr std::size_t kValuesAccepted = 18;
constexpr std::size_t kValue2 = 19;
constexpr std::size_t kMax2 = 21;
constexpr std::size_t kValuesGiven = 23;
constexpr std::size_t kKeyword = 14;
constexpr std::size_t kExclusiveMask = 15;
constexpr std::size_t kKeywordList = 16;
constexpr std::size_t kMaxLength = 14;
constexpr std::size_t kValueRequired = 15;
constexpr std::size_t kText = 16;  // length byte, then up to 90 characters
}  // namespace entry

// The seven keyword lists in their byte form: per item the ordinal byte,
// ".", the keyword, ".".
constexpr std::size_t kKeywordListCount = 7;
std::string_view KeywordListBytes(std::size_t listIndex);

// The built-in block exactly as it sits in the executable's data, and the
// block of the host's own entries.
const uint8_t* BuiltInConfigBlock();
const uint8_t* BuiltInHostBlock();

// What a switch name as typed (any case) selects, by the built-in table:
// the host's argument mapping lets the values of the switches that take a
// file name or a text (/Output, /PRologue, /PHeader, /VHeader, /TOCFrom,
// /FOnt, /HFont) keep their slashes, and makes its long options of the
// full names.
SwitchFacts DescribeSwitch(std::string_view typedName);

// The switch's long option: its full name in lower case ("npages").
std::string LongOptionName(std::string_view storedName);

// The host's one-letter options, for the habits of enscript, a2ps and lp
// users: each stands for a long option and, for some, its value. They are
// declared here beside the switches, so that the help, the manual's table
// and the argument mapping name the same options.
struct HostShortOption {
  char letter;
  std::string_view argument;     // "QUEUE"; "[LANG]" attached and optional; "" none
  std::string_view longName;     // "output"
  std::string_view valuePrefix;  // put before the argument ("PRN:")
  std::string_view fixedValue;   // the value of an option without argument
  std::string_view help;
};
std::span<const HostShortOption> HostShortOptions();
ShortOptionFacts DescribeShortOption(char letter);

// What a switch's state or value stands for: one accessor of SwitchTable
// each, named here as runtime/Switches.inc declares it.
enum class SwitchSlot : uint8_t { State, Value1, Value2, Keyword, Text };
struct SwitchMeaning {
  Sw sw;
  SwitchSlot slot;
  std::string_view accessor;
};
std::span<const SwitchMeaning> SwitchMeanings();

class SwitchTable {
 public:
  SwitchTable();  // the built-in defaults

  // Fills the table from a stored block (kConfigBlockSize bytes).
  void LoadBlock(const uint8_t* block);
  // The marker, the filler and the table, as /CLone stores them.
  std::array<uint8_t, kConfigBlockSize> Block() const;
  // The same for the host's own entries (kHostBlockSize bytes).
  void LoadHostBlock(const uint8_t* block);
  std::array<uint8_t, kHostBlockSize> HostBlockBytes() const;

  // Puts the reference of each keyword entry's list into its keywordList
  // field (the list index; whatever a stored block held there is ignored).
  void WireKeywordLists();

  // The stored bytes of an entry, for reading; they are written only
  // through the typed setters below.
  const uint8_t* Entry(Sw s) const { return &table_[static_cast<std::size_t>(s) * kEntrySize]; }
  const uint8_t* EntryAt(std::size_t n) const { return &table_[n * kEntrySize]; }

  // Stored name without its ".", e.g. "NPAGES".
  std::string_view Name(std::size_t n) const;
  // The entry a typed name (upper case) selects: the first in table order
  // whose name begins with it and whose minimum abbreviation it reaches,
  // among the first `count`; -1 for none.
  int FindEntry(std::string_view name, std::size_t count = kSwitchCount) const;
  uint8_t MinAbbrev(std::size_t n) const { return EntryAt(n)[entry::kMinAbbrev]; }
  SwitchKind Kind(std::size_t n) const { return static_cast<SwitchKind>(EntryAt(n)[entry::kKind]); }

  bool On(Sw s) const { return Entry(s)[entry::kEnabled] != 0; }
  void SetOn(Sw s, bool on) { Entry(s)[entry::kEnabled] = on ? 1 : 0; }

  int16_t Value1(Sw s) const { return Get16(s, entry::kValue1); }
  int16_t Value2(Sw s) const { return Get16(s, entry::kValue2); }
  int16_t Max1(Sw s) const { return Get16(s, entry::kMax1); }
  int16_t Max2(Sw s) const { return Get16(s, entry::kMax2); }
  uint8_t ValuesAccepted(Sw s) const { return Entry(s)[entry::kValuesAccepted]; }
  void SetValue1(Sw s, int16_t v) { Set16(s, entry::kValue1, v); }
  void SetValue2(Sw s, int16_t v) { Set16(s, entry::kValue2, v); }
  // How many values the last setting gave (1 or 2).
  void SetValuesGiven(Sw s, uint8_t n) { Entry(s)[entry::kValuesGiven] = n; }

  uint8_t Keyword(Sw s) const { return Entry(s)[entry::kKeyword]; }
  void SetKeyword(Sw s, uint8_t k) { Entry(s)[entry::kKeyword] = k; }
  // Ordinals up to the mask exclude each other; those above it combine.
  uint8_t ExclusiveMask(Sw s) const { return Entry(s)[entry::kExclusiveMask]; }
  // The keyword list wired into a keyword entry.
  std::string_view KeywordList(Sw s) const;

  // The typed view of the settings, one accessor for each state and value
  // runtime/Switches.inc declares, and a setter of the same name for the
  // few places that change a setting during the run (settings resolution,
  // the retry count, the released page range, the line-number width).
#define VELM_STATE(Id, onName)               \
  bool onName() const { return On(Sw::Id); } \
  void onName(bool on) { SetOn(Sw::Id, on); }
#define VELM_FLAG(Id, name, abbrev, state, onName) VELM_STATE(Id, onName)
#define VELM_NUMBER(Id, name, abbrev, state, value, max, onName, valueName) \
  VELM_STATE(Id, onName)                                                    \
  int16_t valueName() const { return Value1(Sw::Id); }                      \
  void valueName(int16_t v) { SetValue1(Sw::Id, v); }
#define VELM_PAIR(Id, name, abbrev, state, value1, value2, max1, max2, onName, value1Name, \
                  value2Name)                                                              \
  VELM_NUMBER(Id, name, abbrev, state, value1, max1, onName, value1Name)                   \
  int16_t value2Name() const { return Value2(Sw::Id); }                                    \
  void value2Name(int16_t v) { SetValue2(Sw::Id, v); }
#define VELM_KEYWORD(Id, name, abbrev, state, keyword, Type, onName, keywordName) \
  VELM_STATE(Id, onName)                                                          \
  Type keywordName() const { return static_cast<Type>(Keyword(Sw::Id)); }         \
  void keywordName(Type k) { SetKeyword(Sw::Id, static_cast<uint8_t>(k)); }
#define VELM_TEXT(Id, name, abbrev, state, defaultText, maxLength, required, onName, textName) \
  VELM_STATE(Id, onName)                                                                       \
  std::string_view textName() const { return Text(Sw::Id); }                                   \
  void textName(std::string_view text) { SetText(Sw::Id, text); }
#include "runtime/Switches.inc"
#undef VELM_STATE

  // The older spellings of the keyword accessors above.
  FeedKw Feed() const { return feed(); }
  BorderKw Border() const { return border(); }
  BookletKw Booklet() const { return bookletPreset(); }
  OrientKw Orient() const { return orientation(); }
  PaperKw Paper() const { return paper(); }
  NetAccessKw NetAccess() const { return netAccess(); }
  InputKind Mode() const { return inputKind(); }

  // Whether page n lies in the /Pages range (an end of 0: open-ended),
  // judged by the values alone.
  bool InPagesRange(int n) const {
    const int from = firstPage();
    const int to = lastPage();
    return n >= from && (to == 0 || n <= to);
  }

  std::string_view Text(Sw s) const;
  // A text longer than the entry's 90 characters (a host path) is kept
  // whole beside the entry, which holds its first 90; a stored block gets
  // only those, and /CLone refuses to store such a text (LongText).
  void SetText(Sw s, std::string_view text);
  bool LongText(Sw s) const { return !longTexts_[static_cast<std::size_t>(s)].empty(); }
  uint8_t MaxLength(Sw s) const { return Entry(s)[entry::kMaxLength]; }
  bool ValueRequired(Sw s) const { return Entry(s)[entry::kValueRequired] != 0; }

 private:
  uint8_t* Entry(Sw s) { return &table_[static_cast<std::size_t>(s) * kEntrySize]; }
  int16_t Get16(Sw s, std::size_t off) const {
    const uint8_t* e = Entry(s);
    return static_cast<int16_t>(static_cast<uint16_t>(e[off] | (e[off + 1] << 8)));
  }
  void Set16(Sw s, std::size_t off, int16_t v) {
    uint8_t* e = Entry(s);
    e[off] = static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xFF);
    e[off + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
  }

  std::array<uint8_t, kHostSwitchCount * kEntrySize> table_{};
  std::array<std::string, kHostSwitchCount> longTexts_{};
};

}  // namespace velm
