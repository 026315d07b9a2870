#pragma once

#include <cstddef>
#include <deque>
#include <unordered_map>
#include <utility>

#include "foundation/entity.hpp"

namespace velmora::foundation {

// One component of type T per entity. Iterates in insertion order (the camera
// choice, the light order and the editor lists depend on it), and references
// to stored components stay valid while entries are added: the values live in
// a deque, which never moves its elements on push_back.
template <typename T>
class ComponentMap {
 public:
  using value_type = std::pair<const Entity, T>;
  using iterator = typename std::deque<value_type>::iterator;
  using const_iterator = typename std::deque<value_type>::const_iterator;

  // Inserts unless the entity already has a component, in which case the
  // existing one is kept and `component` is dropped. Returns the stored
  // component and whether it was inserted.
  std::pair<T&, bool> emplace(Entity entity, T component) {
    if (auto found = index_.find(entity); found != index_.end()) return {entries_[found->second].second, false};
    index_.emplace(entity, entries_.size());
    entries_.emplace_back(entity, std::move(component));
    return {entries_.back().second, true};
  }

  T* find(Entity entity) {
    auto found = index_.find(entity);
    return found == index_.end() ? nullptr : &entries_[found->second].second;
  }
  const T* find(Entity entity) const {
    auto found = index_.find(entity);
    return found == index_.end() ? nullptr : &entries_[found->second].second;
  }

  bool contains(Entity entity) const { return index_.contains(entity); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  void clear() {
    index_.clear();
    entries_.clear();
  }

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

 private:
  std::deque<value_type> entries_;
  std::unordered_map<Entity, size_t> index_;
};

}  // namespace velmora::foundation
