#pragma once
// The message catalogue: every text an error of the module carries.
//
// Message ids are the named constants of the generated header
// "resources/messages.h" (namespace Msg), made at build time from the
// readable sources in src/resources/<language>/*.txt. The English catalogue
// is built into the module; the host's resource library supplies the
// others, and a language event switches between them.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "resources/messages.h"

namespace Common {

/// The UTF-16 text of entry `id` in the current language, or null when no
/// catalogue is current. The pointer stays valid until the module unloads.
const char16_t* Message(std::uint32_t id);

/// The narrow (8-bit) entries at the end of the table, such as the code-page
/// converter name.
const char* NarrowMessage(std::uint32_t id);

/// Message(id) with "{0}", "{1}", ... replaced by `args`; a placeholder
/// without an argument stays as it is.
std::u16string FormatMessage(std::uint32_t id, std::initializer_list<std::u16string_view> args);

/// True when `text` points into the catalogue that is current now; such
/// texts are referenced by error frames instead of copied.
bool IsInCurrentCatalogue(const void* text);

}  // namespace Common
