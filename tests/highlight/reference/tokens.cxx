// tokens.cpp: raw strings, digit separators, templates
#include <string>
#include <vector>

namespace demo {

constexpr long kBig = 1'000'000;
const char* kQuery = R"sql(SELECT "a" FROM t -- )" not the end
WHERE b = ')'
)sql";

template <typename T>
class Box final {
 public:
  explicit Box(T v) : value_(v) {}
  auto get() const noexcept -> const T& { return value_; }

 private:
  T value_;  // the value
};

std::vector<std::string> Split(const std::string& s, char sep = ',') {
  std::vector<std::string> out;
  /* a block
     comment */
  for (char c : s) if (c == sep) out.emplace_back(u8"sep'");
  return out;
}

}  // namespace demo
