#pragma once
// Por::Name: the name of a property or a trait.
//
// A name made from a string literal refers to the literal and copies nothing;
// it carries the hash of the literal's bytes (terminating NUL included). A
// name made at run time owns its text and has hash 0. Every comparison is
// strcmp order on the texts; the hash never decides an order.
//
//   Por::Name a("IsEmpty");                  // literal: pointer + hash
//   Por::Name b(std::string("IsEmpty"));     // run time: owned copy, hash 0
//   assert(a == b);
//   static constexpr Por::LiteralName kIs("Is");  // hash computed at compile time
//
// Only pass real string literals (or other text of static lifetime) to the
// array constructor: the name keeps pointing at that array.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace Por {

/// The literal hash: h ^= (h << 6) + (h >> 2) + 0x9e3779b9 + byte, over
/// `size` bytes starting at `bytes`.
constexpr std::uint64_t HashLiteral(const char* bytes, std::size_t size) {
  std::uint64_t h = 0;
  for (std::size_t i = 0; i < size; ++i) {
    h ^= (h << 6) + (h >> 2) + 0x9e3779b9ull + static_cast<unsigned char>(bytes[i]);
  }
  return h;
}

/// A literal with its hash, usable in constant expressions; converts to Name
/// without copying.
struct LiteralName {
  template <std::size_t N>
  constexpr LiteralName(const char (&literal)[N]) noexcept  // NOLINT: implicit by design
      : text(literal), hash(HashLiteral(literal, N)) {}

  const char* text;
  std::uint64_t hash;
};

class Name {
 public:
  /// The empty run-time name.
  Name() noexcept : text_(""), hash_(0) {}

  /// A name referring to a string literal.
  template <std::size_t N>
  Name(const char (&literal)[N]) noexcept  // NOLINT: implicit by design
      : text_(literal), hash_(HashLiteral(literal, N)) {}

  Name(const LiteralName& literal) noexcept  // NOLINT: implicit by design
      : text_(literal.text), hash_(literal.hash) {}

  /// A run-time name owning its text (hash 0).
  explicit Name(std::string text)
      : owned_(std::move(text)), text_(owned_.c_str()), hash_(0) {}

  Name(const Name& other)
      : owned_(other.OwnsText() ? other.owned_ : std::string()),
        text_(other.OwnsText() ? owned_.c_str() : other.text_),
        hash_(other.hash_) {}

  Name(Name&& other) noexcept : hash_(other.hash_) {
    if (other.OwnsText()) {
      owned_ = std::move(other.owned_);
      text_ = owned_.c_str();
      other.owned_.clear();
      other.text_ = other.owned_.c_str();
    } else {
      text_ = other.text_;
    }
  }

  Name& operator=(const Name& other) {
    if (this != &other) {
      if (other.OwnsText()) {
        owned_ = other.owned_;
        text_ = owned_.c_str();
      } else {
        owned_.clear();
        text_ = other.text_;
      }
      hash_ = other.hash_;
    }
    return *this;
  }

  Name& operator=(Name&& other) noexcept {
    if (this != &other) {
      if (other.OwnsText()) {
        owned_ = std::move(other.owned_);
        text_ = owned_.c_str();
        other.owned_.clear();
        other.text_ = other.owned_.c_str();
      } else {
        owned_.clear();
        text_ = other.text_;
      }
      hash_ = other.hash_;
    }
    return *this;
  }

  ~Name() = default;

  /// The NUL-terminated text (UTF-8).
  const char* c_str() const noexcept { return text_; }
  std::string str() const { return text_; }
  std::uint64_t Hash() const noexcept { return hash_; }
  /// True when the name refers to text it does not own (a literal).
  bool IsLiteral() const noexcept { return !OwnsText() && hash_ != 0; }

 private:
  bool OwnsText() const noexcept { return text_ == owned_.c_str(); }

  std::string owned_;   ///< empty when the name refers to a literal
  const char* text_;    ///< the literal or owned_.c_str()
  std::uint64_t hash_;  ///< literal hash, 0 for run-time names
};

/// strcmp order: negative, zero or positive.
inline int Compare(const Name& a, const Name& b) noexcept { return std::strcmp(a.c_str(), b.c_str()); }
inline int Compare(const Name& a, const char* b) noexcept { return std::strcmp(a.c_str(), b); }

inline bool operator==(const Name& a, const Name& b) noexcept { return Compare(a, b) == 0; }
inline bool operator!=(const Name& a, const Name& b) noexcept { return Compare(a, b) != 0; }
inline bool operator<(const Name& a, const Name& b) noexcept { return Compare(a, b) < 0; }
inline bool operator>(const Name& a, const Name& b) noexcept { return Compare(a, b) > 0; }
inline bool operator<=(const Name& a, const Name& b) noexcept { return Compare(a, b) <= 0; }
inline bool operator>=(const Name& a, const Name& b) noexcept { return Compare(a, b) >= 0; }
inline bool operator==(const Name& a, const char* b) noexcept { return Compare(a, b) == 0; }
inline bool operator!=(const Name& a, const char* b) noexcept { return Compare(a, b) != 0; }

}  // namespace Por
