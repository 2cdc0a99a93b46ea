#include "device/PdfWriter.h"

#include <libdeflate.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <thread>

#include "device/CellLayout.h"
#include "device/NumberFormat.h"
#include "device/SystemGlyphOutline.h"
#include "runtime/RunContext.h"

namespace velm {
namespace {

constexpr std::string_view kOwnResource = "/VelmG";

// The advance of a blank in the standard fonts, in 1000ths of the size:
// velm's own glyphs are scaled to it, as the PostScript output scales them
// to the current font's blank. Other fonts are taken as fixed-pitch.
double BlankWidth(std::string_view font) {
  if (font.starts_with("Helvetica") || font == "ZapfDingbats") return 278;
  if (font.starts_with("Times") || font == "Symbol") return 250;
  return 600;
}

void AddNum(std::string& out, double v) { AppendFixed4(out, v); }

std::string Nums(std::initializer_list<double> values, std::string_view op) {
  std::string out;
  for (double v : values) {
    AddNum(out, v);
    out += ' ';
  }
  out.append(op);
  out += '\n';
  return out;
}

std::string Hex4(char32_t c) {
  char buf[16];
  if (c > 0xFFFF) {
    const char32_t v = c - 0x10000;
    std::snprintf(buf, sizeof buf, "%04X%04X", static_cast<unsigned>(0xD800 + (v >> 10)),
                  static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
  } else {
    std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(c));
  }
  return buf;
}

// A ToUnicode map of single-byte codes, so that the text is found and
// copied as the characters it was typed as.
std::string UnicodeMap(const std::vector<std::pair<int, char32_t>>& codes) {
  std::string m =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n";
  for (std::size_t i = 0; i < codes.size(); i += 100) {
    const std::size_t n = std::min<std::size_t>(100, codes.size() - i);
    m += std::to_string(n) + " beginbfchar\n";
    for (std::size_t k = i; k < i + n; ++k) {
      char code[8];
      std::snprintf(code, sizeof code, "<%02X>", codes[k].first);
      m += code;
      m += " <" + Hex4(codes[k].second) + ">\n";
    }
    m += "endbfchar\n";
  }
  m += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return m;
}

// One stroke of an own glyph: a straight line, or a line round a corner
// with a quarter circle (the arc as a Bezier curve).
void AddStroke(std::string& out, const StrokeLine& s) {
  out += Nums({s.x0, s.y0}, "m");
  if (s.radius > 0) {
    auto towards = [&](double px, double py, double& tx, double& ty) {
      const double dx = px - s.cx, dy = py - s.cy;
      const double len = std::hypot(dx, dy);
      tx = s.cx + (len > 0 ? dx / len * s.radius : 0);
      ty = s.cy + (len > 0 ? dy / len * s.radius : 0);
    };
    double ax, ay, bx, by;
    towards(s.x0, s.y0, ax, ay);
    towards(s.x1, s.y1, bx, by);
    constexpr double k = 0.5523;
    out += Nums({ax, ay}, "l");
    out += Nums({ax + k * (s.cx - ax), ay + k * (s.cy - ay), bx + k * (s.cx - bx),
                 by + k * (s.cy - by), bx, by},
                "c");
  } else {
    out += "2 J\n";
  }
  out += Nums({s.x1, s.y1}, "l");
  out += "S\n";
}

// The fill colour of a 0xRRGGBB value.
std::string RgbColor(uint32_t c) {
  return Nums({((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0}, "rg");
}

// The characters a PostScript string text shows: an escape is one, an
// octal one of up to three digits.
std::size_t StringLength(std::string_view run) {
  std::size_t n = run.size();
  for (std::size_t i = 0; i < run.size();) {
    const void* hit = std::memchr(run.data() + i, '\\', run.size() - i);
    if (hit == nullptr) break;
    std::size_t k = static_cast<std::size_t>(static_cast<const char*>(hit) - run.data()) + 1;
    std::size_t digits = 0;
    while (digits < 3 && k + digits < run.size() && run[k + digits] >= '0' &&
           run[k + digits] <= '7')
      ++digits;
    const std::size_t skipped = digits > 0 ? digits : (k < run.size() ? 1 : 0);
    n -= skipped;
    i = k + skipped;
  }
  return n;
}

std::string GlyphProcedure(const OwnGlyphShape& shape) {
  std::string p = Nums({shape.advance, 0}, "d0");
  if (shape.gray >= 0) p += Nums({shape.gray}, "g");
  for (const FillRect& r : shape.rects) p += Nums({r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0}, "re");
  if (!shape.rects.empty()) p += "f\n";
  if (!shape.strokes.empty()) {
    p += Nums({shape.strokeWidth}, "w");
    for (const StrokeLine& s : shape.strokes) AddStroke(p, s);
  }
  return p;
}

}  // namespace

// velm's own content streams are compressed fast: text compresses well at
// any level, and the time of a text job is that of the compression. A
// placed page's contents are kept small, as their document had them.
constexpr int kOwnLevel = 1;
constexpr int kCopiedLevel = 6;

void PdfWriter::Raw(RunContext& rc, std::string_view s) {
  rc.output.Write(rc, s);
  written_ += s.size();
  crc_ = libdeflate_crc32(crc_, s.data(), s.size());
  adler_ = libdeflate_adler32(adler_, s.data(), s.size());
}

void PdfWriter::WriteObject(RunContext& rc, int number, std::string_view body) {
  if (packNumber_ == 0) packNumber_ = NewObject();
  offsets_[static_cast<std::size_t>(number - 1)] =
      kPacked | static_cast<uint64_t>(packNumber_) << 20 | static_cast<uint64_t>(packCount_);
  packIndex_ += std::to_string(number);
  packIndex_ += ' ';
  packIndex_ += std::to_string(packBodies_.size());
  packIndex_ += ' ';
  packBodies_.append(body);
  packBodies_ += '\n';
  if (++packCount_ == 100 || packBodies_.size() > (1u << 16)) FlushPacked(rc);
}

void PdfWriter::FlushPacked(RunContext& rc) {
  if (packCount_ == 0) return;
  const std::string dictionary = "/Type /ObjStm /N " + std::to_string(packCount_) + " /First " +
                                 std::to_string(packIndex_.size()) + " /Filter /FlateDecode";
  packIndex_ += packBodies_;
  WriteStream(rc, packNumber_, dictionary, Deflated(packIndex_, kCopiedLevel));
  packNumber_ = 0;
  packCount_ = 0;
  packIndex_.clear();
  packBodies_.clear();
}

void PdfWriter::WriteStream(RunContext& rc, int number, std::string_view dictionary,
                            std::string_view data) {
  offsets_[static_cast<std::size_t>(number - 1)] = written_;
  std::string head = std::to_string(number) + " 0 obj\n<< " + std::string(dictionary) +
                     " /Length " + std::to_string(data.size()) + " >>\nstream\n";
  Raw(rc, head);
  Raw(rc, data);
  Raw(rc, "\nendstream\nendobj\n");
}

// libdeflate: one pass over a whole buffer, some three times as fast as
// zlib at the same ratio.
class Deflater {
 public:
  ~Deflater() {
    for (libdeflate_compressor* c : by_)
      if (c != nullptr) libdeflate_free_compressor(c);
  }
  std::string_view Deflate(std::string_view data, int level, std::string& out) {
    libdeflate_compressor*& c = by_[level];
    if (c == nullptr) c = libdeflate_alloc_compressor(level);
    if (c == nullptr) throw std::bad_alloc();
    const std::size_t bound = libdeflate_zlib_compress_bound(c, data.size());
    if (out.size() < bound) out.resize(bound);
    const std::size_t n =
        libdeflate_zlib_compress(c, data.data(), data.size(), out.data(), out.size());
    return std::string_view(out.data(), n);
  }

 private:
  libdeflate_compressor* by_[13] = {};
};

// The content streams of the sides, compressed one at a time by a thread
// of their own, which takes no signals; the pages of placed documents are
// compressed at once.
struct PdfWriter::Compressor {
  Deflater now;  // the caller's
  std::string nowOut;

  std::thread worker;
  std::mutex m;
  std::condition_variable cv;
  // A batch of sides: handing each over alone costs a thread's wake-up
  // per side, much of a text job's time.
  std::vector<std::string> in, out;
  std::vector<std::string_view> deflated;
  bool submitted = false, done = false, quit = false;
  Deflater background;

  ~Compressor() {
    if (!worker.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(m);
      quit = true;
    }
    cv.notify_all();
    worker.join();
  }
  void Start() {
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    worker = std::thread([this] { Run(); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  void Run() {
    std::unique_lock<std::mutex> lock(m);
    for (;;) {
      cv.wait(lock, [this] { return quit || (submitted && !done); });
      if (quit) return;
      lock.unlock();
      if (out.size() < in.size()) out.resize(in.size());
      deflated.resize(in.size());
      for (std::size_t i = 0; i < in.size(); ++i)
        deflated[i] = background.Deflate(in[i], kOwnLevel, out[i]);
      lock.lock();
      done = true;
      cv.notify_all();
    }
  }
  // Hands over the sides' contents (the caller's vector gets the old ones).
  void Submit(std::vector<std::string>& batch) {
    if (!worker.joinable()) Start();
    {
      std::lock_guard<std::mutex> lock(m);
      in.swap(batch);
      submitted = true;
      done = false;
    }
    cv.notify_all();
  }
  // Once the last sides are written: the buffers go back to the system
  // before the fonts are read.
  void Release() {
    std::vector<std::string>().swap(in);
    std::vector<std::string>().swap(out);
    std::vector<std::string_view>().swap(deflated);
  }
  const std::vector<std::string_view>& Result() {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [this] { return done; });
    submitted = false;
    return deflated;
  }
};

PdfWriter::PdfWriter() : compressor_(std::make_unique<Compressor>()) {}
PdfWriter::~PdfWriter() = default;

std::string_view PdfWriter::Deflated(std::string_view data, int level) {
  return compressor_->now.Deflate(data, level, compressor_->nowOut);
}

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

const PdfWriter::FontRef* PdfWriter::FontNamed(std::string_view name) {
  auto it = baseFonts_.find(name);
  if (it == baseFonts_.end()) {
    FontRef f;
    f.resource = "/VelmF" + std::to_string(baseFonts_.size() + 1);
    f.object = NewObject();
    f.blank = BlankWidth(name);
    it = baseFonts_.emplace(std::string(name), f).first;
  }
  return &it->second;
}

// The fonts are written at the end, only those the document used.
void PdfWriter::WriteBaseEncoding(RunContext& rc) {
  std::vector<std::pair<int, char32_t>> codes;
  std::set<int> listed;
  for (const TextFontSet::Slot& s : fontSet_.baseChanges)
    if (s.unicode != 0 && listed.insert(s.code).second) codes.emplace_back(s.code, s.unicode);
  for (int c = 32; c < 127; ++c)
    if (listed.insert(c).second) codes.emplace_back(c, static_cast<char32_t>(c));
  std::sort(codes.begin(), codes.end());
  baseUnicodeObject_ = NewObject();
  WriteStream(rc, baseUnicodeObject_, "", UnicodeMap(codes));
}

const PdfWriter::FontRef* PdfWriter::NamedTwin(const FontRef* font) {
  auto it = namedFonts_.find(font->resource);
  if (it == namedFonts_.end()) {
    FontRef f;
    f.resource = font->resource + "n";
    f.object = NewObject();
    it = namedFonts_.emplace(font->resource, f).first;
  }
  return &it->second;
}

void PdfWriter::WriteNamedEncoding(RunContext& rc) {
  std::sort(namedUnicode_.begin(), namedUnicode_.end());
  namedUnicodeObject_ = NewObject();
  WriteStream(rc, namedUnicodeObject_, "", UnicodeMap(namedUnicode_));
}

void PdfWriter::WriteOwnFont(RunContext& rc) {
  // velm's own glyphs: a Type 3 font, one procedure a glyph.
  std::string procs, widths, encoding;
  std::set<std::string> names;
  std::vector<std::pair<int, char32_t>> ownCodes;
  int first = 255, last = 0;
  for (const TextFontSet::OwnGlyph& g : fontSet_.ownGlyphs) {
    first = std::min<int>(first, g.code);
    last = std::max<int>(last, g.code);
  }
  std::vector<double> advance(256, 0);
  for (const TextFontSet::OwnGlyph& g : fontSet_.ownGlyphs) {
    std::string name = g.name;
    while (!names.insert(name).second) name += ".alt";  // the two substitutes
    const int proc = NewObject();
    WriteStream(rc, proc, "", GlyphProcedure(g.shape));
    procs += " /" + name + " " + std::to_string(proc) + " 0 R";
    encoding += " " + std::to_string(g.code) + " /" + name;
    advance[g.code] = g.shape.advance;
    ownCodes.emplace_back(g.code, g.unicode);
  }
  if (first > last) first = last = 32;
  for (int c = first; c <= last; ++c)
    AddNum(widths, advance[static_cast<std::size_t>(c)]), widths += ' ';
  const int ownUnicode = NewObject();
  WriteStream(rc, ownUnicode, "", UnicodeMap(ownCodes));
  ownFont_.object = NewObject();
  const GlyphCell& cell = fontSet_.ownCell;
  std::string box = "[0 ";
  AddNum(box, std::floor(cell.bottom));
  box += " 1200 ";
  AddNum(box, std::ceil(cell.Top()));
  box += "]";
  const int descriptor = NewObject();
  std::string d = "<< /Type /FontDescriptor /FontName /VelmGlyphs /Flags 4 /FontBBox " + box +
                  " /ItalicAngle 0 /Ascent ";
  AddNum(d, std::ceil(cell.Top()));
  d += " /Descent ";
  AddNum(d, std::floor(cell.bottom));
  d += " /CapHeight ";
  AddNum(d, std::ceil(cell.Top()));
  d += " /StemV 80 >>";
  WriteObject(rc, descriptor, d);
  std::string font =
      "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox " + box +
      " /FontDescriptor " + std::to_string(descriptor) + " 0 R /Resources << >> /CharProcs <<" +
      procs + " >> /Encoding << /Type /Encoding /Differences [" + encoding + " ] >> /FirstChar " +
      std::to_string(first) + " /LastChar " + std::to_string(last) + " /Widths [" + widths +
      "] /ToUnicode " + std::to_string(ownUnicode) + " 0 R >>";
  WriteObject(rc, ownFont_.object, font);
  if (missingFont_.object == 0) return;
  // The glyphs asked by name that the embedded fonts lack: velm's
  // substitute under each one's code, which the ToUnicode map of the glyphs
  // asked by name gives its character.
  int substitute = 0;
  for (const TextFontSet::OwnGlyph& g : fontSet_.ownGlyphs)
    if (g.unicode == 0xFFFD && g.shape.advance == GlyphCell::kWidth && substitute == 0) {
      substitute = NewObject();
      WriteStream(rc, substitute, "", GlyphProcedure(g.shape));
    }
  std::string missing, missingWidths;
  int from = 256, to = 0;
  for (int c = 1; c < 256; ++c)
    if (missingFont_.shown.Has(c)) {
      from = std::min(from, c);
      to = c;
    }
  if (from > to || substitute == 0) from = to = 32;
  for (int c = from; c <= to; ++c) {
    const bool used = missingFont_.shown.Has(c) && substitute != 0;
    if (used) missing += " " + std::to_string(c) + " /substitute";
    AddNum(missingWidths, used ? GlyphCell::kWidth : 0);
    missingWidths += ' ';
  }
  WriteObject(
      rc, missingFont_.object,
      "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox " + box +
          " /FontDescriptor " + std::to_string(descriptor) + " 0 R /Resources << >> /CharProcs <<" +
          (substitute == 0 ? "" : " /substitute " + std::to_string(substitute) + " 0 R") +
          " >> /Encoding << /Type /Encoding /Differences [" + missing + " ] >> /FirstChar " +
          std::to_string(from) + " /LastChar " + std::to_string(to) + " /Widths [" + missingWidths +
          "] /ToUnicode " + std::to_string(namedUnicodeObject_) + " 0 R >>");
}

void PdfWriter::WriteFonts(RunContext& rc) {
  std::string resources = "<<";
  // The glyphs asked by name share their ToUnicode map with velm's
  // substitutes for those the embedded fonts lack.
  if (!namedFonts_.empty() || missingUsed_) WriteNamedEncoding(rc);
  if (missingUsed_) missingFont_.object = NewObject();
  if (ownUsed_ || missingUsed_) {
    WriteOwnFont(rc);
    resources += " " + ownFont_.resource + " " + std::to_string(ownFont_.object) + " 0 R";
  }
  if (missingUsed_)
    resources += " " + missingFont_.resource + " " + std::to_string(missingFont_.object) + " 0 R";
  PdfFontEmbedder& embedder = *embedder_;
  if (!baseFonts_.empty()) WriteBaseEncoding(rc);
  const GlyphChoices baseGlyphs = BaseGlyphChoices(fontSet_);
  for (const auto& [name, f] : baseFonts_) {
    embedder.Add(f.object, name, f.blank, baseGlyphs, f.shown, baseUnicodeObject_);
    resources += " " + f.resource + " " + std::to_string(f.object) + " 0 R";
  }
  GlyphChoices namedGlyphs;
  std::sort(namedUnicode_.begin(), namedUnicode_.end());
  for (const auto& [name, code] : namedCodes_) {
    const auto u = std::lower_bound(namedUnicode_.begin(), namedUnicode_.end(),
                                    std::pair<int, char32_t>(code, 0));
    const char32_t c = u != namedUnicode_.end() && u->first == code ? u->second : 0;
    namedGlyphs[static_cast<std::size_t>(code)] = NamedGlyphChoices(name, c);
  }
  for (const auto& named : namedFonts_) {
    const std::string& base = named.first;
    const FontRef& f = named.second;
    const auto it = std::find_if(baseFonts_.begin(), baseFonts_.end(),
                                 [&b = base](const auto& e) { return e.second.resource == b; });
    if (it == baseFonts_.end()) continue;
    embedder.Add(f.object, it->first, it->second.blank, namedGlyphs, f.shown, namedUnicodeObject_);
    resources += " " + f.resource + " " + std::to_string(f.object) + " 0 R";
  }
  for (std::size_t k = 0; k < systemFonts_.size(); ++k) {
    systemGlyphs_.WriteFont(rc, *this, static_cast<int>(k), systemFonts_[k].object, UnicodeMap);
    resources +=
        " " + systemFonts_[k].resource + " " + std::to_string(systemFonts_[k].object) + " 0 R";
  }
  embedder.Finish(rc, *this);
  resources += " >>";
  WriteObject(rc, fontsObject_, resources);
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

// The cross-reference table as a compressed stream (which the object
// streams need): a type, an offset or object stream, and a generation or
// place, in as few bytes as the largest number takes.
void PdfWriter::WriteCrossReferences(RunContext& rc, const std::string& id) {
  const int self = NewObject();
  const uint64_t at = written_;
  offsets_[static_cast<std::size_t>(self - 1)] = at;
  int width = 1;
  while (width < 8 && (at >> (8 * width)) != 0) ++width;
  std::string entries;
  entries.reserve((offsets_.size() + 1) * static_cast<std::size_t>(width + 3));
  auto add = [&](int type, uint64_t field, unsigned second) {
    entries += static_cast<char>(type);
    for (int b = width - 1; b >= 0; --b) entries += static_cast<char>((field >> (8 * b)) & 0xFF);
    entries += static_cast<char>((second >> 8) & 0xFF);
    entries += static_cast<char>(second & 0xFF);
  };
  add(0, 0, 0xFFFF);
  for (uint64_t off : offsets_) {
    if (off & kPacked)
      add(2, (off & ~kPacked) >> 20, static_cast<unsigned>(off & 0xFFFFF));
    else
      add(1, off, 0);
  }
  const std::string dictionary = "/Type /XRef /Size " + std::to_string(offsets_.size() + 1) +
                                 " /W [1 " + std::to_string(width) +
                                 " 2] /Root 1 0 R /Info 3 0 R /ID [<" + id + "> <" + id +
                                 ">] /Filter /FlateDecode";
  WriteStream(rc, self, dictionary, Deflated(entries, kCopiedLevel));
  Raw(rc, "startxref\n" + std::to_string(at) + "\n%%EOF\n");
}

void PdfWriter::BeginSide(RunContext&) {
  content_.clear();
  forms_.clear();
  states_.assign(1, State{});
  inText_ = false;
  penMoved_ = true;
  lineValid_ = false;
  leading_ = -1;
  color_ = kNoColor;
}

// The sides' content streams are compressed while the next sides are
// composed (the compression is most of a text job's time); the sides are
// written in their order once done.
void PdfWriter::EndSide(RunContext& rc, const SideEnd& end) {
  EndText();
  while (states_.size() > 1) Pop();
  const SheetGeometry& g = rc.geometry;
  std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ";
  AddNum(page, g.paperWidth);
  page += ' ';
  AddNum(page, g.paperHeight);
  page += "]";
  // The sheet is drawn on the paper held upright; a landscape sheet is
  // shown turned, as it is read.
  if (g.landscape) page += " /Rotate 90";
  page += " /Resources << /Font " + std::to_string(fontsObject_) + " 0 R";
  if (!forms_.empty()) page += " /XObject <<" + forms_ + " >>";
  page += " >> /Contents ";
  if (filling_.size() == batch_.size()) batch_.emplace_back();
  batch_[filling_.size()].swap(content_);
  batchBytes_ += batch_[filling_.size()].size();
  filling_.push_back({std::move(page), std::max(1, end.copies)});
  content_.clear();
  if (filling_.size() == 8 || batchBytes_ > (1u << 19)) HandOverSides(rc);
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

void PdfWriter::Num(double v) { AddNum(content_, v); }

// The next baseline straight below the last one is "T*" (the leading set
// once); any other position is a text matrix, and a page has a few dozen
// baselines, the same on every page: each one's operator is formatted once
// per run.
void PdfWriter::EmitPosition(double x, double y) {
  if (nextLinePending_) {
    Emit("T*\n");
    nextLinePending_ = false;
  }
  // The leading is set once a text object, by the first step down; the
  // positions are rounded, their differences nearly equal. The step itself
  // goes with the line's first run (its ' operator).
  if (lineValid_ && x == lineX_ && y < lineY_ &&
      (leading_ < 0 || std::abs(lineY_ - y - leading_) < 1e-6)) {
    if (leading_ < 0) {
      leading_ = RoundedTo(lineY_ - y, 4);
      Num(leading_);
      Emit(" TL\n");
    }
    nextLinePending_ = true;
  } else if (lineValid_) {
    // A step from the line before (a continuation mark and back): shorter
    // than a matrix.
    Num(x - lineX_);
    Emit(" ");
    Num(y - lineY_);
    Emit(" Td\n");
  } else {
    uint64_t kx, ky;
    std::memcpy(&kx, &x, sizeof kx);
    std::memcpy(&ky, &y, sizeof ky);
    const uint64_t key = ky ^ (kx * 0x9E3779B97F4A7C15ull);
    auto it = positions_.find(key);
    if (it == positions_.end()) {
      if (positions_.size() > 4096) positions_.clear();
      it = positions_.emplace(key, Nums({1, 0, 0, 1, x, y}, "Tm")).first;
    }
    Emit(it->second);
  }
  lineValid_ = true;
  lineX_ = x;
  lineY_ = y;
  textX_ = x;
}

void PdfWriter::EndText() {
  nextLinePending_ = false;
  if (!inText_) return;
  Emit("ET\n");
  inText_ = false;
  lineValid_ = false;
}

void PdfWriter::Push() {
  EndText();
  Emit("q\n");
  leading_ = -1;
  State s = states_.back();
  states_.push_back(s);
}

void PdfWriter::Pop() {
  EndText();
  if (states_.size() <= 1) return;
  Emit("Q\n");
  leading_ = -1;
  states_.pop_back();
}

void PdfWriter::ResetState(RunContext&) {
  EndText();
  while (states_.size() > 1) Pop();
  Push();
  color_ = kNoColor;
  // Each virtual page starts in the plain style, as composition has it.
  style_ = TextStyle{};
}

void PdfWriter::BeginSheetHeader(RunContext& rc) {
  if (!rc.geometry.landscape) return;
  Push();
  Emit(Nums({0, 1, -1, 0, RoundedTo(rc.geometry.paperWidth, 1), 0}, "cm"));
}

void PdfWriter::EndSheetHeader(RunContext& rc) {
  if (rc.geometry.landscape) Pop();
}

void PdfWriter::EnterCell(RunContext& rc) {
  EndText();
  const CellFrame f = FrameOfCell(rc);
  if (f.turn == CellFrame::Turn::Quarter)
    Emit(Nums({0, 1, -1, 0, RoundedTo(rc.geometry.paperWidth, 1), 0}, "cm"));
  else if (f.turn == CellFrame::Turn::ThreeQuarters)
    Emit(Nums({0, -1, 1, 0, 0, RoundedTo(rc.geometry.paperHeight, 1)}, "cm"));
  const double sx = RoundedTo(f.scaleX, 4), sy = RoundedTo(f.scaleY, 4);
  Emit(Nums({sx, 0, 0, sy, RoundedTo(f.placeX, 1) + sx * RoundedTo(f.shiftX, 1),
             RoundedTo(f.placeY, 1) + sy * RoundedTo(f.shiftY, 1)},
            "cm"));
}

void PdfWriter::BeginPageSetup(RunContext& rc, int page) {
  EndText();
  const SwitchTable& t = rc.switches;
  const SheetGeometry& pc = rc.geometry;
  const double w = RoundedTo(pc.paperWidth, 1), h = RoundedTo(pc.paperHeight, 1);
  const BorderKw border = t.Border();
  const double o = kShadowOffset;
  if (border == BorderKw::DropShadow) {
    Push();
    Emit("0 g\n");
    Emit(Nums({w, h - o}, "m"));
    Emit(Nums({w + o, h - o}, "l"));
    Emit(Nums({w + o, -o}, "l"));
    Emit(Nums({o, -o}, "l"));
    Emit(Nums({o, 0}, "l"));
    Emit(Nums({w, 0}, "l"));
    Emit("h f\n");
    Pop();
  }
  if (border == BorderKw::DropShadow || border == BorderKw::Box) {
    Push();
    Emit(Nums({0, 0, w, h}, "re"));
    Emit("1 w S\n");
    Pop();
  }
  const bool vheader = t.On(Sw::VHeader);
  const bool gray = t.On(Sw::VHGray);
  if (vheader && gray) {
    const HeaderBar bar = BarOfHeader(rc.switches, rc.geometry);
    const double a = RoundedTo(bar.a, 1), b = RoundedTo(bar.b, 1), c = RoundedTo(bar.c, 1),
                 d = RoundedTo(bar.d, 1);
    Push();
    if (bar.underline) {
      Emit(Nums({a, c}, "m"));
      Emit(Nums({b, c}, "l"));
      Emit("0.5 w S\n");
    } else {
      Emit(Nums({RoundedTo(bar.gray, 1)}, "g"));
      Emit(Nums({a, c, b - a, d - c}, "re"));
      Emit("f\n");
    }
    Pop();
  }
  if (page == kPostScriptPage) {
    if (!vheader) return;
    Push();
  }
  Emit(Nums({RoundedTo(pc.textScaleX, 4), 0, 0, RoundedTo(pc.textScaleY, 4), 0, 0}, "cm"));
  if (!vheader) return;
  if (gray) {
    Push();
    Emit(Nums({RoundedTo(t.Value2(Sw::VHGray) / 100.0, 1)}, "g"));
  }
  MoveTo(rc, pc.textLeft, pc.textTop + kVHeaderLines * pc.lineHeight);
  SelectFont(rc, t.Text(Sw::HFont), kBodyFontSize);
}

void PdfWriter::BeginTextBody(RunContext& rc) {
  const SwitchTable& t = rc.switches;
  if (t.On(Sw::VHeader) && t.On(Sw::VHGray)) Pop();
  SelectFont(rc, t.Text(Sw::Font), kBodyFontSize);
  MoveTo(rc, rc.geometry.textLeft, rc.geometry.textTop);
}

void PdfWriter::EndPlacedHeader(RunContext& rc) {
  if (rc.switches.On(Sw::VHGray)) Pop();
  Pop();
}

void PdfWriter::SelectFont(RunContext&, std::string_view name, double size) {
  State& s = states_.back();
  s.font = FontNamed(name.substr(0, 40));
  s.size = size;
}

void PdfWriter::MoveTo(RunContext&, double x, double y) {
  penX_ = RoundedTo(x, 2);
  penY_ = RoundedTo(y, 2);
  penMoved_ = true;
}

void PdfWriter::UseFont(const FontRef* font, double size) {
  State& s = states_.back();
  if (s.shownFont == font && s.shownSize == size) return;
  Emit(font->resource);
  Emit(" ");
  Num(size);
  Emit(" Tf\n");
  s.shownFont = font;
  s.shownSize = size;
}

// The face of a font for a style: Courier-Bold, Times-Italic,
// Helvetica-BoldOblique, Palatino-Italic ... The names tried are those the
// PostScript output tries; a standard font without such a face (Bookman-Light
// has no Bookman-Bold) keeps its regular face there, and so it does here.
std::string StyledFontName(std::string_view font, bool bold, bool italic) {
  if (!bold && !italic) return std::string(font);
  std::string_view stem = font;
  for (std::string_view suffix : {"-Roman", "-Regular", "-Book", "-Medium", "-Normal", "-Light"})
    if (stem.size() > suffix.size() && stem.ends_with(suffix)) {
      stem.remove_suffix(suffix.size());
      break;
    }
  const std::string_view oblique = bold && italic ? "-BoldOblique" : bold ? "-Bold" : "-Oblique";
  const std::string_view slanted = bold && italic ? "-BoldItalic" : bold ? "-Bold" : "-Italic";
  for (std::string_view face : {oblique, slanted}) {
    std::string name = std::string(stem) + std::string(face);
    if (IsStandardFont(name)) return name;
  }
  if (IsStandardFont(font)) return std::string(font);
  // A font of the reader's own: its faces named as the standard ones are.
  return std::string(stem) + std::string(stem.starts_with("Times") ? slanted : oblique);
}

void PdfWriter::ShowRun(std::string_view run, Face face) {
  State& s = states_.back();
  if (s.font == nullptr) s.font = FontNamed("Courier");
  if (face == Face::Named) {
    ShowNamedRun(run);
    return;
  }
  if (face == Face::Base) {
    const FontRef* font = StyledFont(s.font);
    UseFont(font, s.size);
    MarkShownCodes(run, font->shown);
  } else {
    // The own glyphs' 600 units are the base font's blank.
    UseFont(&ownFont_, s.size * s.font->blank / 600);
    ownUsed_ = true;
  }
  if (run.empty()) return;
  Advance(StringLength(run));
  EmitShow(run);
}

// The face of the selected font that the current style asks for.
const PdfWriter::FontRef* PdfWriter::StyledFont(const FontRef* font) {
  if (!style_.bold && !style_.italic) return font;
  const FontRef*& face = font->faces[style_.bold && style_.italic ? 2 : style_.bold ? 0 : 1];
  if (face != nullptr) return face;
  const auto it = std::find_if(baseFonts_.begin(), baseFonts_.end(),
                               [&](const auto& e) { return &e.second == font; });
  if (it == baseFonts_.end()) return font;
  face = FontNamed(StyledFontName(it->first, style_.bold, style_.italic));
  return face;
}

// Glyphs asked by name come as codes of the run's slots, whose
// "/uniXXXX/name" pairs are looked up; the glyph list's
// name (the second) is what the standard fonts know them by, and the
// first gives the character for the ToUnicode map. Past the 255 codes of
// the encoding a glyph prints as velm's substitute.
// A glyph's code in the second encoding, from its pair of names
// ("/uniXXXX/name"): the glyph list's name (the second) is what the
// standard fonts know it by, the first gives the character for the
// ToUnicode map. kNoGlyph for a pair without names, kSubstitute past the
// encoding's 255 codes, kMissing added where the font embedded for `font`
// has no such glyph (drawn as the PostScript output draws it where the
// printer's font has none).
int PdfWriter::AssignNamedCode(std::string_view pair, const FontRef* font) {
  const std::size_t i = pair.find('/');
  const std::size_t second = i == std::string_view::npos ? i : pair.find('/', i + 1);
  if (second == std::string_view::npos) return kNoGlyph;
  const std::string_view first = pair.substr(i + 1, second - i - 1);
  std::size_t end = second + 1;
  while (end < pair.size() && pair[end] != '/' && pair[end] != ' ') ++end;
  std::string_view name = pair.substr(second + 1, end - second - 1);
  if (name.empty()) name = first;
  const auto it = namedCodes_.find(name);
  if (it != namedCodes_.end()) return it->second;
  const int code = static_cast<int>(namedCodes_.size()) + 1;
  if (code > 255) return kSubstitute;
  char32_t c = 0;
  const std::string_view hex = first.starts_with("uni") ? first.substr(3) : first.substr(1);
  for (char h : hex) {
    const int v = h >= '0' && h <= '9' ? h - '0' : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
    if (v < 0) break;
    c = c * 16 + static_cast<char32_t>(v);
  }
  bool missing = false;
  for (const auto& [fontName, f] : baseFonts_)
    if (&f == font) missing = !embedder_->HasGlyph(fontName, NamedGlyphChoices(name, c));
  namedCodes_.emplace(std::string(name), code);
  namedUnicode_.emplace_back(code, c);
  return missing ? kMissing + code : code;
}

// The run's codes stand for the run's glyphs asked by name; each slot's
// code is found once for the document. A glyph the embedded font lacks is
// velm's substitute under its code (its character still found in the
// text), one past the encoding's codes velm's own substitute; each in its
// place among the others.
void PdfWriter::ShowNamedRun(std::string_view shown) {
  const FontRef* font = StyledFont(states_.back().font);
  enum class Kind { kNamed, kMissing, kSubstitute } kind = Kind::kNamed;
  std::string codes;  // the octal codes of the kind pending
  std::size_t count = 0;
  auto show = [&] {
    if (count == 0) return;
    State& s = states_.back();
    if (kind == Kind::kSubstitute) {
      ShowRun(codes, Face::Own);
    } else {
      const FontRef* shownIn = kind == Kind::kNamed ? NamedTwin(font) : &missingFont_;
      if (kind == Kind::kMissing) missingUsed_ = true;
      // The own glyphs' 600 units are the base font's blank.
      UseFont(shownIn, kind == Kind::kNamed ? s.size : s.size * s.font->blank / 600);
      Advance(count);
      EmitShow(codes);
    }
    codes.clear();
    count = 0;
  };
  if (namedSlots_ != nullptr)
    ForEachNamedGlyphSlot(shown, [&](uint16_t slot) {
      if (slot >= namedSlots_->names.size()) return;
      if (systemGlyphCache_ != nullptr &&
          systemGlyphs_.Place(*systemGlyphCache_, CharacterOfNamePair(namedSlots_->names[slot]))
                  .font >= 0) {
        show();
        ShowSystemGlyph(slot);
        return;
      }
      if (slot >= codeOfSlot_.size()) codeOfSlot_.resize(slot + std::size_t{1}, kUnknown);
      int& code = codeOfSlot_[slot];
      if (code == kUnknown) code = AssignNamedCode(namedSlots_->names[slot], font);
      if (code == kNoGlyph) return;
      const Kind k = code == kSubstitute ? Kind::kSubstitute
                     : code >= kMissing  ? Kind::kMissing
                                         : Kind::kNamed;
      const int shownCode = k == Kind::kSubstitute ? 0300
                            : k == Kind::kMissing  ? code - kMissing
                                                   : code;
      if (k != kind) {
        show();
        kind = k;
      }
      if (k != Kind::kSubstitute)
        (k == Kind::kNamed ? NamedTwin(font) : &missingFont_)->shown.codes[shownCode & 0xFF] = true;
      const char octal[4] = {'\\', static_cast<char>('0' + (shownCode >> 6)),
                             static_cast<char>('0' + ((shownCode >> 3) & 7)),
                             static_cast<char>('0' + (shownCode & 7))};
      codes.append(octal, 4);
      ++count;
    });
  show();
}

// A glyph of the system's fonts: its code in its Type 3 font, whose 600
// units are the base font's blank, as velm's own glyphs' are.
bool PdfWriter::ShowSystemGlyph(uint16_t slot) {
  const PdfSystemGlyphs::Placed p =
      systemGlyphs_.Place(*systemGlyphCache_, CharacterOfNamePair(namedSlots_->names[slot]));
  if (p.font < 0) return false;
  while (static_cast<int>(systemFonts_.size()) <= p.font) {
    FontRef f;
    f.resource = "/VelmY" + std::to_string(systemFonts_.size() + 1);
    f.object = NewObject();
    systemFonts_.push_back(f);
  }
  State& s = states_.back();
  UseFont(&systemFonts_[static_cast<std::size_t>(p.font)], s.size * s.font->blank / 600);
  Advance(static_cast<std::size_t>(p.columns));
  const char octal[4] = {'\\', static_cast<char>('0' + (p.code >> 6)),
                         static_cast<char>('0' + ((p.code >> 3) & 7)),
                         static_cast<char>('0' + (p.code & 7))};
  if (p.columns > 0) {
    EmitShow(std::string_view(octal, 4));
    return true;
  }
  // A mark, shown half a column back, over the character before it.
  Emit("[300 (");
  Emit(std::string_view(octal, 4));
  Emit(")] TJ\n");
  return true;
}

// A run takes as many blanks as it has characters, as the PostScript output
// measures a styled run; its background and underline are drawn first, under
// it, where and as wide as the PostScript output draws them.
void PdfWriter::Advance(std::size_t characters) {
  const State& s = states_.back();
  const double width = static_cast<double>(characters) * s.font->blank * s.size / 1000;
  if (style_.underline || style_.background != kNoColor) Decorate(width);
  textX_ += width;
}

// A run shown where the text stands, or on the next line (' steps first).
void PdfWriter::EmitShow(std::string_view text) {
  Emit("(");
  Emit(text);
  Emit(nextLinePending_ ? ") '\n" : ") Tj\n");
  nextLinePending_ = false;
}

void PdfWriter::Decorate(double width) {
  const double x = textX_, y = lineY_;
  EndText();
  if (style_.background != kNoColor) {
    Emit("q\n");
    Emit(RgbColor(style_.background));
    Emit(Nums({x, y - 0.22 * pitch_, width, pitch_}, "re"));
    Emit("f\nQ\n");
  }
  // The underline in the text's colour, a little below the baseline.
  if (style_.underline) Emit(Nums({x, y - 1.5, width, 0.6}, "re") + "f\n");
  Emit("BT\n");
  inText_ = true;
  EmitPosition(x, y);
}

void PdfWriter::ShowLine(RunContext& rc, std::string_view runs, Face face) {
  pitch_ = rc.geometry.lineHeight;
  namedSlots_ = &rc.namedGlyphs;
  systemGlyphCache_ = &rc.systemGlyphs;
  if (!inText_) {
    Emit("BT\n");
    inText_ = true;
    penMoved_ = true;
  }
  if (penMoved_) {
    EmitPosition(penX_, penY_);
    penMoved_ = false;
  }
  // The runs are PostScript string texts: a ")" that is not escaped closes
  // a run, and the operator after it names the run's face.
  // Most lines hold none: the search runs at memchr's speed.
  std::size_t start = 0;
  for (std::size_t from = 0; from < runs.size();) {
    const void* hit = std::memchr(runs.data() + from, ')', runs.size() - from);
    if (hit == nullptr) break;
    const std::size_t i = static_cast<std::size_t>(static_cast<const char*>(hit) - runs.data());
    std::size_t b = i;
    while (b > start && runs[b - 1] == '\\') --b;
    from = i + 1;
    if ((i - b) % 2 == 1) continue;  // escaped
    const std::size_t open = runs.find('(', i);
    if (open == std::string_view::npos) break;
    const std::string_view op = runs.substr(i, open - i);
    const Face of = op.find("VELM$gshow") != std::string_view::npos ? Face::Own
                    : op.find("VELM$x") != std::string_view::npos   ? Face::Named
                                                                    : Face::Base;
    ShowRun(runs.substr(start, i - start), of);
    start = open + 1;
    from = start;
  }
  ShowRun(runs.substr(start), face);
}

void PdfWriter::ContinuationMark(RunContext&, double x, double y) {
  if (!inText_) {
    Emit("BT\n");
    inText_ = true;
  }
  EmitPosition(RoundedTo(x, 2), RoundedTo(y, 2));
  ShowRun("+", Face::Base);
  // The pen stays at the start of its line.
  penMoved_ = true;
}

void PdfWriter::SetTextStyle(RunContext&, const TextStyle& style) {
  style_ = style;
  if (style.color == color_) return;
  color_ = style.color;
  if (style.color == kNoColor) {
    Emit("0 g\n");
    return;
  }
  Emit(RgbColor(style.color));
}

void PdfWriter::WriteCompressedStream(RunContext& rc, int number, std::string_view dictionary,
                                      std::string_view data) {
  if (data.empty()) {
    WriteStream(rc, number, dictionary, data);
    return;
  }
  WriteStream(rc, number, std::string(dictionary) + " /Filter /FlateDecode",
              Deflated(data, kCopiedLevel));
}

void PdfWriter::AddOptionalContentGroup(int number, bool printed) {
  const std::string ref = " " + std::to_string(number) + " 0 R";
  groups_ += ref;
  if (!printed) hiddenGroups_ += ref;
}

void PdfWriter::PlaceForm(RunContext&, const PlacedForm& placed) {
  if (placed.form != 0) {
    Push();
    const double* c = placed.clip;
    Emit(Nums({c[0], c[1]}, "m"));
    Emit(Nums({c[2], c[3]}, "l"));
    Emit(Nums({c[4], c[5]}, "l"));
    Emit(Nums({c[6], c[7]}, "l"));
    Emit("h W n\n");
    const double* m = placed.matrix;
    Emit(Nums({m[0], m[1], m[2], m[3], m[4], m[5]}, "cm"));
    const std::string name = "/P" + std::to_string(placed.form);
    Emit(name + " Do\n");
    const std::string entry = " " + name + " " + std::to_string(placed.form) + " 0 R";
    if (forms_.find(entry) == std::string::npos) forms_ += entry;
    for (const PlacedForm::Over& o : placed.over) {
      const std::string over = "/P" + std::to_string(o.form);
      const double* a = o.matrix;
      Emit("q " + Nums({a[0], a[1], a[2], a[3], a[4], a[5]}, "cm") + over + " Do Q\n");
      const std::string e = " " + over + " " + std::to_string(o.form) + " 0 R";
      if (forms_.find(e) == std::string::npos) forms_ += e;
    }
    Pop();
  }
}

}  // namespace velm
