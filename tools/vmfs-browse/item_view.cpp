/*
 * Reads the module's items into what the tool shows and prints: an ItemInfo for listings, a kind
 * label derived from type and name, sizes and times as text, and JSON. Attribute units are read by
 * name with a type check, so missing or differently typed attributes fall back to defaults.
 * NameBytes and NameFromBytes convert between listed UTF-16 names and the file system's bytes,
 * keeping bytes that are not UTF-8 as characters U+F700..U+F7FF so that the two functions are
 * inverses. JsonWriter is a unit visitor that recurses into arrays and composites up to
 * kMaxJsonDepth levels.
 */
#include "item_view.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "por/composite_value.h"
#include "por/array_value.h"
#include "por/property_utils.h"
#include "por/value_getter.h"
#include "por/visitors.h"
#include "runtime/strings.h"

namespace Browse {
namespace {

constexpr int kMaxJsonDepth = 64;
constexpr int kMaxCauses = 16;

// Returns null for a null unit or one that is not a composite, so callers may pass an item's
// missing attributes straight in.
const Por::View::Unit* Find(const Por::View::Unit* composite, const char* name) {
  if (composite == nullptr || Por::Util::GetValueTypeIndex(*composite) != Por::kCompositeType)
    return nullptr;
  return Por::Util::FindPropertyUnit(*composite, Por::Name(std::string(name)));
}

// The stored type must match T exactly: a size stored as unsigned int instead of unsigned long
// long reads as nullopt.
template <class T>
std::optional<T> Read(const Por::View::Unit* composite, const char* name) {
  const Por::View::Unit* unit = Find(composite, name);
  if (unit == nullptr || Por::Util::GetValueTypeIndex(*unit) != Por::ValueTraits<T>::kIndex)
    return std::nullopt;
  return Por::Util::GetValue<T>(*unit);
}

// Strips any trailing run of dots and spaces so that joined messages do not read "x.: y".
std::string WithoutFinalStop(std::string text) {
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return text;
}

// "Cannot access 'x': No such file or directory": the chain, outermost first.
std::string ChainText(const Common::Error& error) {
  std::string text;
  Common::Error current = error;
  // At most kMaxCauses errors are read, which bounds the walk of the cause chain; messages left
  // empty after stripping are skipped without adding a separator.
  for (int depth = 0; current && depth < kMaxCauses; ++depth, current = current.Cause()) {
    std::string message = WithoutFinalStop(Utf8(current.Message()));
    if (message.empty()) continue;
    if (!text.empty()) text += ": ";
    text += message;
  }
  return text;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The cast to unsigned char keeps tolower defined for bytes above 0x7F.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// "vm-000001.vmdk": a snapshot's disk descriptor.
bool IsSnapshotDescriptor(std::string_view name) {
  // Example: "vm-000001.vmdk" has the stem "vm-000001", whose seventh character from the end is
  // '-' and whose last six are digits, so it matches.
  if (!EndsWith(name, ".vmdk") || name.size() < 12) return false;
  std::string_view stem = name.substr(0, name.size() - 5);
  if (stem.size() < 7 || stem[stem.size() - 7] != '-') return false;
  for (char c : stem.substr(stem.size() - 6))
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

class JsonWriter final : public Por::View::UnitReader {
 public:
  JsonWriter(nlohmann::json& out, int depth) : out_(out), depth_(depth) {}

  // Each Visit overwrites out_ with the JSON of one value type; the 64-bit cases cast to
  // fixed-width types so nlohmann::json stores them as integers of the matching signedness.
  void Visit(const Por::View::NilValue&) override { out_ = nullptr; }
  void Visit(const Por::View::ScalarValue<bool>& v) override { out_ = v.GetValue(); }
  void Visit(const Por::View::ScalarValue<unsigned char>& v) override { out_ = v.GetValue(); }
  void Visit(const Por::View::ScalarValue<signed char>& v) override { out_ = v.GetValue(); }
  void Visit(const Por::View::ScalarValue<unsigned short>& v) override { out_ = v.GetValue(); }
  void Visit(const Por::View::ScalarValue<short>& v) override { out_ = v.GetValue(); }
  void Visit(const Por::View::ScalarValue<unsigned int>& v) override { out_ = v.GetValue(); }
  void Visit(const Por::View::ScalarValue<int>& v) override { out_ = v.GetValue(); }
  void Visit(const Por::View::ScalarValue<unsigned long long>& v) override {
    out_ = static_cast<std::uint64_t>(v.GetValue());
  }
  void Visit(const Por::View::ScalarValue<long long>& v) override {
    out_ = static_cast<std::int64_t>(v.GetValue());
  }
  void Visit(const Por::View::ScalarValue<double>& v) override { out_ = v.GetValue(); }
  void Visit(const Por::View::ComplexValue<Por::Blob>& v) override {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    // Each byte becomes two lowercase hex digits, high nibble first: 0xA3 gives "a3".
    for (unsigned char byte : v.GetValue()) {
      hex += digits[byte >> 4];
      hex += digits[byte & 15];
    }
    out_ = hex;
  }
  void Visit(const Por::View::ComplexValue<Por::Guid>& v) override {
    out_ = Common::GuidToString(v.GetValue());
  }
  void Visit(const Por::View::ComplexValue<std::u16string>& v) override {
    out_ = Utf8(v.GetValue());
  }
  void Visit(const Por::View::ComplexValue<Common::Error>& v) override {
    out_ = nlohmann::json::object();
    const Common::Error& error = v.GetValue();
    out_["code"] = error.Code();
    out_["message"] = Utf8(error.Message());
    nlohmann::json causes = nlohmann::json::array();
    Common::Error cause = error.Cause();
    // Causes follow the top error as a flat list of at most kMaxCauses entries, each only a code
    // and a message.
    for (int depth = 0; cause && depth < kMaxCauses; ++depth, cause = cause.Cause())
      causes.push_back({{"code", cause.Code()}, {"message", Utf8(cause.Message())}});
    out_["causes"] = std::move(causes);
  }
  void Visit(const Por::View::ArrayValue& value) override {
    out_ = nlohmann::json::array();
    // At the depth limit the array is left empty instead of recursing; each element gets its own
    // writer one level deeper.
    if (depth_ >= kMaxJsonDepth) return;
    auto processor = Por::MakeItemProcessor<const Por::View::Unit>([&](const Por::View::Unit& u) {
      nlohmann::json element;
      JsonWriter writer(element, depth_ + 1);
      u.Accept(writer);
      out_.push_back(std::move(element));
      return false;
    });
    value.ForEach(processor);
  }
  void Visit(const Por::View::CompositeValue& value) override {
    out_ = nlohmann::json::object();
    if (depth_ >= kMaxJsonDepth) return;
    auto processor =
        Por::MakeItemProcessor<const Por::View::Property>([&](const Por::View::Property& p) {
          nlohmann::json element;
          JsonWriter writer(element, depth_ + 1);
          p.GetUnit().Accept(writer);
          // A repeated property name overwrites the earlier value in the object.
          out_[p.GetName().str()] = std::move(element);
          return false;
        });
    value.ForEach(processor);
  }

 private:
  nlohmann::json& out_;
  int depth_;
};

nlohmann::json KeyToJson(const Gtob::Gxt::ItemKey& key) {
  return {{"id", Utf8(key.id)}, {"type", key.type}, {"extra", key.extra}};
}

}  // namespace

std::string Utf8(const std::u16string& text) { return Common::ConvertToUtf8(text); }

ItemInfo ReadItem(const Gtob::Gxt::Item& item) {
  ItemInfo info;
  info.name = item.GetName();
  info.type = item.GetKey().type;
  const std::shared_ptr<const Por::View::Unit> attributes = item.GetAttributes();
  const Por::View::Unit* unit = attributes.get();
  // Error items get no size, time or file type; only the error fields and the name are filled in.
  if (info.type == kErrorType) {
    info.isError = true;
    const Por::View::Unit* error = Find(unit, "Error");
    // An "Error" property of error type is preferred; otherwise separate "Code" and "Message"
    // properties are read, and the item's name stands in for a missing message.
    if (error != nullptr && Por::Util::GetValueTypeIndex(*error) == Por::kErrorType) {
      const Common::Error& value = Por::Util::GetValue<Common::Error>(*error);
      info.errorCode = value.Code();
      info.errorText = ChainText(value);
    } else {
      info.errorCode = Read<unsigned int>(unit, "Code").value_or(0);
      info.errorText = Utf8(Read<std::u16string>(unit, "Message").value_or(info.name));
    }
    // A chain whose messages are all empty would leave no text, so the item's name is used
    // instead.
    if (info.errorText.empty()) info.errorText = Utf8(info.name);
    return info;
  }
  info.size = Read<unsigned long long>(unit, "Size").value_or(0);
  info.modificationTime = Read<long long>(unit, "ModificationTime").value_or(0);
  info.fileType = Read<unsigned int>(unit, "FileType");
  info.volumeLabel = Read<std::u16string>(unit, "VolumeLabel").value_or(u"");
  // Only datastores and folders count as containers, so machine items are neither descended into
  // by the listing nor accepted as intermediate folders by Locate.
  info.isContainer = info.type == kSysRootType || info.type == kDirType;
  return info;
}

// The order of tests matters: more specific suffixes come first, so "vm-000001-delta.vmdk" is a
// delta disk, "vm-flat.vmdk" is a flat disk, and only then does a plain ".vmdk" count as a
// descriptor. Names are lower-cased first, so "VM.VMX" is a configuration.
std::string KindOf(const ItemInfo& info) {
  if (info.isError) return "error";
  if (info.type == kSysRootType) return "datastore";
  if (info.type == kMachineType) return "machine";
  if (info.fileType && *info.fileType == 1) return "link";
  const std::string name = Lower(NameBytes(info.name));
  // The file system's own bookkeeping at a datastore's top: .fbb.sf, .sdd.sf, ...
  if (name.size() > 4 && name[0] == '.' && EndsWith(name, ".sf")) return "VMFS metadata";
  // The metadata test runs before this one, so a folder named like ".x.sf" is reported as VMFS
  // metadata.
  if (info.type == kDirType) return "folder";
  if (EndsWith(name, ".vmx") || EndsWith(name, ".vmxf") || EndsWith(name, ".vmsd"))
    return "configuration";
  if (EndsWith(name, "-flat.vmdk")) return "flat disk";
  if (EndsWith(name, "-delta.vmdk") || EndsWith(name, "-sesparse.vmdk")) return "delta disk";
  if (EndsWith(name, "-ctk.vmdk")) return "change tracking";
  if (IsSnapshotDescriptor(name)) return "snapshot disk";
  if (EndsWith(name, ".vmdk")) return "disk descriptor";
  if (EndsWith(name, ".nvram")) return "NVRAM";
  if (EndsWith(name, ".log")) return "log";
  if (EndsWith(name, ".vmsn") || EndsWith(name, ".vmem")) return "snapshot state";
  if (EndsWith(name, ".iso")) return "ISO image";
  if (EndsWith(name, ".vswp")) return "swap";
  return "other";
}

// Divides by 1024 until the value is below 1024 or the last unit 'E' is reached. Example: 1536
// gives 1.5 with unit 'K', printed "1.5K"; 40 GiB gives 40 with 'G', printed "40G".
std::string HumanSize(std::uint64_t bytes) {
  static const char units[] = "KMGTPE";
  if (bytes < 1024) return std::to_string(bytes);
  double value = static_cast<double>(bytes);
  int unit = -1;
  while (value >= 1024 && unit < 5) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  if (value < 10)
    std::snprintf(text, sizeof text, "%.1f%c", value, units[unit]);
  else
    std::snprintf(text, sizeof text, "%.0f%c", value, units[unit]);
  return text;
}

std::string FormatTime(std::int64_t nanoseconds) {
  // Integer division drops the fraction of a second; a value that gmtime_r cannot convert gives
  // "-".
  const std::time_t seconds = static_cast<std::time_t>(nanoseconds / 1000000000);
  std::tm parts{};
  if (gmtime_r(&seconds, &parts) == nullptr) return "-";
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts);
  return text;
}

std::string NameBytes(const std::u16string& name) {
  // Runs of ordinary characters convert as UTF-8; U+F700..U+F7FF stand for
  // single bytes.
  std::string bytes;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && (name[i] < 0xF700 || name[i] > 0xF7FF)) continue;
    if (i > start) bytes += Common::ConvertToUtf8(name.data() + start, i - start);
    if (i < name.size()) bytes += static_cast<char>(name[i] & 0xFF);
    start = i + 1;
  }
  return bytes;
}

std::u16string NameFromBytes(const std::string& bytes) {
  std::u16string name;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    // The sequence length comes from the lead byte's UTF-8 bit pattern; continuation bytes and
    // other invalid leads give 0.
    const std::size_t length = lead < 0x80          ? 1
                               : (lead >> 5) == 0x6 ? 2
                               : (lead >> 4) == 0xE ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 0;
    std::u16string decoded;
    // A NUL byte, an invalid lead, a truncated sequence, or one that Utf8ToUtf16 rejects is kept
    // as 0xF700 plus that single byte, so "\xFF" becomes U+F7FF.
    if (lead == 0 || length == 0 || i + length > bytes.size() ||
        !Common::Utf8ToUtf16(decoded, bytes.data() + i, length)) {
      name += static_cast<char16_t>(0xF700 + lead);  // not UTF-8: the byte itself
      ++i;
      continue;
    }
    // Without this step, a typed character in U+F700..U+F7FF would map back through NameBytes to
    // one byte instead of its own UTF-8 bytes.
    if (decoded.size() == 1 && decoded[0] >= 0xF700 && decoded[0] <= 0xF7FF) {
      // A character of the byte range is spelled as its bytes, so that the
      // mapping stays reversible.
      for (std::size_t k = 0; k < length; ++k)
        name += static_cast<char16_t>(0xF700 + static_cast<unsigned char>(bytes[i + k]));
    } else {
      name += decoded;
    }
    i += length;
  }
  return name;
}

nlohmann::json UnitToJson(const Por::View::Unit& unit) {
  nlohmann::json out;
  JsonWriter writer(out, 0);
  unit.Accept(writer);
  return out;
}

nlohmann::json ItemToJson(const Gtob::Gxt::Item& item) {
  nlohmann::json out;
  out["key"] = KeyToJson(item.GetKey());
  out["id"] = Utf8(item.GetId());
  out["name"] = Utf8(item.GetName());
  nlohmann::json parents = nlohmann::json::array();
  for (const Gtob::Gxt::ItemKey& parent : item.GetParentKeys()) parents.push_back(KeyToJson(parent));
  out["parents"] = std::move(parents);
  const std::shared_ptr<const Por::View::Unit> attributes = item.GetAttributes();
  // Missing attributes are written as JSON null.
  out["attributes"] = attributes ? UnitToJson(*attributes) : nlohmann::json(nullptr);
  return out;
}

}  // namespace Browse
