// qpdf's C interface, loaded when the first PDF page is to be read. The
// library and the cryptography it links (GnuTLS) would otherwise be loaded
// and set up at the start of every run: a text job would start in 12 ms
// instead of 5 and take 9 MB instead of 3.
#pragma once

#include <qpdf/qpdf-c.h>

#include <string>

namespace velm {

struct QpdfLibrary {
// clang-format off
#define VELM_QPDF_FUNCTIONS(X) \
  X(qpdf_init) \
  X(qpdf_cleanup) \
  X(qpdf_read) \
  X(qpdf_set_suppress_warnings) \
  X(qpdf_set_attempt_recovery) \
  X(qpdf_has_error) \
  X(qpdf_get_error) \
  X(qpdf_more_warnings) \
  X(qpdf_next_warning) \
  X(qpdf_get_error_message_detail) \
  X(qpdf_allow_print_low_res) \
  X(qpdf_allow_print_high_res) \
  X(qpdf_is_encrypted) \
  X(qpdf_get_num_pages) \
  X(qpdf_get_page_n) \
  X(qpdf_get_object_by_id) \
  X(qpdf_push_inherited_attributes_to_page) \
  X(qpdf_oh_release_all) \
  X(qpdf_oh_get_type_code) \
  X(qpdf_oh_is_indirect) \
  X(qpdf_oh_get_object_id) \
  X(qpdf_oh_get_generation) \
  X(qpdf_oh_get_array_n_items) \
  X(qpdf_oh_get_array_item) \
  X(qpdf_oh_begin_dict_key_iter) \
  X(qpdf_oh_dict_more_keys) \
  X(qpdf_oh_dict_next_key) \
  X(qpdf_oh_get_key) \
  X(qpdf_oh_has_key) \
  X(qpdf_oh_get_dict) \
  X(qpdf_oh_unparse) \
  X(qpdf_oh_unparse_binary) \
  X(qpdf_oh_get_stream_data) \
  X(qpdf_oh_get_page_content_data) \
  X(qpdf_oh_get_numeric_value) \
  X(qpdf_oh_is_number) \
  X(qpdf_oh_is_null) \
  X(qpdf_oh_is_array) \
  X(qpdf_oh_new_name) \
  X(qpdf_init_write) \
  X(qpdf_set_compress_streams) \
  X(qpdf_set_decode_level) \
  X(qpdf_write) \
  X(qpdf_oh_new_null) \
  X(qpdf_get_root) \
  X(qpdf_silence_errors) \
  X(qpdf_oh_is_dictionary) \
  X(qpdf_oh_is_name) \
  X(qpdf_oh_is_name_and_equals) \
  X(qpdf_oh_get_name) \
  X(qpdf_oh_is_string) \
  X(qpdf_oh_get_value_as_utf8) \
  X(qpdf_oh_get_value_as_bool) \
  X(qpdf_replace_object)
// clang-format on
#define VELM_QPDF_POINTER(name) decltype(&::name) name = nullptr;
  VELM_QPDF_FUNCTIONS(VELM_QPDF_POINTER)
#undef VELM_QPDF_POINTER

  // The library, loaded once per process; null with the reason when it
  // cannot be loaded.
  static const QpdfLibrary* Get(std::string& why);
};

}  // namespace velm
