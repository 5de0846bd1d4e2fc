#pragma once
// Units keep errors as independent copies: the error is written into a
// growing buffer in its serialized form and read back into new frames, so a
// stored error shares no frame with the one it was made from.

#include "common/error.h"

namespace Por {
namespace Detail {

Common::Error CopyErrorValue(const Common::Error& error);

}  // namespace Detail
}  // namespace Por
