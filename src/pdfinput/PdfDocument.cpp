/*
 * Copies objects of a PDF read through qpdf into the output under new numbers, and answers
 * questions about field values and printable layers. Serialized turns an object into text; for an
 * indirect one it assigns a number, remembers it in copied and queues the object in toWrite.
 * WriteQueued then writes the queue, including what the written objects add to it, so it must run
 * after references have been handed out. The states that ReadOptionalContent stores in groups
 * decide what Printed answers, so they must be read first.
 */
#include "pdfinput/PdfDocument.h"

#include <algorithm>
#include <cstdlib>

#include "device/Device.h"
#include "runtime/RunContext.h"

namespace velm {

PdfDocument::~PdfDocument() {
  if (pdf != nullptr) q->qpdf_cleanup(&pdf);
}

std::string PdfDocument::Error() {
  if (!q->qpdf_has_error(pdf)) return {};
  // Fetching the error also clears it in qpdf, so a second call reports nothing until another
  // error occurs.
  const char* detail = q->qpdf_get_error_message_detail(pdf, q->qpdf_get_error(pdf));
  return detail != nullptr && *detail != 0 ? detail : "unreadable";
}

// With byReference false the object's own body is given, as WriteQueued needs; otherwise an
// indirect object would be written as a mere reference to itself.
std::string PdfDocument::Serialized(qpdf_oh h, bool byReference) {
  if (byReference && q->qpdf_oh_is_indirect(pdf, h)) {
    int number = copied.Find(Id(h));
    if (number == 0) {
      number = sink->NewObject();
      // The number is stored before the object is written, so objects that point at each other,
      // such as a child and its /Parent, end in a reference instead of endless recursion.
      copied.Set(Id(h), number);
      toWrite.emplace_back(h, number);
    }
    return std::to_string(number) + " 0 R";
  }
  switch (q->qpdf_oh_get_type_code(pdf, h)) {
    case ot_array: {
      std::string out = "[";
      const int n = q->qpdf_oh_get_array_n_items(pdf, h);
      for (int i = 0; i < n; ++i) out += Serialized(q->qpdf_oh_get_array_item(pdf, h, i)) + " ";
      return out + "]";
    }
    case ot_dictionary:
      return "<<" + Entries(h, {}) + " >>";
    default:
      // The binary form writes strings in hex, so arbitrary bytes survive.
      return q->qpdf_oh_unparse_binary(pdf, h);
  }
}

// The keys are taken first: qpdf walks one dictionary at a time.
std::string PdfDocument::Entries(qpdf_oh dict, std::initializer_list<std::string_view> without) {
  std::vector<std::string> keys;
  q->qpdf_oh_begin_dict_key_iter(pdf, dict);
  while (q->qpdf_oh_dict_more_keys(pdf)) keys.emplace_back(q->qpdf_oh_dict_next_key(pdf));
  std::string out;
  for (const std::string& key : keys) {
    // The names in without carry their slash, as qpdf's keys do.
    if (std::find(without.begin(), without.end(), key) != without.end()) continue;
    const qpdf_oh value = q->qpdf_oh_get_key(pdf, dict, key.c_str());
    // A null value means the same as a missing key.
    if (q->qpdf_oh_is_null(pdf, value)) continue;
    out += " ";
    // The key comes decoded; unparsing it as a name puts back escapes such as #20 for a space.
    out += q->qpdf_oh_unparse(pdf, q->qpdf_oh_new_name(pdf, key.c_str()));
    out += " " + Serialized(value);
  }
  return out;
}

// Streams keep their filters and data as they are.
void PdfDocument::WriteQueued(RunContext& rc) {
  while (!toWrite.empty()) {
    // The entry is copied and taken off first, because serializing it may add to the vector and
    // move its contents.
    const auto [h, number] = toWrite.back();
    toWrite.pop_back();
    if (q->qpdf_oh_get_type_code(pdf, h) != ot_stream) {
      sink->WriteObject(rc, number, Serialized(h, false));
      continue;
    }
    const qpdf_oh dict = q->qpdf_oh_get_dict(pdf, h);
    if (!groups.empty()) {
      // A form in a group that does not print draws nothing: Ghostscript
      // does not look at a form's group (it does at an image's).
      const qpdf_oh oc = Key(dict, "/OC");
      if (Is(Key(dict, "/Subtype"), "/Form") && !q->qpdf_oh_is_null(pdf, oc) && !Printed(oc)) {
        // References to this number may be written already, so an object has to exist under it: a
        // form with an empty box and no content.
        sink->WriteStream(rc, number, "/Type /XObject /Subtype /Form /BBox [0 0 0 0]", "");
        continue;
      }
    }
    // /Length is left out because the sink receives the data with its size.
    const std::string entries = Entries(dict, {"/Length"});
    unsigned char* data = nullptr;
    std::size_t length = 0;
    QPDF_BOOL filtered = QPDF_FALSE;
    // Nothing is decoded, so the /Filter among the entries still describes the data.
    q->qpdf_oh_get_stream_data(pdf, h, qpdf_dl_none, &filtered, &data, &length);
    sink->WriteStream(rc, number, entries,
                      std::string_view(reinterpret_cast<const char*>(data), length));
    // qpdf allocates the buffer with malloc and leaves it to the caller, so it is released once
    // the sink has returned.
    std::free(data);
  }
}

std::string PdfDocument::RawData(qpdf_oh stream) {
  unsigned char* data = nullptr;
  std::size_t length = 0;
  QPDF_BOOL filtered = QPDF_FALSE;
  q->qpdf_oh_get_stream_data(pdf, stream, qpdf_dl_none, &filtered, &data, &length);
  std::string out(reinterpret_cast<const char*>(data), length);
  std::free(data);
  return out;
}

// For raw data that goes under another dictionary: these two entries say how to decode it. An
// indirect value is queued, so WriteQueued has to follow.
std::string PdfDocument::FilterEntries(qpdf_oh stream) {
  std::string filters;
  const qpdf_oh dict = q->qpdf_oh_get_dict(pdf, stream);
  for (const char* key : {"/Filter", "/DecodeParms"}) {
    const qpdf_oh value = Key(dict, key);
    if (!q->qpdf_oh_is_null(pdf, value))
      filters += std::string(" ") + key + " " + Serialized(value);
  }
  return filters;
}

// Anything but a string gives an empty text, so callers need no test for a missing key. The length
// is passed on because the text may contain a NUL.
std::string PdfDocument::Text(qpdf_oh h) const {
  if (!q->qpdf_oh_is_string(pdf, h)) return {};
  const char* value = nullptr;
  std::size_t length = 0;
  if (!q->qpdf_oh_get_value_as_utf8(pdf, h, &value, &length) || value == nullptr) return {};
  return std::string(value, length);
}

// The corners may come in either order: [200 50 100 80] becomes 100 50 200 80. On failure r is
// left as it was, so a default in it stays.
bool PdfDocument::Rect(qpdf_oh h, double (&r)[4]) const {
  if (!q->qpdf_oh_is_array(pdf, h) || q->qpdf_oh_get_array_n_items(pdf, h) != 4) return false;
  double v[4];
  for (int k = 0; k < 4; ++k) {
    const qpdf_oh item = q->qpdf_oh_get_array_item(pdf, h, k);
    if (!q->qpdf_oh_is_number(pdf, item)) return false;
    v[k] = q->qpdf_oh_get_numeric_value(pdf, item);
  }
  r[0] = std::min(v[0], v[2]);
  r[1] = std::min(v[1], v[3]);
  r[2] = std::max(v[0], v[2]);
  r[3] = std::max(v[1], v[3]);
  return true;
}

// The nearest value wins: the field's own, then its parent's and so on up; a null handle if none
// has the key.
qpdf_oh PdfDocument::Inherited(qpdf_oh field, const char* key) const {
  // A bound on the depth: a field tree that loops ends here.
  for (int depth = 0; depth < 32 && IsDict(field); ++depth) {
    const qpdf_oh value = Key(field, key);
    if (!q->qpdf_oh_is_null(pdf, value)) return value;
    field = Key(field, "/Parent");
  }
  return q->qpdf_oh_new_null(pdf);
}

// The print state of each group: the default configuration's base state
// and its ON and OFF lists, then the print usage a group declares (which
// the configuration's print events apply).
void PdfDocument::ReadOptionalContent() {
  const qpdf_oh properties = Key(q->qpdf_get_root(pdf), "/OCProperties");
  if (!IsDict(properties)) return;
  const qpdf_oh list = Key(properties, "/OCGs");
  const qpdf_oh config = Key(properties, "/D");
  // A base state other than /OFF, or none, counts as on.
  const bool baseOff = Is(Key(config, "/BaseState"), "/OFF");
  // Accepts a single group where an array is expected.
  auto each = [&](qpdf_oh array, auto&& f) {
    if (IsDict(array)) {
      f(array);
      return;
    }
    if (!q->qpdf_oh_is_array(pdf, array)) return;
    const int n = q->qpdf_oh_get_array_n_items(pdf, array);
    for (int i = 0; i < n; ++i) f(q->qpdf_oh_get_array_item(pdf, array, i));
  };
  each(list, [&](qpdf_oh g) {
    // Groups are told apart by their object ids, which direct dictionaries lack.
    if (IsDict(g) && q->qpdf_oh_is_indirect(pdf, g)) groups[Id(g)] = !baseOff;
  });
  // Groups absent from /OCGs are ignored, so the lists cannot add new ones.
  auto set = [&](qpdf_oh g, bool on) {
    auto it = groups.find(Id(g));
    if (it != groups.end()) it->second = on;
  };
  each(Key(config, "/ON"), [&](qpdf_oh g) { set(g, true); });
  // Runs after the ON list, so a group named in both ends up off.
  each(Key(config, "/OFF"), [&](qpdf_oh g) { set(g, false); });
  // Comes last and overrides the lists: a group that is off on screen but has the print state /ON
  // is printed.
  each(list, [&](qpdf_oh g) {
    const qpdf_oh state = Key(Key(Key(g, "/Usage"), "/Print"), "/PrintState");
    if (Is(state, "/ON")) set(g, true);
    if (Is(state, "/OFF")) set(g, false);
  });
}

bool PdfDocument::Printed(qpdf_oh oc) const {
  // Content without a group is not restricted.
  if (!IsDict(oc)) return true;
  if (!Is(Key(oc, "/Type"), "/OCMD")) {
    auto it = groups.find(Id(oc));
    return it == groups.end() || it->second;
  }
  // A membership dictionary: its policy over its groups (the groups not
  // listed count as shown).
  const qpdf_oh members = Key(oc, "/OCGs");
  std::vector<bool> states;
  auto group = [&](qpdf_oh g) {
    if (!IsDict(g)) return;
    auto it = groups.find(Id(g));
    states.push_back(it == groups.end() || it->second);
  };
  if (IsDict(members)) {
    group(members);
  } else if (q->qpdf_oh_is_array(pdf, members)) {
    const int n = q->qpdf_oh_get_array_n_items(pdf, members);
    for (int i = 0; i < n; ++i) group(q->qpdf_oh_get_array_item(pdf, members, i));
  }
  // Without members there is nothing to judge by, so the content prints.
  if (states.empty()) return true;
  const bool anyOn = std::find(states.begin(), states.end(), true) != states.end();
  const bool anyOff = std::find(states.begin(), states.end(), false) != states.end();
  const std::string policy = Name(Key(oc, "/P"));
  // For one group on and one off, /AllOn and /AllOff fail while /AnyOff and the default, at least
  // one on, hold.
  if (policy == "/AllOn") return !anyOff;
  if (policy == "/AnyOff") return anyOff;
  if (policy == "/AllOff") return !anyOn;
  return anyOn;
}

void PdfDocument::HandOverGroups(RunContext& rc) {
  if (groupsHandedOver) return;
  // Set before the work and even when there are no groups, so later calls return at once.
  groupsHandedOver = true;
  if (groups.empty()) return;
  const qpdf_oh list = Key(Key(q->qpdf_get_root(pdf), "/OCProperties"), "/OCGs");
  const int n = q->qpdf_oh_get_array_n_items(pdf, list);
  // A group listed twice is handed over once, in the place where it first appears.
  std::vector<std::pair<int, int>> seen;
  for (int i = 0; i < n; ++i) {
    const qpdf_oh g = q->qpdf_oh_get_array_item(pdf, list, i);
    auto it = groups.find(Id(g));
    if (it == groups.end() || std::find(seen.begin(), seen.end(), it->first) != seen.end())
      continue;
    seen.push_back(it->first);
    // Gives a reference in the output's numbering, such as "7 0 R"; the sink gets the 7.
    const std::string ref = Serialized(g);
    sink->AddOptionalContentGroup(std::atoi(ref.c_str()), it->second);
  }
  // The references above have queued the group dictionaries themselves, which are written here.
  WriteQueued(rc);
}

}  // namespace velm
