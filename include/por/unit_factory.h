#pragma once
// Por::Construction::UnitFactory: makes units (without traits), traits and
// properties. CreateTrait and CreateProperty refuse a null unit with
// "POR: Null units are forbidden." (0xfa000b).

#include <memory>
#include <string>
#include <vector>

#include "por/name.h"
#include "common/non_copyable.h"
#include "por/property.h"
#include "por/trait.h"
#include "por/unit.h"
#include "por/value_types.h"

namespace Por {
namespace Construction {

class UnitFactory : private Common::NonCopyable {
 public:
  virtual ~UnitFactory() = default;
  virtual std::unique_ptr<Unit> CreateNil() = 0;
  virtual std::unique_ptr<Unit> CreateBoolean(bool value) = 0;
  virtual std::unique_ptr<Unit> CreateByte(unsigned char value) = 0;
  virtual std::unique_ptr<Unit> CreateSByte(signed char value) = 0;
  virtual std::unique_ptr<Unit> CreateWord(unsigned short value) = 0;
  virtual std::unique_ptr<Unit> CreateSWord(short value) = 0;
  virtual std::unique_ptr<Unit> CreateDWord(unsigned int value) = 0;
  virtual std::unique_ptr<Unit> CreateSDWord(int value) = 0;
  virtual std::unique_ptr<Unit> CreateQWord(unsigned long long value) = 0;
  virtual std::unique_ptr<Unit> CreateSQWord(long long value) = 0;
  virtual std::unique_ptr<Unit> CreateDouble(double value) = 0;
  virtual std::unique_ptr<Unit> CreateBlob(const std::vector<unsigned char>& value) = 0;
  virtual std::unique_ptr<Unit> CreateGuid(const Guid& value) = 0;
  virtual std::unique_ptr<Unit> CreateString(const std::u16string& value) = 0;
  /// The unit keeps an independent copy of the error (its serialized form read back).
  virtual std::unique_ptr<Unit> CreateError(const Common::Error& value) = 0;
  virtual std::unique_ptr<Unit> CreateArray() = 0;
  virtual std::unique_ptr<Unit> CreateComposite() = 0;
  virtual std::unique_ptr<View::Trait> CreateTrait(const Name& name, std::unique_ptr<Unit> value) = 0;
  virtual std::unique_ptr<Property> CreateProperty(const Name& name, std::unique_ptr<Unit> unit) = 0;
};

}  // namespace Construction
}  // namespace Por
