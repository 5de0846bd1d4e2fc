#pragma once
// Unit paths: a UTF-16 text naming a unit below a root by the names of the
// properties on the way.
//
//   ""           the root itself
//   ".a"         property "a" of the root
//   ".a.b"       property "b" of property "a"
//   ".a&d;b"     property "a.b" (in names "." is written "&d;", "^" "&r;")
//
// Path errors (all 0xfa0001, ModuleError, {0} = the whole path):
//   "POR: Beginning of unit path '{0}' contains an incorrect symbol."  no leading "."
//   "POR: Unit path '{0}' contains an empty token."                     "." alone, or ".a..b"
//   "POR: There is an invalid separator at the end of path '{0}'."      trailing "." (also "..")
// Two separators in a row name an empty property, which is refused as an
// empty token. Names compare with property names as UTF-8 byte strings.

#include <cstdint>
#include <string>
#include <vector>

#include "por/name.h"
#include "por/unit.h"

namespace Por {
namespace Util {

/// Receives the steps of a path: the root (empty path) or one unescaped
/// UTF-8 property name at a time, in order.
class PathCallback {
 public:
  virtual ~PathCallback() = default;
  virtual void OnRoot() = 0;
  virtual void OnName(const std::string& name) = 0;
};

/// Checks the path and calls the callback per step; throws the path errors.
void WalkPath(const std::u16string& path, PathCallback& callback);

/// "." -> "&d;", "^" -> "&r;" and back.
std::u16string EscapePathName(const std::u16string& name);
std::u16string UnescapePathName(const std::u16string& name);

/// Appends one property name (UTF-8, escaped here) to a path.
void AppendToPath(std::u16string& path, const Name& name);
/// The path of the given property names, outermost first.
std::u16string MakeUnitPath(const std::vector<std::string>& names);

/// Returns `unit` when not null, else fails with "POR: Branch '{0}' cannot
/// be found." (0xfa001b, ModuleError), {0} being `path`.
const View::Unit* CheckBranchValidity(const View::Unit* unit, const std::u16string& path);

/// The unit the path names, or null when a property on the way is missing.
/// A unit on the way that is not a composite fails with "POR: An internal
/// error has occurred." (0xfa0001).
const View::Unit* FindUnitByPath(const View::Unit& root, const std::u16string& path);
Construction::Unit* FindUnitByPath(Construction::Unit& root, const std::u16string& path);

/// As FindUnitByPath; a missing property fails with "POR: Cannot access
/// property by path '{0}'." (0xfa0001).
const View::Unit& GetUnitByPath(const View::Unit& root, const std::u16string& path);

/// As FindUnitByPath; a missing property fails with the branch error
/// (0xfa001b).
const View::Unit& GetBranchByPath(const View::Unit& root, const std::u16string& path);

/// Paths of every unit reachable by a path (the root and the units of
/// properties, recursively; units inside arrays have no path) that carries a
/// trait of that name (with that value), depth-first in name order.
std::vector<std::u16string> EnumerateTraitPaths(const View::Unit& root, const Name& name);
std::vector<std::u16string> EnumerateTraitWithValuePaths(const View::Unit& root, const Name& name,
                                                         const View::Unit& value);

}  // namespace Util
}  // namespace Por
