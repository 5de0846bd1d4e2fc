/*
 * Turns catalogue message identifiers and standard exceptions into Common::Error values for the
 * provider. Each error built here has a text, which is empty when the catalogue returns null.
 */
#include "item_provider/provider_errors.h"

#include <new>

#include "runtime/catalogue.h"

namespace GctFileItemProvider {

const char16_t* CatalogueText(std::uint32_t id) {
  const char16_t* text = Common::Message(id);
  return text ? text : u"";
}

Common::Error MakeVfsObjectMissingError(const Common::ErrorLocation& where) {
  return Common::Error(kVfsObjectMissingCode, CatalogueText(Msg::kVfsObjectMissing), where);
}

Common::Error ErrorFromException(const std::exception& exception,
                                 const Common::ErrorLocation& where) {
  const Common::Error described(kStandardExceptionCode, exception.what(), where);
  // Only std::bad_alloc matches, along with any class derived from it. The error carrying the
  // what() text then becomes the cause of the memory error.
  if (dynamic_cast<const std::bad_alloc*>(&exception) != nullptr) {
    return Common::Error(kOutOfMemoryCode, CatalogueText(Msg::kNotEnoughMemory), where,
                         described);
  }
  return described;
}

}  // namespace GctFileItemProvider
