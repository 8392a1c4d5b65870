/*
 * Checks how a RenderError is written as text, compared, taken apart and told from other
 * exceptions. The text tables pair an error with its form standing alone and its form as an
 * argument, and what() must agree with the first. The later tests cover tryRenderError, whose
 * result holds a caught error at index 0 and a value at index 1, and toRenderError, which answers
 * nullopt for whatever is not a RenderError.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "render/RenderError.h"
#include "support/Error.h"
#include "support/Show.h"

namespace kestrova {
namespace {

using RE = RenderError;

TEST(RenderError, TextForms) {
  struct Case {
    RenderError error;
    std::string top, arg;
  };
  // Negative numbers get their own parentheses, so -1 gives (BadGeneNumber (-1)) while 42 stays
  // bare. Characters beyond ASCII become decimal escapes: U+00E9 is \233 and U+2191 is \8593. The
  // \& after \233 keeps the digit 1 that follows from being read as part of the number; the x
  // after \8593 needs no such break.
  const Case cases[] = {
      {RE::DBError(AgentNotFound{42}), "DBError (AgentNotFound 42)", "(DBError (AgentNotFound 42))"},
      {RE::DBError(BadGeneNumber{-1}), "DBError (BadGeneNumber (-1))", "(DBError (BadGeneNumber (-1)))"},
      {RE::DBError(DBFailure{"disk"}), "DBError (DBFailure \"disk\")", "(DBError (DBFailure \"disk\"))"},
      {traceInputsError("1 0 1"), "InputError \"Unable to read inputs :: [Int] from \\\"1 0 1\\\"\"",
       "(InputError \"Unable to read inputs :: [Int] from \\\"1 0 1\\\"\")"},
      {RE::InputError("a\\b\n\u00e91\u2191x"), "InputError \"a\\\\b\\n\\233\\&1\\8593x\"",
       "(InputError \"a\\\\b\\n\\233\\&1\\8593x\")"},
      {RE::InputError(""), "InputError \"\"", "(InputError \"\")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(c.error), c.top);
    EXPECT_EQ(showAt(11, c.error), c.arg);
    EXPECT_EQ(std::string(c.error.what()), c.top);
  }
  EXPECT_EQ(show(std::vector<RenderError>{RE::InputError("a"), RE::DBError(AgentNotFound{1})}),
            "[InputError \"a\",DBError (AgentNotFound 1)]");
  // The message the window's dialog shows.
  EXPECT_EQ("Error: " + show(RE::DBError(AgentNotFound{42})), "Error: DBError (AgentNotFound 42)");
}

TEST(RenderError, TraceInputsMessage) {
  const RenderError e = traceInputsError("1 \"x\"");
  EXPECT_EQ(e.kind(), RE::Kind::InputError);
  // The message itself already holds the input quoted and escaped once; showing the whole error
  // escapes it a second time, as TextForms expects.
  EXPECT_EQ(e.message(), "Unable to read inputs :: [Int] from \"1 \\\"x\\\"\"");
}

TEST(RenderError, Equality) {
  struct Case {
    RenderError a, b;
    bool equal;
  };
  // The pairs with equal payloads but different alternatives, such as 1 in AgentNotFound and in
  // BadGeneNumber, show that the kind counts as well as the value.
  const Case cases[] = {
      {RE::InputError("a"), RE::InputError("a"), true},
      {RE::InputError("a"), RE::InputError("ab"), false},
      {RE::DBError(AgentNotFound{1}), RE::DBError(AgentNotFound{1}), true},
      {RE::DBError(AgentNotFound{1}), RE::DBError(AgentNotFound{2}), false},
      {RE::DBError(AgentNotFound{1}), RE::DBError(BadGeneNumber{1}), false},
      {RE::DBError(DBFailure{"disk"}), RE::DBError(DBFailure{"disk"}), true},
      {RE::DBError(DBFailure{"disk"}), RE::DBError(DBFailure{"full"}), false},
      {RE::InputError(""), RE::DBError(DBFailure{""}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << show(c.a) << " / " << show(c.b);
    EXPECT_EQ(c.a != c.b, !c.equal) << show(c.a) << " / " << show(c.b);
  }
}

TEST(RenderError, FieldAccess) {
  const RenderError db = RE::DBError(BadGeneNumber{7});
  EXPECT_EQ(db.kind(), RE::Kind::DBError);
  EXPECT_EQ(db.dbError(), DBError(BadGeneNumber{7}));
  EXPECT_THROW(RE::InputError("x").dbError(), Error);
}

TEST(TryRenderError, CatchesRenderErrorsOnly) {
  const auto ok = tryRenderError([] { return 5; });
  ASSERT_EQ(ok.index(), 1u);
  EXPECT_EQ(std::get<1>(ok), 5);

  int ran = 0;
  const auto done = tryRenderError([&] { ++ran; });
  EXPECT_EQ(done.index(), 1u);
  EXPECT_EQ(ran, 1);

  // The explicit int return type is needed: a lambda that only throws would deduce void.
  const auto failed = tryRenderError([]() -> int { throw RE::DBError(AgentNotFound{3}); });
  ASSERT_EQ(failed.index(), 0u);
  EXPECT_EQ(std::get<0>(failed), RE::DBError(AgentNotFound{3}));

  // A database error that is not wrapped passes unchanged, as do others.
  try {
    tryRenderError([] { throw DBError(AgentNotFound{9}); });
    // Reached only if nothing was thrown; the try block, unlike EXPECT_THROW, also lets the caught
    // value be compared.
    ADD_FAILURE() << "no exception";
  } catch (const DBError& e) {
    EXPECT_EQ(e, DBError(AgentNotFound{9}));
  }
  EXPECT_THROW(tryRenderError([] { failIn("op", "broken"); }), Error);
  EXPECT_THROW(tryRenderError([] { throw std::runtime_error("x"); }), std::runtime_error);
}

TEST(ToRenderError, OnlyRenderErrors) {
  EXPECT_EQ(toRenderError(std::make_exception_ptr(RE::InputError("a"))), RE::InputError("a"));
  EXPECT_EQ(toRenderError(std::make_exception_ptr(DBError(AgentNotFound{1}))), std::nullopt);
  EXPECT_EQ(toRenderError(std::make_exception_ptr(Error("x"))), std::nullopt);
  // An int has no std::exception base, so a handler for that class alone would let it escape.
  EXPECT_EQ(toRenderError(std::make_exception_ptr(42)), std::nullopt);
  // Rethrowing a null exception_ptr is undefined, so null must be answered without a rethrow.
  EXPECT_EQ(toRenderError(nullptr), std::nullopt);
}

}  // namespace
}  // namespace kestrova
