// The compression of content streams: the sides' contents by a thread of
// their own while the next sides are composed, the rest at once.
#include "device/PdfContentCompression.h"

#include "device/PdfSyntax.h"
#include "runtime/RunContext.h"

namespace velm {

PdfWriter::PdfWriter() : compressor_(std::make_unique<Compressor>()) {}
PdfWriter::~PdfWriter() = default;

std::string_view PdfWriter::Deflated(std::string_view data, int level) {
  return compressor_->now.Deflate(data, level, compressor_->nowOut);
}

// The batch before is written once compressed, this one handed over.
void PdfWriter::HandOverSides(RunContext& rc) {
  WriteCompressedSides(rc);
  if (filling_.empty()) return;
  batch_.resize(filling_.size());
  compressor_->Submit(batch_);
  compressing_.swap(filling_);
  filling_.clear();
  batchBytes_ = 0;
}

void PdfWriter::WriteCompressedSides(RunContext& rc) {
  if (compressing_.empty()) return;
  const std::vector<std::string_view>& deflated = compressor_->Result();
  for (std::size_t i = 0; i < compressing_.size(); ++i) {
    const int contents = NewObject();
    WriteStream(rc, contents, "/Filter /FlateDecode", deflated[i]);
    const std::string page = compressing_[i].page + std::to_string(contents) + " 0 R >>";
    // The printer's copies of each side: the same page again.
    for (int c = 0; c < compressing_[i].copies; ++c) {
      const int number = NewObject();
      WriteObject(rc, number, page);
      kids_.push_back(number);
    }
  }
  compressing_.clear();
}

}  // namespace velm
