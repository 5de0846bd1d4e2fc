// Printing a unit tree as indented text.

#include "por/print_unit.h"

#include <charconv>
#include <cstdio>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "por/array_value.h"
#include "por/complex_value.h"
#include "por/composite_value.h"
#include "por/scalar_value.h"
#include "por/traits.h"
#include "por/value_probe.h"
#include "runtime/error_text.h"
#include "runtime/strings.h"

namespace Por {
namespace Util {
namespace {

using ::Por::Detail::ValueProbe;

constexpr std::size_t kIndentStep = 2;

class UnitPrinter : public ItemProcessor<const View::Trait>,
                    public ItemProcessor<const View::Property>,
                    public ItemProcessor<const View::Unit> {
 public:
  UnitPrinter(std::string& out, const std::string& prefix) : out_(out), prefix_(prefix) {}

  /// The unit's line, its traits one level deeper, then its children one
  /// level deeper.
  void Print(const View::Unit& unit, std::string_view name, std::size_t level) {
    const ValueProbe probe(unit);
    WriteLine(probe, name, level);
    const std::size_t saved = level_;
    level_ = level + 1;
    unit.GetTraits().ForEach(static_cast<ItemProcessor<const View::Trait>&>(*this));
    if (probe.Kind() == kArrayType) {
      index_.push_back(0);
      probe.As<View::ArrayValue>().ForEach(static_cast<ItemProcessor<const View::Unit>&>(*this));
      index_.pop_back();
    } else if (probe.Kind() == kCompositeType) {
      probe.As<View::CompositeValue>().ForEach(static_cast<ItemProcessor<const View::Property>&>(*this));
    }
    level_ = saved;
  }

  // TraitsPrinter
  bool ProcessItem(const View::Trait& trait) override {
    std::string name = "[";
    name.append(trait.GetName().c_str()).append("]");
    Print(trait.GetValue(), name, level_);
    return false;
  }
  // CompositePrinter
  bool ProcessItem(const View::Property& property) override {
    Print(property.GetUnit(), property.GetName().c_str(), level_);
    return false;
  }
  // ArrayPrinter
  bool ProcessItem(const View::Unit& element) override {
    char name[24];
    const auto end = std::to_chars(name, name + sizeof name, index_.back()++).ptr;
    Print(element, std::string_view(name, end - name), level_);
    return false;
  }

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
  std::size_t level_ = 0;
  std::vector<std::uint64_t> index_;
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
