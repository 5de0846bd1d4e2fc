/*
 * Implements every creation method of UnitFactory with an in-memory unit for each value kind: nil,
 * boolean, the integer widths, double, blob, GUID, string, error, array and composite. Each call
 * hands the caller sole ownership of a new object through std::unique_ptr.
 */
#pragma once
// The module's own unit factory: plain heap objects, no state, usable from
// any thread. Copies made inside the model use a fresh one.

#include "por/unit_factory.h"

namespace Por {
namespace Construction {

class InMemoryUnitFactory final : public UnitFactory {
 public:
  std::unique_ptr<Unit> CreateNil() override;
  std::unique_ptr<Unit> CreateBoolean(bool value) override;
  std::unique_ptr<Unit> CreateByte(unsigned char value) override;
  std::unique_ptr<Unit> CreateSByte(signed char value) override;
  std::unique_ptr<Unit> CreateWord(unsigned short value) override;
  std::unique_ptr<Unit> CreateSWord(short value) override;
  std::unique_ptr<Unit> CreateDWord(unsigned int value) override;
  std::unique_ptr<Unit> CreateSDWord(int value) override;
  std::unique_ptr<Unit> CreateQWord(unsigned long long value) override;
  std::unique_ptr<Unit> CreateSQWord(long long value) override;
  std::unique_ptr<Unit> CreateDouble(double value) override;
  std::unique_ptr<Unit> CreateBlob(const std::vector<unsigned char>& value) override;
  std::unique_ptr<Unit> CreateGuid(const Guid& value) override;
  std::unique_ptr<Unit> CreateString(const std::u16string& value) override;
  std::unique_ptr<Unit> CreateError(const Common::Error& value) override;
  std::unique_ptr<Unit> CreateArray() override;
  std::unique_ptr<Unit> CreateComposite() override;
  // Takes ownership of `value`; the trait comes back read-only, as a View::Trait.
  std::unique_ptr<View::Trait> CreateTrait(const Name& name, std::unique_ptr<Unit> value) override;
  // Takes ownership of `unit`; a composite's Add accepts the result and replaces any property of
  // the same name.
  std::unique_ptr<Property> CreateProperty(const Name& name, std::unique_ptr<Unit> unit) override;
};

}  // namespace Construction
}  // namespace Por
