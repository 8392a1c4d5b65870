#include "support/Logging.h"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

TEST(Logging, WarningIsTheTextAloneOnOneLine) {
  testing::internal::CaptureStderr();
  msgWarning("abc");
  msgError("");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "abc\n\n");
}

TEST(Logging, DebugAndInfoAreDroppedWithoutBuildingText) {
  bool built = false;
  testing::internal::CaptureStderr();
  msgDebug("x");
  msgInfo("y");
  msgDebug([&] { built = true; return std::string("z"); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(built);
}

}  // namespace
}  // namespace kestrova
