// Printing a unit tree as indented text.

#include "por/print_unit.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "por/array_value.h"
#include "por/complex_value.h"
#include "por/composite_value.h"
#include "por/scalar_value.h"
#include "por/stack_collector.h"
#include "por/traits.h"
#include "por/value_probe.h"
#include "runtime/error_text.h"
#include "runtime/strings.h"

namespace Por {
namespace Util {
namespace {

using ::Por::Detail::ValueProbe;

constexpr std::size_t kIndentStep = 2;

/// Prints with its own stack of frames, one per unit whose traits or
/// children are being printed, so any depth prints in constant native stack.
/// The items of a frame (traits, then properties or elements) are gathered
/// onto one scratch stack for the whole print (positions survive its growth).
class UnitPrinter {
 public:
  UnitPrinter(std::string& out, const std::string& prefix) : out_(out), prefix_(prefix) {}

  /// The unit's line, its traits one level deeper, then its children one
  /// level deeper. Below Common::kMaxIndentedLevels levels under the root
  /// the indentation stops growing, so a deep tree prints in linear space.
  void Print(const View::Unit& root, std::string_view rootName, std::size_t indentation) {
    indentation_ = indentation;
    Enter(root, rootName, 0);
    while (!frames_.empty()) {
      Frame& top = frames_.back();
      if (top.next != top.end) {
        const void* item = stack_[top.next++];
        const std::size_t depth = top.depth + 1;
        switch (top.items) {
          case Items::kTraits: {
            // TraitsPrinter
            const auto& trait = *static_cast<const View::Trait*>(item);
            traitName_.assign("[").append(trait.GetName().c_str()).append("]");
            Enter(trait.GetValue(), traitName_, depth);
            break;
          }
          case Items::kProperties: {
            // CompositePrinter
            const auto& property = *static_cast<const View::Property*>(item);
            Enter(property.GetUnit(), property.GetName().c_str(), depth);
            break;
          }
          case Items::kElements: {
            // ArrayPrinter: elements are named by their index.
            char name[24];
            const auto end = std::to_chars(name, name + sizeof name, top.index++).ptr;
            Enter(*static_cast<const View::Unit*>(item), std::string_view(name, end - name), depth);
            break;
          }
        }
        continue;
      }
      stack_.resize(top.base);
      if (top.items == Items::kTraits && top.kind == kArrayType) {
        top.items = Items::kElements;
        ::Por::Detail::StackCollector<View::Unit> collect(stack_);
        static_cast<const View::ArrayValue*>(top.value)->ForEach(collect);
      } else if (top.items == Items::kTraits && top.kind == kCompositeType) {
        top.items = Items::kProperties;
        ::Por::Detail::StackCollector<View::Property> collect(stack_);
        static_cast<const View::CompositeValue*>(top.value)->ForEach(collect);
      } else {
        frames_.pop_back();
        continue;
      }
      top.next = top.base;
      top.end = stack_.size();
    }
  }

 private:
  enum class Items : unsigned char { kTraits, kElements, kProperties };

  struct Frame {
    std::uint32_t kind;
    const void* value;  // the array or composite value
    std::size_t depth;  // levels below the root
    Items items;
    std::uint64_t index;  // the next element's name
    std::size_t base, next, end;  // the items on the scratch stack
  };

  /// Writes the unit's line and pushes its frame (traits first).
  void Enter(const View::Unit& unit, std::string_view name, std::size_t depth) {
    const ValueProbe probe(unit);
    WriteLine(probe, name, indentation_ + std::min(depth, Common::kMaxIndentedLevels));
    const std::size_t base = stack_.size();
    ::Por::Detail::StackCollector<View::Trait> collect(stack_);
    unit.GetTraits().ForEach(collect);
    const std::uint32_t kind = probe.Kind();
    if (stack_.size() == base && kind != kArrayType && kind != kCompositeType) return;
    const void* value = kind == kArrayType       ? static_cast<const void*>(&probe.As<View::ArrayValue>())
                        : kind == kCompositeType ? static_cast<const void*>(&probe.As<View::CompositeValue>())
                                                 : nullptr;
    if (frames_.capacity() == 0) frames_.reserve(kInitialFrames);
    frames_.push_back(Frame{kind, value, depth, Items::kTraits, 0, base, base, stack_.size()});
  }

  static constexpr std::size_t kInitialFrames = 16;

 private:
  void Begin(std::string_view name, std::size_t level) {
    out_.append(level * kIndentStep, ' ');
    out_ += prefix_;
    out_ += name;
  }

  /// " (<type code>) = <value>": unsigned kinds as "%llu", signed kinds
  /// and byte as "%lli".
  template <class T, class Wide>
  void Number(const ValueProbe& probe) {
    out_ += " (";
    out_ += typeid(T).name();
    out_ += ") = ";
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text,
                                   static_cast<Wide>(probe.As<View::ScalarValue<T>>().GetValue()));
    out_.append(text, end.ptr);
  }
  template <class T>
  void Unsigned(const ValueProbe& probe) {
    Number<T, unsigned long long>(probe);
  }
  template <class T>
  void Signed(const ValueProbe& probe) {
    Number<T, long long>(probe);
  }

  void AppendUtf8(const std::u16string& text) {
    for (char16_t c : text) {
      if (c >= 0x80) {
        out_ += Common::ConvertToUtf8(text);
        return;
      }
    }
    for (char16_t c : text) out_ += static_cast<char>(c);
  }

  void WriteLine(const ValueProbe& probe, std::string_view name, std::size_t level) {
    if (probe.Kind() == kErrorType) {
      std::string label = prefix_;
      label.append(name).append(" (Common::Error)");
      Common::AppendErrorText(out_, probe.As<View::ComplexValue<Common::Error>>().GetValue(), label,
                              level * kIndentStep, "\n");
      return;
    }
    Begin(name, level);
    switch (probe.Kind()) {
      case kNilType: out_ += " (NIL)"; break;
      case kBooleanType: Unsigned<bool>(probe); break;
      case kByteType: Signed<unsigned char>(probe); break;
      case kSByteType: Signed<signed char>(probe); break;
      case kWordType: Unsigned<unsigned short>(probe); break;
      case kSWordType: Signed<short>(probe); break;
      case kDWordType: Unsigned<unsigned int>(probe); break;
      case kSDWordType: Signed<int>(probe); break;
      case kQWordType: Unsigned<unsigned long long>(probe); break;
      case kSQWordType: Signed<long long>(probe); break;
      case kDoubleType: {
        // Shortest text that reads back as the same double.
        char text[64];
        const auto result = std::to_chars(text, text + sizeof text,
                                          probe.As<View::ScalarValue<double>>().GetValue());
        out_ += " (";
        out_ += typeid(double).name();
        out_ += ") = ";
        out_.append(text, result.ptr);
        break;
      }
      case kBlobType: {
        char text[48];
        std::snprintf(text, sizeof text, " (Blob) Size = %llu",
                      static_cast<unsigned long long>(
                          probe.As<View::ComplexValue<Blob>>().GetValue().size()));
        out_ += text;
        break;
      }
      case kGuidType:
        out_ += " (Common::Guid) = ";
        out_ += Common::GuidToString(probe.As<View::ComplexValue<Guid>>().GetValue());
        break;
      case kStringType:
        out_ += " (Common::String) = ";
        AppendUtf8(probe.As<View::ComplexValue<std::u16string>>().GetValue());
        break;
      case kArrayType: out_ += " (Array)"; break;
      case kCompositeType: out_ += " (Composite)"; break;
      default: break;
    }
    out_ += '\n';
  }

  std::string& out_;
  const std::string& prefix_;
  std::size_t indentation_ = 0;
  std::string traitName_;
  std::vector<Frame> frames_;
  std::vector<const void*> stack_;
};

}  // namespace

std::string UnitToString(const View::Unit& unit, std::size_t indentation, bool endLines,
                         const std::string& prefix) {
  std::string text;
  UnitPrinter printer(text, prefix);
  printer.Print(unit, "Root", indentation);
  if (!endLines && !text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

void PrintUnit(std::ostream& stream, const View::Unit& unit, std::size_t indentation, bool endLines,
               const std::string& prefix) {
  stream << UnitToString(unit, indentation, endLines, prefix);
}

}  // namespace Util
}  // namespace Por
