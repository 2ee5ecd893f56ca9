// ConcurrentMap: a string-keyed hash map split into independently locked shards, for the maps of running
// work (job tokens, request tokens, folder watchers).
#pragma once

#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tovik {

// Thread-safe. Values are copied out; store shared pointers for shared objects.
template <typename V>
class ConcurrentMap {
 public:
  // Inserts or replaces; returns the value that was there before.
  std::optional<V> insert(const std::string& key, V value) {
    Shard& shard = shard_for(key);
    std::lock_guard lock(shard.mutex);
    std::optional<V> old;
    if (auto it = shard.map.find(key); it != shard.map.end()) old = std::move(it->second);
    shard.map[key] = std::move(value);
    return old;
  }
  // Inserts only when the key is absent; false (and nothing changed) when an entry exists.
  bool insert_if_absent(const std::string& key, V value) {
    Shard& shard = shard_for(key);
    std::lock_guard lock(shard.mutex);
    return shard.map.try_emplace(key, std::move(value)).second;
  }
  std::optional<V> get(const std::string& key) const {
    const Shard& shard = shard_for(key);
    std::lock_guard lock(shard.mutex);
    auto it = shard.map.find(key);
    if (it == shard.map.end()) return std::nullopt;
    return it->second;
  }
  std::optional<V> remove(const std::string& key) {
    Shard& shard = shard_for(key);
    std::lock_guard lock(shard.mutex);
    auto it = shard.map.find(key);
    if (it == shard.map.end()) return std::nullopt;
    std::optional<V> old = std::move(it->second);
    shard.map.erase(it);
    return old;
  }
  // Removes the entry only while it still holds `expected` (a job removes its own token, not a newer one).
  bool remove_if_equal(const std::string& key, const V& expected) {
    Shard& shard = shard_for(key);
    std::lock_guard lock(shard.mutex);
    auto it = shard.map.find(key);
    if (it == shard.map.end() || !(it->second == expected)) return false;
    shard.map.erase(it);
    return true;
  }
  bool contains(const std::string& key) const { return get(key).has_value(); }
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    for (const Shard& shard : shards_) {
      std::lock_guard lock(shard.mutex);
      for (const auto& [k, v] : shard.map) out.push_back(k);
    }
    return out;
  }
  std::size_t size() const {
    std::size_t n = 0;
    for (const Shard& shard : shards_) {
      std::lock_guard lock(shard.mutex);
      n += shard.map.size();
    }
    return n;
  }

 private:
  static constexpr std::size_t kShards = 16;
  struct Shard {
    mutable std::mutex mutex;
    std::unordered_map<std::string, V> map;  // guarded by mutex
  };
  Shard& shard_for(const std::string& key) { return shards_[std::hash<std::string>{}(key) % kShards]; }
  const Shard& shard_for(const std::string& key) const {
    return shards_[std::hash<std::string>{}(key) % kShards];
  }

  std::array<Shard, kShards> shards_;
};

}  // namespace tovik
