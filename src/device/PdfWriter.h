// The PDF writer: one PDF page per sheet side, written as the side ends
// (its content stream compressed), the fonts, the page tree, the document
// information and the cross-reference table at the end. Memory stays that
// of one sheet side whatever the length of the document.
//
// One class, its parts in files by what they write: PdfDocumentStructure.cpp (the
// document's start and end), PdfObjects.cpp (objects, object streams, the
// cross-reference stream), PdfContentCompression.* (the compressor thread),
// PdfWriter.cpp (sides, pages, graphics state, placed forms), PdfText.cpp
// (text runs and text state), PdfFonts.cpp (font resources, encodings,
// ToUnicode maps); PdfSyntax.h holds what they share.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "device/Device.h"
#include "device/PdfFontEmbedding.h"
#include "device/PdfSystemGlyphs.h"

namespace velm {

class PdfWriter final : public Device, public PdfObjectSink {
 public:
  PdfWriter();
  ~PdfWriter() override;

  bool TakesPostScript() const override { return false; }

  void BeginDocument(RunContext& rc, const TextFontSet& fonts) override;
  void EndDocument(RunContext& rc) override;

  void BeginSide(RunContext& rc) override;
  void EndSide(RunContext& rc, const SideEnd& end) override;

  void ResetState(RunContext& rc) override;
  void SaveState(RunContext&) override { Push(); }
  void RestoreState(RunContext&) override { Pop(); }
  void BeginSheetHeader(RunContext& rc) override;
  void EndSheetHeader(RunContext& rc) override;
  void EnterCell(RunContext& rc) override;
  void BeginPageSetup(RunContext& rc, int page) override;
  void BeginTextBody(RunContext& rc) override;
  void EndPlacedHeader(RunContext& rc) override;

  void SelectFont(RunContext& rc, std::string_view name, double size) override;
  void MoveTo(RunContext& rc, double x, double y) override;
  void ShowLine(RunContext& rc, std::string_view runs, Face face) override;
  void ContinuationMark(RunContext& rc, double x, double y) override;
  void SetTextStyle(RunContext& rc, const TextStyle& style) override;

  PdfObjectSink* PdfObjects() override { return this; }
  void PlaceForm(RunContext& rc, const PlacedForm& placed) override;

  // Objects written whole ("N 0 obj" ... "endobj" added here).
  int NewObject() override {
    offsets_.push_back(0);
    return static_cast<int>(offsets_.size());
  }
  void WriteObject(RunContext& rc, int number, std::string_view body) override;
  void WriteStream(RunContext& rc, int number, std::string_view dictionary,
                   std::string_view data) override;
  void WriteCompressedStream(RunContext& rc, int number, std::string_view dictionary,
                             std::string_view data) override;
  void AddOptionalContentGroup(int number, bool printed) override;
  int DocumentNumber() const override { return documents_; }

 private:
  struct FontRef {
    std::string resource;  // /F1 ...
    int object = 0;
    double blank = 600;  // the advance of a blank, in 1000ths of the size
    // The codes shown in it: its subset's glyphs (marked as the text goes
    // out, through the pointers to the selected font).
    mutable ShownCodes shown;
    // Its bold, italic and bold italic faces, once looked up.
    mutable const FontRef* faces[3] = {nullptr, nullptr, nullptr};
  };
  struct State {
    const FontRef* font = nullptr;  // selected
    double size = 0;
    const FontRef* shownFont = nullptr;  // last Tf in this state
    double shownSize = 0;
  };

  void Emit(std::string_view s) { content_.append(s); }
  void Num(double v);
  void EmitPosition(double x, double y);
  void EndText();
  void Push();
  void Pop();
  void UseFont(const FontRef* font, double size);
  void ShowRun(std::string_view run, Face face);
  const FontRef* FontNamed(std::string_view name);
  const FontRef* NamedTwin(const FontRef* font);
  const FontRef* StyledFont(const FontRef* font);
  void ShowNamedRun(std::string_view shown);
  int AssignNamedCode(std::string_view pair, const FontRef* font);
  const NamedGlyphSlots* namedSlots_ = nullptr;  // the run's, as the last line gave it
  // Glyphs of the system's fonts (PdfSystemGlyphs.h): the run's outlines,
  // the codes given, and a font resource to each Type 3 font.
  const SystemGlyphCache* systemGlyphCache_ = nullptr;
  PdfSystemGlyphs systemGlyphs_;
  std::deque<FontRef> systemFonts_;
  bool ShowSystemGlyph(uint16_t slot);
  void Advance(std::size_t characters);
  void Decorate(double width);
  void EmitShow(std::string_view text);
  void WriteNamedEncoding(RunContext& rc);
  void Raw(RunContext& rc, std::string_view s);
  void WriteFonts(RunContext& rc);
  void WriteBaseEncoding(RunContext& rc);
  void WriteOwnFont(RunContext& rc);
  struct Compressor;
  std::string_view Deflated(std::string_view data, int level);
  void HandOverSides(RunContext& rc);
  void WriteCompressedSides(RunContext& rc);
  void FlushPacked(RunContext& rc);
  void WriteCrossReferences(RunContext& rc, const std::string& id);

  int documents_ = 0;  // begun on this device
  TextFontSet fontSet_;
  std::unique_ptr<PdfFontEmbedder> embedder_;  // the document's fonts, read when needed
  std::map<std::string, FontRef, std::less<>> baseFonts_;
  FontRef ownFont_;
  bool ownUsed_ = false;
  FontRef missingFont_;  // velm's substitute for glyphs the embedded fonts lack
  bool missingUsed_ = false;
  int baseUnicodeObject_ = 0;
  // Glyphs asked by name: each name gets a code of a second encoding,
  // shared by a twin of every base font that shows one (the same standard
  // font, so the viewer's font draws it by its name).
  std::map<std::string, FontRef, std::less<>> namedFonts_;  // by base font resource
  std::map<std::string, int, std::less<>> namedCodes_;      // glyph name -> code
  std::vector<std::pair<int, char32_t>> namedUnicode_;
  // By slot of the run's named glyphs: its code, once found.
  static constexpr int kUnknown = 0;
  static constexpr int kNoGlyph = -1;
  static constexpr int kSubstitute = -2;
  static constexpr int kMissing = 1000;  // added to the code of a glyph the font lacks
  std::vector<int> codeOfSlot_;
  int namedUnicodeObject_ = 0;
  int fontsObject_ = 0;
  std::vector<int> kids_;
  // The placed documents' optional content groups, and those that do not
  // print: the catalog's configuration at the end.
  std::string groups_, hiddenGroups_;
  // By object number - 1: the offset of an object written alone, or
  // kPacked with the number of its object stream and its place in it.
  std::vector<uint64_t> offsets_;
  static constexpr uint64_t kPacked = 1ull << 63;
  // The small objects are gathered into compressed object streams of a
  // hundred at most, each written as it fills.
  int packNumber_ = 0;
  int packCount_ = 0;
  std::string packIndex_, packBodies_;
  uint64_t written_ = 0;
  uint32_t crc_ = 0;
  uint32_t adler_ = 1;
  std::string content_;
  std::string forms_;  // the side's /XObject entries
  std::vector<State> states_;
  std::unordered_map<uint64_t, std::string> positions_;
  bool inText_ = false;
  bool penMoved_ = false;
  bool lineValid_ = false;
  bool nextLinePending_ = false;  // a T* that the next run's ' carries
  double lineX_ = 0, lineY_ = 0;
  double textX_ = 0;  // where the next run starts on the line
  double pitch_ = 0;
  double leading_ = -1;
  std::unique_ptr<Compressor> compressor_;
  double penX_ = 0, penY_ = 0;
  uint32_t color_ = kNoColor;
  TextStyle style_;
  struct QueuedSide {
    std::string page;  // its page dictionary up to the contents' number
    int copies = 1;
  };
  std::vector<std::string> batch_;  // the finished sides' contents
  std::size_t batchBytes_ = 0;
  std::vector<QueuedSide> filling_, compressing_;
};

}  // namespace velm
