// Unit paths: walking, escaping and finding units by path.

#include "por/path_utils.h"

#include "por/composite_value.h"
#include "por/por_errors.h"
#include "por/property_utils.h"
#include "por/stack_collector.h"
#include "por/trait_utils.h"
#include "por/value_getter.h"
#include "por/visitors.h"
#include "runtime/catalogue.h"
#include "runtime/error_source.h"
#include "runtime/strings.h"

VMFS_ERROR_SOURCE("common/por/path_utils", 0xBB67AE8584CAA73Bull);

namespace Por {
namespace Util {
namespace {

// Every non-empty path starts with this character and uses it between names. Names that contain it
// are escaped by EscapePathName.
constexpr char16_t kSeparator = u'.';

// Puts the offending path, converted to UTF-8, into a named error. The function is noreturn, so
// callers need no code after the call.
[[noreturn]] void ThrowPathError(std::uint32_t message, const std::u16string& path,
                                 const Common::ErrorLocation& where) {
  throw ModuleError(
      ::Por::Detail::MakeNamedError(ErrorCode::kGeneral, message, Common::ConvertToUtf8(path), where));
}

/// Follows a path from a root through composites. A missing property
/// leaves the walker at null; a unit on the way that is not a composite is
/// a structure error.
template <class UnitT>
class CompositePropertyWalker final : public PathCallback {
 public:
  // The walk starts at the root. "Root" names the root in the diagnostic when the root itself is
  // not a composite.
  CompositePropertyWalker(UnitT& root, const std::u16string& path)
      : current_(&root), path_(path), currentName_("Root") {}

  // An empty path reaches only OnRoot, so Result stays at the root.
  void OnRoot() override {}
  void OnName(const std::string& name) override { OnProperty(name); }

  UnitT* Result() const { return current_; }

 private:
  // Once a property is missing, the remaining names are ignored. So for ".a.b.c" with no "a" the
  // result is null, not an error. A non-composite reached midway does throw: for ".a.b" where "a"
  // is a number, the diagnostic names "a".
  void OnProperty(const std::string& name) {
    if (current_ == nullptr) return;
    const std::uint32_t kind = GetValueTypeIndex(*current_);
    if (kind != kCompositeType) {
      const std::string diagnostic = Common::ConvertToUtf8(Common::FormatMessage(
          Msg::kPorPathNonCompositeUnit, {path_, ::Por::Detail::Widen(currentName_)}));
      const char16_t* text = Common::Message(Msg::kPorInternalError);
      throw Common::Error(ErrorCode::kGeneral, text != nullptr ? text : u"",
                          Common::kStringErrorFamily, {diagnostic},
                          VMFS_AT_FN("OnProperty", __LINE__));
    }
    // This may be null when the composite has no such property; later calls then return early.
    current_ = FindPropertyUnit(*current_, Name(name));
    currentName_ = name;
  }

  UnitT* current_;
  // Held by reference, so the walker must not outlive the path string. FindByPath keeps both
  // inside one call.
  const std::u16string& path_;
  std::string currentName_;
};

template <class UnitT>
UnitT* FindByPath(UnitT& root, const std::u16string& path) {
  CompositePropertyWalker<UnitT> walker(root, path);
  WalkPath(path, walker);
  return walker.Result();
}

/// Collects the paths of units carrying a trait, depth-first in name order.
/// The walk keeps its own stack of composites, so any depth is walked in
/// constant native stack.
class TraitPathEnumerator {
 public:
  TraitPathEnumerator(const Name& name, std::vector<std::u16string>& paths)
      : name_(name), paths_(paths) {}
  virtual ~TraitPathEnumerator() = default;

  void Walk(const View::Unit& root) {
    Enter(root);
    // Each frame is a range of one composite's property pointers on stack_. Pushing frames here,
    // instead of recursing, keeps native stack use constant.
    while (!frames_.empty()) {
      Frame& top = frames_.back();
      // A frame is exhausted: its properties are dropped from stack_ before the parent frame
      // continues.
      if (top.next == top.end) {
        stack_.resize(top.base);
        frames_.pop_back();
        continue;
      }
      // next is advanced before Enter. Enter may push onto frames_ and reallocate it, which leaves
      // `top` dangling; it is fetched again on every loop pass.
      const auto& property = *static_cast<const View::Property*>(stack_[top.next++]);
      // The path goes back to the parent composite's own path, so siblings do not pile up. After
      // ".a" and its subtree, the path is cut to "" before ".b" is appended.
      path_.resize(top.pathLength);
      AppendToPath(path_, property.GetName());
      Enter(property.GetUnit());
    }
  }

 protected:
  // Subclasses replace this test. The base test accepts any unit that carries the trait, whatever
  // its value.
  virtual bool Matches(const View::Unit& unit) { return HasTrait(unit, name_); }
  const Name& name_;

 private:
  /// The properties of a composite on the scratch stack, and the length of
  /// the composite's own path.
  struct Frame {
    std::size_t base, next, end;
    std::size_t pathLength;
  };

  /// Records the unit's path if it matches; a composite's properties follow.
  void Enter(const View::Unit& unit) {
    // The root is tested with an empty path, so a matching root yields the path "".
    if (Matches(unit)) paths_.push_back(path_);
    // Only composites are descended into. Array elements and other units are tested themselves but
    // not walked.
    if (GetValueTypeIndex(unit) != kCompositeType) return;
    const std::size_t base = stack_.size();
    struct Composite : View::CompositeVisitor {
      explicit Composite(std::vector<const void*>& stack) : collect(stack) {}
      using View::CompositeVisitor::Visit;
      void Visit(const View::CompositeValue& value) override { value.ForEach(collect); }
      ::Por::Detail::StackCollector<View::Property> collect;
    } visitor(stack_);
    unit.Accept(visitor);
    // A composite with no properties pushes no frame.
    if (stack_.size() != base) frames_.push_back(Frame{base, base, stack_.size(), path_.size()});
  }

  std::vector<std::u16string>& paths_;
  std::u16string path_;
  std::vector<Frame> frames_;
  std::vector<const void*> stack_;
};

class TraitWithValuePathEnumerator final : public TraitPathEnumerator {
 public:
  TraitWithValuePathEnumerator(const Name& name, const View::Unit& value,
                               std::vector<std::u16string>& paths)
      : TraitPathEnumerator(name, paths), value_(value) {}

 protected:
  bool Matches(const View::Unit& unit) override { return HasTraitWithValue(unit, name_, value_); }

 private:
  const View::Unit& value_;
};

}  // namespace

// The order of checks is: empty path, leading separator, lone separator, trailing separator, zero
// character, then empty tokens. Only after all of them is any name handed to the callback.
void WalkPath(const std::u16string& path, PathCallback& callback) {
  if (path.empty()) {
    callback.OnRoot();
    return;
  }
  if (path.front() != kSeparator) {
    ThrowPathError(Msg::kPorPathIncorrectBeginning, path, VMFS_AT_FN("WalkPath", __LINE__));
  }
  if (path.size() == 1) {
    ThrowPathError(Msg::kPorPathEmptyToken, path, VMFS_AT_FN("WalkPath", __LINE__));
  }
  if (path.back() == kSeparator) {
    ThrowPathError(Msg::kPorPathInvalidSeparatorAtEnd, path,
                   VMFS_AT_FN("AdvanceAndUnescape", __LINE__));
  }
  // The whole path is checked before the first name is handed out, so a
  // callback never acts on a path that turns out to be malformed. Names are
  // handed out as C strings, so a zero would cut one short and reach a
  // different property.
  if (path.find(u'\0') != std::u16string::npos) {
    ThrowPathError(Msg::kPorPathZeroCharacter, path, VMFS_AT_FN("WalkPath", __LINE__));
  }
  // Finds a separator that is directly followed by another one. For example, ".a..b" throws when
  // position is 3, because path[2] and path[3] are both '.'.
  for (std::size_t position = 1; position <= path.size(); ++position) {
    if (path[position - 1] == kSeparator && (position == path.size() || path[position] == kSeparator)) {
      ThrowPathError(Msg::kPorPathEmptyToken, path, VMFS_AT_FN("AdvanceAndUnescape", __LINE__));
    }
  }
  // Each run between separators is unescaped and then converted to UTF-8. For example, ".a&d;b.c"
  // hands out "a.b" and then "c".
  std::size_t position = 1;
  while (position < path.size()) {
    std::size_t next = path.find(kSeparator, position);
    if (next == std::u16string::npos) next = path.size();
    callback.OnName(Common::ConvertToUtf8(UnescapePathName(path.substr(position, next - position))));
    position = next + 1;
  }
}

// '.' becomes "&d;" and '^' becomes "&r;", so an escaped name never contains the separator. Every
// other character is copied unchanged.
std::u16string EscapePathName(const std::u16string& name) {
  std::u16string escaped;
  escaped.reserve(name.size());
  for (char16_t c : name) {
    if (c == u'.') {
      escaped += u"&d;";
    } else if (c == u'^') {
      escaped += u"&r;";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::u16string UnescapePathName(const std::u16string& name) {
  std::u16string plain;
  plain.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    // The bound check keeps name[i + 2] in range. Any '&' that is not followed by "d;" or "r;",
    // such as "&x;", is copied literally.
    if (name[i] == u'&' && i + 2 < name.size() && name[i + 2] == u';') {
      if (name[i + 1] == u'd') {
        plain += u'.';
        i += 2;
        continue;
      }
      if (name[i + 1] == u'r') {
        plain += u'^';
        i += 2;
        continue;
      }
    }
    plain += name[i];
  }
  return plain;
}

// The separator goes in front of the name. So MakeUnitPath({"a", "b.c"}) gives ".a.b&d;c".
void AppendToPath(std::u16string& path, const Name& name) {
  path += kSeparator;
  path += EscapePathName(::Por::Detail::Widen(name.c_str()));
}

// An empty list yields the empty path, which WalkPath treats as the root.
std::u16string MakeUnitPath(const std::vector<std::string>& names) {
  std::u16string path;
  for (const std::string& name : names) AppendToPath(path, Name(name));
  return path;
}

// Turns a null unit into a branch-not-found error that carries the path. A non-null unit is
// returned unchanged.
const View::Unit* CheckBranchValidity(const View::Unit* unit, const std::u16string& path) {
  if (unit == nullptr) {
    throw ModuleError(::Por::Detail::MakeNamedError(ErrorCode::kBranchNotFound,
                                                    Msg::kPorBranchNotFound,
                                                    Common::ConvertToUtf8(path),
                                                    VMFS_AT_FN("CheckBranchValidity", __LINE__)));
  }
  return unit;
}

const View::Unit* FindUnitByPath(const View::Unit& root, const std::u16string& path) {
  return FindByPath<const View::Unit>(root, path);
}

Construction::Unit* FindUnitByPath(Construction::Unit& root, const std::u16string& path) {
  return FindByPath<Construction::Unit>(root, path);
}

// Both this and GetBranchByPath fail on a missing unit, but with different codes. Here it is a
// general "cannot access property" error, thrown directly rather than wrapped in ModuleError.
const View::Unit& GetUnitByPath(const View::Unit& root, const std::u16string& path) {
  const View::Unit* unit = FindUnitByPath(root, path);
  if (unit == nullptr) {
    throw ::Por::Detail::MakeNamedError(ErrorCode::kGeneral, Msg::kPorCannotAccessPropertyByPath,
                                        Common::ConvertToUtf8(path),
                                        VMFS_AT_FN("UnitMissingPropertyAccess", __LINE__));
  }
  return *unit;
}

const View::Unit& GetBranchByPath(const View::Unit& root, const std::u16string& path) {
  return *CheckBranchValidity(FindUnitByPath(root, path), path);
}

std::vector<std::u16string> EnumerateTraitPaths(const View::Unit& root, const Name& name) {
  std::vector<std::u16string> paths;
  TraitPathEnumerator enumerator(name, paths);
  enumerator.Walk(root);
  return paths;
}

// Same walk as EnumerateTraitPaths. A unit qualifies only when the trait's value passes
// HasTraitWithValue against `value`.
std::vector<std::u16string> EnumerateTraitWithValuePaths(const View::Unit& root, const Name& name,
                                                         const View::Unit& value) {
  std::vector<std::u16string> paths;
  TraitWithValuePathEnumerator enumerator(name, value, paths);
  enumerator.Walk(root);
  return paths;
}

}  // namespace Util
}  // namespace Por
