#pragma once
// The URI lexer's input: text already in memory, read in place.

#include <antlr/InputBuffer.hpp>
#include <cstddef>
#include <cstdio>
#include <string_view>

namespace Common {
namespace UriGrammar {

/// Lookahead is plain indexing. ANTLR's own buffers pass every character
/// through a queue, which cost a third of the lexer's time. Final, so that
/// the lexer's calls into it are direct and inlined.
class TextInputBuffer final : public antlr::InputBuffer {
 public:
  /// `text` must outlive the buffer (or its next Reset).
  explicit TextInputBuffer(std::string_view text = {}) : text_(text) {}

  /// Starts over on another text.
  void Reset(std::string_view text) {
    text_ = text;
    position_ = 0;
    nMarkers = 0;
  }

  // For the lexer's actions that take runs of characters at once.
  std::size_t Position() const { return position_; }
  std::string_view Text() const { return text_; }
  /// What was consumed since `begin`.
  std::string_view Since(std::size_t begin) const {
    return text_.substr(begin, position_ - begin);
  }
  /// Moves ahead to `position`, at most to the end.
  void SkipTo(std::size_t position) {
    position_ = position < text_.size() ? position : text_.size();
  }

  int LA(unsigned int i) override { return At(position_ + i - 1); }
  void consume() override {
    if (position_ < text_.size()) {
      ++position_;
    }
  }

  void reset() override {
    position_ = 0;
    nMarkers = 0;
  }
  void fill(unsigned int) override {}
  int getChar() override { return At(position_); }
  unsigned int mark() override {
    ++nMarkers;
    return static_cast<unsigned int>(position_);
  }
  bool isMarked() const override { return nMarkers != 0; }
  void rewind(unsigned int mark) override {
    position_ = mark;
    --nMarkers;
  }
  unsigned int entries() const override {
    return static_cast<unsigned int>(text_.size() - position_);
  }

 private:
  int At(std::size_t index) const {
    return index < text_.size() ? static_cast<unsigned char>(text_[index]) : EOF;
  }

  std::string_view text_;
  std::size_t position_ = 0;
};

}  // namespace UriGrammar
}  // namespace Common
