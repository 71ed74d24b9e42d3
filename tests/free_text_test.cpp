// Free-text documents: the open flag, refusals and the final-chunk rule.
#include <gtest/gtest.h>

#include "core/driver_state.h"
#include "support/device_requests.h"

namespace dax::test {
namespace {

TEST(FreeTextWithoutLinkTest, DocumentStaysClosedAndChunksAreRefused) {
  DriverState& s = Driver();
  s.FreeDocOpen = false;
  TFunc f;
  LONG r = -1;
  EXPECT_EQ(f.OpenFDoc(&r), S_OK);
  EXPECT_EQ(r, 177);
  EXPECT_FALSE(s.FreeDocOpen);
  for (auto method : {&TFunc::PrintFDoc, &TFunc::PrintOEMDoc, &TFunc::PrintOEMCRLFDoc}) {
    EXPECT_EQ((f.*method)(Bstr(u"abc"), 3, &r), S_OK);
    EXPECT_EQ(r, 179);
  }
  // Closing nothing sends nothing and keeps the last code.
  EXPECT_EQ(f.CloseFDoc(&r), S_OK);
  EXPECT_EQ(r, 179);
  EXPECT_EQ(f.FreeDoc(Bstr(u"abc"), 3, &r), S_OK);
  EXPECT_EQ(r, 177);
  EXPECT_EQ(f.FreeDoc(Bstr(u"abc"), 65536, &r), S_OK);
  EXPECT_EQ(r, 0xF057);
}

}  // namespace
}  // namespace dax::test
