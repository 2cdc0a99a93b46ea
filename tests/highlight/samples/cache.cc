// cache.cc: a small least-recently-used cache
#include <list>
#include <unordered_map>

template <typename Key, typename Value>
class Cache {
 public:
  explicit Cache(std::size_t capacity) : capacity_(capacity) {}

  const Value* Find(const Key& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;  /* a miss */
    // Relinks the found node at the front without copying it, so the iterator kept in index_ stays
    // valid.
    order_.splice(order_.begin(), order_, it->second);
    return &it->second->second;
  }

 private:
  // The sql delimiter lets the inner )" stay text; only )sql" ends the literal.
  static constexpr const char* kQuery = R"sql(SELECT "name" FROM t -- )" )sql";
  std::size_t capacity_ = 1'000'000;
  std::list<std::pair<Key, Value>> order_;
};
