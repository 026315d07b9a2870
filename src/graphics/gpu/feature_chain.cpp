/*
 * Stores Vulkan feature structures as raw bytes and compares, merges and links them without
 * knowing their C++ types. The sType at the front of each record identifies it, and add_bytes()
 * keeps one record per sType, so lookups have a single match. Links are written only by link(),
 * which has to run again after the chain is changed.
 */
#include "graphics/gpu/feature_chain.hpp"

#include <algorithm>

namespace velmora::graphics::bootstrap {
namespace {

constexpr size_t kHeaderSize = sizeof(VkBaseOutStructure);

VkStructureType type_of(const std::vector<std::byte>& bytes) {
  VkStructureType type;
  std::memcpy(&type, bytes.data(), sizeof(type));
  return type;
}

// Copies the value out with memcpy, as the buffer holds bytes and not VkBool32 objects. The index
// counts from the first field after the header and must be below the record's field_count.
VkBool32 field(const std::vector<std::byte>& bytes, size_t index) {
  VkBool32 value;
  std::memcpy(&value, bytes.data() + kHeaderSize + index * sizeof(VkBool32), sizeof(value));
  return value;
}

void set_field(std::vector<std::byte>& bytes, size_t index) {
  const VkBool32 value = VK_TRUE;
  std::memcpy(bytes.data() + kHeaderSize + index * sizeof(VkBool32), &value, sizeof(value));
}

}  // namespace

void FeatureChain::add_bytes(Record record) {
  // The caller's pNext may point at a structure that is gone by the time the chain is used, so it
  // is dropped here.
  std::memset(record.bytes.data() + offsetof(VkBaseOutStructure, pNext), 0, sizeof(void*));
  const VkStructureType type = type_of(record.bytes);
  auto same = std::find_if(records_.begin(), records_.end(),
                           [type](const Record& kept) { return type_of(kept.bytes) == type; });
  if (same == records_.end()) {
    records_.push_back(std::move(record));
    return;
  }
  // Fields are only ever switched on: kept 1,0,0 with incoming 0,0,1 becomes 1,0,1.
  for (size_t i = 0; i < record.field_count; ++i) {
    if (field(record.bytes, i)) set_field(same->bytes, i);
  }
}

const FeatureChain::Record* FeatureChain::find_record(VkStructureType type) const {
  for (const Record& record : records_) {
    if (type_of(record.bytes) == type) return &record;
  }
  return nullptr;
}

bool FeatureChain::is_subset_of(const FeatureChain& supported) const {
  for (const Record& record : records_) {
    const Record* other = supported.find_record(type_of(record.bytes));
    for (size_t i = 0; i < record.field_count; ++i) {
      if (!field(record.bytes, i)) continue;
      // A record type absent from supported fails only if this chain sets one of its fields.
      if (other == nullptr || !field(other->bytes, i)) return false;
    }
  }
  return true;
}

void FeatureChain::merge(const FeatureChain& other) {
  for (const Record& record : other.records_) add_bytes(record);
}

FeatureChain FeatureChain::zeroed_copy() const {
  FeatureChain copy;
  for (const Record& record : records_) {
    std::vector<std::byte> zeroed(record.bytes.size(), std::byte{0});
    // Only sType is copied, which leaves pNext null and the fields false.
    std::memcpy(zeroed.data(), record.bytes.data(), sizeof(VkStructureType));
    copy.records_.push_back(Record{std::move(zeroed), record.field_count});
  }
  return copy;
}

void* FeatureChain::link() {
  for (size_t i = 0; i < records_.size(); ++i) {
    void* next = i + 1 < records_.size() ? records_[i + 1].bytes.data() : nullptr;
    std::memcpy(records_[i].bytes.data() + offsetof(VkBaseOutStructure, pNext), &next, sizeof(next));
  }
  return records_.empty() ? nullptr : records_.front().bytes.data();
}

}  // namespace velmora::graphics::bootstrap
