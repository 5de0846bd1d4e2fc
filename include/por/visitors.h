/*
 * Builds, for each of the read-only, modifying and building unit interfaces, the same four visitor
 * bases by passing one per-interface macro to POR_FOR_EACH_VALUE_INTERFACE, which expands it once
 * with each value interface and its kind index. The View layer visits const references; the other
 * two visit mutable ones. The throwing visitors keep the expected kind and report it with the
 * index of the kind actually visited. The helper macros are undefined at the end of the file, so
 * they do not reach files that include it.
 */
#pragma once
// Ready-made visitors of the three layers.
//
//   NullVisitor                  every Visit does nothing; override what you need.
//   TypeMismatchThrowingVisitor  every Visit throws the kind-mismatch error
//                                (0xfa000a) naming the expected and the actual kind.
//   ArrayVisitor, CompositeVisitor
//                                accept one kind (override its Visit), any other throws.
//   Detail::UnitVisitorAdaptor<F>
//                                calls F's operator() with the value interface.

#include <cstdint>
#include <utility>

#include "por/errors.h"
#include "por/unit_visitor.h"

namespace Por {

// Every macro takes Index so that all six share the shape POR_FOR_EACH_VALUE_INTERFACE expands;
// only the throwing ones use it.
#define POR_NULL_VISIT_CONST(Interface, Index) \
  void Visit(const Interface&) override {}
#define POR_NULL_VISIT(Interface, Index) \
  void Visit(Interface&) override {}
// Index is the kind of the interface being visited, so the error names both the expected and the
// actual kind.
#define POR_THROWING_VISIT_CONST(Interface, Index) \
  void Visit(const Interface&) override { ::Por::Detail::ThrowTypeMismatch(expected_, Index); }
#define POR_THROWING_VISIT(Interface, Index) \
  void Visit(Interface&) override { ::Por::Detail::ThrowTypeMismatch(expected_, Index); }
#define POR_ADAPTOR_VISIT_CONST(Interface, Index) \
  void Visit(const Interface& value) override { functor_(value); }
#define POR_ADAPTOR_VISIT(Interface, Index) \
  void Visit(Interface& value) override { functor_(value); }

namespace View {

class NullVisitor : public UnitReader {
 public:
  POR_FOR_EACH_VALUE_INTERFACE(POR_NULL_VISIT_CONST)
};

// Every Visit throws, so a subclass that overrides some overloads turns the rest into
// kind-mismatch errors.
class TypeMismatchThrowingVisitor : public UnitReader {
 public:
  explicit TypeMismatchThrowingVisitor(std::uint32_t expected) : expected_(expected) {}
  POR_FOR_EACH_VALUE_INTERFACE(POR_THROWING_VISIT_CONST)

 protected:
  std::uint32_t expected_;
};

class ArrayVisitor : public TypeMismatchThrowingVisitor {
 public:
  // Fixing the expected kind to kArrayType makes each non-array Visit throw with "array" as the
  // expected kind.
  ArrayVisitor() : TypeMismatchThrowingVisitor(kArrayType) {}
  using TypeMismatchThrowingVisitor::Visit;
  // Re-declaring the array overload pure keeps the class abstract until a subclass overrides it;
  // the using-declaration above keeps the other throwing overloads from being hidden by this one.
  void Visit(const ArrayValue& value) override = 0;
};

class CompositeVisitor : public TypeMismatchThrowingVisitor {
 public:
  CompositeVisitor() : TypeMismatchThrowingVisitor(kCompositeType) {}
  using TypeMismatchThrowingVisitor::Visit;
  void Visit(const CompositeValue& value) override = 0;
};

namespace Detail {
template <class F>
class UnitVisitorAdaptor : public UnitReader {
 public:
  // Forwards all arguments to F's constructor. F must be callable with a reference to every value
  // interface, for instance through a generic lambda.
  template <class... Args>
  explicit UnitVisitorAdaptor(Args&&... args) : functor_(std::forward<Args>(args)...) {}
  POR_FOR_EACH_VALUE_INTERFACE(POR_ADAPTOR_VISIT_CONST)
  F& GetFunctor() { return functor_; }

 private:
  // Holds whatever state F builds up across visits; GetFunctor returns it by reference once
  // visiting is done.
  F functor_;
};
}  // namespace Detail
}  // namespace View

namespace Modification {

// Same set as in View, but over UnitWriter, where each Visit gets a mutable reference.
class NullVisitor : public UnitWriter {
 public:
  POR_FOR_EACH_VALUE_INTERFACE(POR_NULL_VISIT)
};

class TypeMismatchThrowingVisitor : public UnitWriter {
 public:
  explicit TypeMismatchThrowingVisitor(std::uint32_t expected) : expected_(expected) {}
  POR_FOR_EACH_VALUE_INTERFACE(POR_THROWING_VISIT)

 protected:
  std::uint32_t expected_;
};

class ArrayVisitor : public TypeMismatchThrowingVisitor {
 public:
  ArrayVisitor() : TypeMismatchThrowingVisitor(kArrayType) {}
  using TypeMismatchThrowingVisitor::Visit;
  void Visit(ArrayValue& value) override = 0;
};

class CompositeVisitor : public TypeMismatchThrowingVisitor {
 public:
  CompositeVisitor() : TypeMismatchThrowingVisitor(kCompositeType) {}
  using TypeMismatchThrowingVisitor::Visit;
  void Visit(CompositeValue& value) override = 0;
};

namespace Detail {
template <class F>
class UnitVisitorAdaptor : public UnitWriter {
 public:
  template <class... Args>
  explicit UnitVisitorAdaptor(Args&&... args) : functor_(std::forward<Args>(args)...) {}
  // Here F receives mutable references, so it may change the visited value.
  POR_FOR_EACH_VALUE_INTERFACE(POR_ADAPTOR_VISIT)
  F& GetFunctor() { return functor_; }

 private:
  F functor_;
};
}  // namespace Detail
}  // namespace Modification

namespace Construction {

// The building layer repeats the Modification set on top of UnitBuilder.
class NullVisitor : public UnitBuilder {
 public:
  POR_FOR_EACH_VALUE_INTERFACE(POR_NULL_VISIT)
};

class TypeMismatchThrowingVisitor : public UnitBuilder {
 public:
  explicit TypeMismatchThrowingVisitor(std::uint32_t expected) : expected_(expected) {}
  POR_FOR_EACH_VALUE_INTERFACE(POR_THROWING_VISIT)

 protected:
  std::uint32_t expected_;
};

class ArrayVisitor : public TypeMismatchThrowingVisitor {
 public:
  ArrayVisitor() : TypeMismatchThrowingVisitor(kArrayType) {}
  using TypeMismatchThrowingVisitor::Visit;
  void Visit(ArrayValue& value) override = 0;
};

class CompositeVisitor : public TypeMismatchThrowingVisitor {
 public:
  CompositeVisitor() : TypeMismatchThrowingVisitor(kCompositeType) {}
  using TypeMismatchThrowingVisitor::Visit;
  void Visit(CompositeValue& value) override = 0;
};

namespace Detail {
template <class F>
class UnitVisitorAdaptor : public UnitBuilder {
 public:
  template <class... Args>
  explicit UnitVisitorAdaptor(Args&&... args) : functor_(std::forward<Args>(args)...) {}
  POR_FOR_EACH_VALUE_INTERFACE(POR_ADAPTOR_VISIT)
  F& GetFunctor() { return functor_; }

 private:
  F functor_;
};
}  // namespace Detail
}  // namespace Construction

#undef POR_NULL_VISIT_CONST
#undef POR_NULL_VISIT
#undef POR_THROWING_VISIT_CONST
#undef POR_THROWING_VISIT
#undef POR_ADAPTOR_VISIT_CONST
#undef POR_ADAPTOR_VISIT

}  // namespace Por
