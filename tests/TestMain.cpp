// The main of every test program: Google Test's own, with every death test
// in the thread-safe style (TestSupport.h, DeathTestChild). The fast style
// forks the test program where it stands, with whatever locks its other
// threads (a worker pool's, the allocator's) hold at that moment; a child
// that needs one of them waits forever.

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
