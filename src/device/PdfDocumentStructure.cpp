// The document's frame: its start, and at the end the fonts, page tree,
// catalog, document information and identifier.
#include "device/PdfWriter.h"

#include <cstdio>

#include "device/PdfContentCompression.h"
#include "device/PdfSyntax.h"
#include "runtime/RunContext.h"

namespace velm {

// Every document starts from nothing: a device may write several in a
// run (a print job for each pass of a two-pass feed), each complete.
void PdfWriter::BeginDocument(RunContext& rc, const TextFontSet& fonts) {
  ++documents_;
  fontSet_ = fonts;
  offsets_.clear();
  kids_.clear();
  baseFonts_.clear();
  namedFonts_.clear();
  namedCodes_.clear();
  namedUnicode_.clear();
  codeOfSlot_.clear();
  written_ = 0;
  packNumber_ = 0;
  packCount_ = 0;
  packIndex_.clear();
  packBodies_.clear();
  crc_ = 0;
  adler_ = 1;
  // A binary comment after the version, so that a file transfer takes the
  // document for binary.
  Raw(rc, "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
  const int catalog = NewObject();  // 1
  NewObject();                      // 2: the page tree, written at the end
  NewObject();                      // 3: the document information
  static_cast<void>(catalog);       // written at the end, with what the pages brought
  groups_.clear();
  hiddenGroups_.clear();

  embedder_ = std::make_unique<PdfFontEmbedder>(rc.platform);
  ownFont_.resource = std::string(kOwnResource);
  ownUsed_ = false;
  missingFont_ = FontRef{};
  missingFont_.resource = std::string(kOwnResource) + "m";
  missingUsed_ = false;
  systemGlyphs_ = PdfSystemGlyphs();
  systemFonts_.clear();
  fontsObject_ = NewObject();  // the font resources, written at the end
}

void PdfWriter::EndDocument(RunContext& rc) {
  HandOverSides(rc);
  WriteCompressedSides(rc);
  compressor_->Release();
  std::vector<std::string>().swap(batch_);
  std::string().swap(content_);
  WriteFonts(rc);
  std::string kids = "<< /Type /Pages /Kids [";
  for (int k : kids_) kids += " " + std::to_string(k) + " 0 R";
  kids += " ] /Count " + std::to_string(kids_.size()) + " >>";
  WriteObject(rc, 2, kids);
  std::string catalog = "<< /Type /Catalog /Pages 2 0 R";
  if (!groups_.empty())
    catalog += " /OCProperties << /OCGs [" + groups_ + " ] /D << /BaseState /ON /OFF [" +
               hiddenGroups_ + " ] >> >>";
  if (rc.switches.Feed() == FeedKw::Duplex) {
    // For a printer that prints both sides: a reader's print dialog, and
    // velm's own printer, turn the sheets as the layout has them (sheets
    // drawn turned on the paper, and booklets, over the short edge). Kept
    // out of the object streams, where a program reading the file for it
    // alone can see it.
    catalog += rc.geometry.landscape ? " /ViewerPreferences << /Duplex /DuplexFlipShortEdge >>"
                                     : " /ViewerPreferences << /Duplex /DuplexFlipLongEdge >>";
    offsets_[0] = written_;
    Raw(rc, "1 0 obj\n" + catalog + " >>\nendobj\n");
  } else {
    WriteObject(rc, 1, catalog + " >>");
  }
  const DateTime now = rc.platform.CurrentDateTime();
  char date[32];
  std::snprintf(date, sizeof date, "D:%04d%02d%02d%02d%02d%02d", now.year, now.month, now.day,
                now.hour, now.minute, now.second);
  WriteObject(rc, 3,
              std::string("<< /Producer (VELM v" VELM_VERSION ") /Creator (VELM v" VELM_VERSION
                          ") /CreationDate (") +
                  date + ") /ModDate (" + date + ") >>");
  // The identifier comes from what was written: the same input gives the
  // same document, byte for byte.
  FlushPacked(rc);
  char id[40];
  std::snprintf(id, sizeof id, "%08X%08X%016llX", crc_, adler_,
                static_cast<unsigned long long>(written_ * 0x9E3779B97F4A7C15ull ^ kids_.size()));
  WriteCrossReferences(rc, id);
}

}  // namespace velm
