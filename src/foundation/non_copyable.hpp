#pragma once

namespace velmora::foundation {

// Derive as `class Foo : NonCopyable<Foo>`: neither copied nor moved.
template <typename T>
class NonCopyable {
 protected:
  NonCopyable() = default;
  ~NonCopyable() = default;

 public:
  NonCopyable(const NonCopyable&) = delete;
  NonCopyable& operator=(const NonCopyable&) = delete;
  NonCopyable(NonCopyable&&) = delete;
  NonCopyable& operator=(NonCopyable&&) = delete;
};

// Derive as `class Foo : Moveable<Foo>`: moved, never copied.
template <typename T>
class Moveable {
 protected:
  Moveable() = default;
  ~Moveable() = default;

 public:
  Moveable(const Moveable&) = delete;
  Moveable& operator=(const Moveable&) = delete;
  Moveable(Moveable&&) noexcept = default;
  Moveable& operator=(Moveable&&) noexcept = default;
};

}  // namespace velmora::foundation
