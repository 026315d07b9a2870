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

size_t bool_count(const std::vector<std::byte>& bytes) {
  return (bytes.size() - kHeaderSize) / sizeof(VkBool32);
}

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

void FeatureChain::add_bytes(std::vector<std::byte> bytes) {
  std::memset(bytes.data() + offsetof(VkBaseOutStructure, pNext), 0, sizeof(void*));
  const VkStructureType type = type_of(bytes);
  auto same = std::find_if(records_.begin(), records_.end(),
                           [type](const auto& record) { return type_of(record) == type; });
  if (same == records_.end()) {
    records_.push_back(std::move(bytes));
    return;
  }
  for (size_t i = 0; i < bool_count(bytes); ++i) {
    if (field(bytes, i)) set_field(*same, i);
  }
}

const std::byte* FeatureChain::find_bytes(VkStructureType type) const {
  for (const auto& record : records_) {
    if (type_of(record) == type) return record.data();
  }
  return nullptr;
}

bool FeatureChain::is_subset_of(const FeatureChain& supported) const {
  for (const auto& record : records_) {
    const std::byte* other = supported.find_bytes(type_of(record));
    for (size_t i = 0; i < bool_count(record); ++i) {
      if (!field(record, i)) continue;
      if (other == nullptr) return false;
      VkBool32 value;
      std::memcpy(&value, other + kHeaderSize + i * sizeof(VkBool32), sizeof(value));
      if (!value) return false;
    }
  }
  return true;
}

void FeatureChain::merge(const FeatureChain& other) {
  for (const auto& record : other.records_) add_bytes(record);
}

FeatureChain FeatureChain::zeroed_copy() const {
  FeatureChain copy;
  for (const auto& record : records_) {
    std::vector<std::byte> zeroed(record.size(), std::byte{0});
    std::memcpy(zeroed.data(), record.data(), sizeof(VkStructureType));
    copy.records_.push_back(std::move(zeroed));
  }
  return copy;
}

void* FeatureChain::link() {
  for (size_t i = 0; i < records_.size(); ++i) {
    void* next = i + 1 < records_.size() ? records_[i + 1].data() : nullptr;
    std::memcpy(records_[i].data() + offsetof(VkBaseOutStructure, pNext), &next, sizeof(next));
  }
  return records_.empty() ? nullptr : records_.front().data();
}

}  // namespace velmora::graphics::bootstrap
