// The per-thread error object: built through ICreateErrorInfo, handed over
// once by GetErrorInfo, and seen only by the thread that set it.
#include <gtest/gtest.h>

#include <thread>

#include "automation/error_info.h"
#include "automation/guid_text.h"
#include "automation/interfaces.h"

namespace dax::automation {
namespace {

// Passes error details through the thread's error slot by both routes, the COM-style functions and
// the C++ helpers, and shows that they share it. Details set by one route can be read by the
// other. Taking them empties the slot, so a second reader finds nothing, and each thread has a
// slot of its own.
TEST(ErrorInfoTest, BuiltSetAndTakenOnce) {
  ICreateErrorInfo* create = nullptr;
  ASSERT_EQ(CreateErrorInfo(&create), S_OK);
  std::u16string source = u"Some.Source";
  std::u16string text = u"What went wrong";
  create->SetGUID(IID_IDispatch);
  create->SetSource(source.data());
  create->SetDescription(text.data());
  create->SetHelpContext(12);
  IErrorInfo* error = nullptr;
  ASSERT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&error)), S_OK);
  create->Release();
  ASSERT_EQ(SetErrorInfo(0, error), S_OK);
  error->Release();  // the thread holds its own reference

  std::optional<ErrorInfo> taken = TakeThreadErrorInfo();
  ASSERT_TRUE(taken);
  EXPECT_TRUE(taken->iid == IID_IDispatch);
  EXPECT_EQ(taken->source, u"Some.Source");
  EXPECT_EQ(taken->description, u"What went wrong");
  EXPECT_EQ(taken->help_context, 12u);
  EXPECT_FALSE(TakeThreadErrorInfo());

  SetThreadErrorInfo(ErrorInfo{IID_IUnknown, u"A", u"B", u"", 0});
  ASSERT_EQ(GetErrorInfo(0, &error), S_OK);
  BSTR description = nullptr;
  ASSERT_EQ(error->GetDescription(&description), S_OK);
  EXPECT_EQ(std::u16string(description), u"B");
  SysFreeString(description);
  error->Release();
  // S_FALSE means an empty slot, and the pointer is reset so that the reference released above
  // cannot be used again.
  EXPECT_EQ(GetErrorInfo(0, &error), S_FALSE);
  EXPECT_EQ(error, nullptr);

  SetThreadErrorInfo(ErrorInfo{IID_IUnknown, u"A", u"B", u"", 0});
  ASSERT_EQ(SetErrorInfo(0, nullptr), S_OK);  // clears it
  EXPECT_FALSE(TakeThreadErrorInfo());
}

TEST(ErrorInfoTest, EachThreadHasItsOwn) {
  SetThreadErrorInfo(ErrorInfo{IID_IUnknown, u"main", u"main", u"", 0});
  bool other_saw_one = true;
  std::thread([&] {
    other_saw_one = TakeThreadErrorInfo().has_value();
    // Left untaken on purpose: it must neither leak when the thread ends nor replace the main
    // thread's details.
    SetThreadErrorInfo(ErrorInfo{IID_IUnknown, u"other", u"left at exit", u"", 0});
  }).join();
  // The join above comes first, so the flag is read after the other thread has finished writing
  // it.
  EXPECT_FALSE(other_saw_one);
  const std::optional<ErrorInfo> mine = TakeThreadErrorInfo();
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->source, u"main");
}

}  // namespace
}  // namespace dax::automation
