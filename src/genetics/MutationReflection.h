#pragma once
// The run-time description of `Mutation` for generic programming: its data
// type name, its three alternatives with their constructor indices (1
// ToggleBit, 2 Duplicate, 3 Delete) and field names, and generic traversals
// over its integer fields in declaration order. Nothing else in the system
// calls it; it is part of the library's interface. Pure functions, safe from
// any thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "genetics/Mutation.h"

namespace kestrova {

struct MutationConstructorInfo {
  int32_t index;  // 1-based constructor index
  std::string name;
  std::vector<std::string> fieldNames;  // prefix form, declaration order
};

struct MutationTypeInfo {
  std::string dataTypeName;  // "Genome.Mutation"
  std::string packageName;   // "main"
  std::string moduleName;    // "Genome"
  std::string typeName;      // "Mutation"
  std::vector<MutationConstructorInfo> constructors;
};

const MutationTypeInfo& mutationTypeInfo();

// The alternative of a value, as its constructor description.
const MutationConstructorInfo& mutationConstructor(const Mutation& m);

// The integer fields in declaration order (index, then count when present).
std::vector<int32_t> mutationFields(const Mutation& m);

// Left fold over the fields in declaration order.
template <class A>
A foldMutationFields(const Mutation& m, A init, const std::function<A(A, int32_t)>& step) {
  for (int32_t f : mutationFields(m)) init = step(std::move(init), f);
  return init;
}

// The same alternative with every field mapped.
Mutation mapMutationFields(const Mutation& m, const std::function<int32_t(int32_t)>& f);

// As mapMutationFields, through a step that may fail: no result as soon as
// one field's step gives none (later fields are not visited).
std::optional<Mutation> mapMutationFieldsM(const Mutation& m,
                                           const std::function<std::optional<int32_t>(int32_t)>& f);

// The field at a position: 0 is mutationIndex, 1 mutationCount (of a
// Duplicate or Delete); any other position fails naming `gmapQi`.
int32_t queryMutationField(const Mutation& m, int position);

// Rebuilds a value from a constructor index and its fields in order (missing
// fields are 0): 1 builds a ToggleBit, 2 a Duplicate, every other index a
// Delete.
Mutation mutationFromConstructor(int32_t constructorIndex, const std::vector<int32_t>& fields);

}  // namespace kestrova
