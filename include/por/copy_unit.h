#pragma once
// Deep copies of unit trees.

#include <memory>

#include "por/unit.h"
#include "por/unit_factory.h"

namespace Por {
namespace Util {

/// A copy of the value, traits, properties and elements, recursively, made
/// with `factory`; it shares nothing with the source. Errors are copied
/// through their serialized form.
std::unique_ptr<Construction::Unit> CopyUnit(const View::Unit& source,
                                             Construction::UnitFactory& factory);

}  // namespace Util
}  // namespace Por
