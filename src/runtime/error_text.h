#pragma once
// The textual form of an error chain, for dumps of property objects and
// traces.

#include <cstddef>
#include <string>
#include <string_view>

#include "common/error.h"

namespace Common {

/// Nested entries deeper than this many levels below the first keep the
/// indentation of that level, so that a deep chain or tree prints in linear
/// space. Shared by the error-chain text and the unit printer.
inline constexpr std::size_t kMaxIndentedLevels = 32;

/// Appends, for `error` and then each of its causes, one entry:
///   <indent spaces><label> Code = <decimal> LineTag = <hex> Message = <UTF-8 message><lineEnd>
/// The causes are labelled "(SubError)", each indented two spaces more than
/// the entry before it, up to the 32nd cause (kMaxIndentedLevels); deeper
/// causes keep the 32nd cause's indentation (64 spaces beyond `indent`).
void AppendErrorText(std::string& out, const Error& error, std::string_view label,
                     std::size_t indent, std::string_view lineEnd = "\n");

}  // namespace Common
