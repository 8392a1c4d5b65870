/*
 * Presents a mutation as a numbered constructor with a list of integer fields, which callers can
 * read, map and rebuild. One static table holds the names and the 1-based indices. The mapping
 * functions take a mutation apart into fields, apply the function in field order and rebuild with
 * the same constructor index.
 */
#include "genetics/MutationReflection.h"

#include "support/Error.h"

namespace kestrova {

const MutationTypeInfo& mutationTypeInfo() {
  // Built once, on the first call, even when threads race to it. It lives until the program ends,
  // so the references handed out by mutationConstructor stay valid.
  static const MutationTypeInfo info{
      "Genome.Mutation",
      "main",
      "Genome",
      "Mutation",
      {{1, "ToggleBit", {"mutationIndex"}},
       {2, "Duplicate", {"mutationIndex", "mutationCount"}},
       {3, "Delete", {"mutationIndex", "mutationCount"}}}};
  return info;
}

const MutationConstructorInfo& mutationConstructor(const Mutation& m) {
  // The kind counts from 0 and selects the row, while the index stored in the row counts from 1:
  // Delete is kind 2 and finds index 3. The rows must therefore follow the enum order.
  return mutationTypeInfo().constructors[static_cast<size_t>(m.kind())];
}

std::vector<int32_t> mutationFields(const Mutation& m) {
  if (m.kind() == MutationKind::ToggleBit) return {m.mutationIndex()};
  return {m.mutationIndex(), m.mutationCount()};
}

Mutation mutationFromConstructor(int32_t constructorIndex, const std::vector<int32_t>& fields) {
  // Fields after the second are ignored, and a ToggleBit also drops the second.
  const int32_t i = fields.size() > 0 ? fields[0] : 0;
  const int32_t c = fields.size() > 1 ? fields[1] : 0;
  if (constructorIndex == 1) return Mutation::ToggleBit(i);
  if (constructorIndex == 2) return Mutation::Duplicate(i, c);
  return Mutation::Delete(i, c);
}

Mutation mapMutationFields(const Mutation& m, const std::function<int32_t(int32_t)>& f) {
  std::vector<int32_t> fields = mutationFields(m);
  for (int32_t& x : fields) x = f(x);
  return mutationFromConstructor(mutationConstructor(m).index, fields);
}

std::optional<Mutation> mapMutationFieldsM(
    const Mutation& m, const std::function<std::optional<int32_t>(int32_t)>& f) {
  std::vector<int32_t> fields = mutationFields(m);
  for (int32_t& x : fields) {
    auto y = f(x);
    if (!y) return std::nullopt;
    x = *y;
  }
  return mutationFromConstructor(mutationConstructor(m).index, fields);
}

int32_t queryMutationField(const Mutation& m, int position) {
  const std::vector<int32_t> fields = mutationFields(m);
  if (position < 0 || static_cast<size_t>(position) >= fields.size())
    failIn("gmapQi", "index out of range");
  return fields[static_cast<size_t>(position)];
}

}  // namespace kestrova
