// The field index over every way an answer arrives: the serial link (a
// pseudo-terminal, so this one runs on Linux only), a raw read, and TCP.
#include <gtest/gtest.h>

#include <string>

#include "api/func.h"
#include "support/device_requests.h"
#include "support/test_support.h"

namespace dax {
namespace {

// Fields are indexed once per answer: whichever way the next answer comes,
// the next read sees its fields, also when it is exactly as long as the last
// one and only its separators moved.
TEST(FieldIndexTest, EveryNewAnswerIsReadAfresh) {
  using test::MakeAnswer;
  test::ResetDriver();
  TFunc f;
  LONG r = -1;
  const auto field5 = [&] {
    BSTR b = nullptr;
    EXPECT_EQ(f.GetFldStr(5, &b), S_OK);
    const std::u16string text(b ? reinterpret_cast<const char16_t*>(b) : u"",
                              b ? SysStringLen(b) : 0);
    SysFreeString(b);
    return std::string(text.begin(), text.end());
  };
  const auto a = [](char id) { return MakeAnswer(id, 0x09, 0, {"12", "345"}); };
  const auto b = [](char id) { return MakeAnswer(id, 0x09, 0, {"1234", "5"}); };
  ASSERT_EQ(a('1').size(), b('1').size());

  // Serial: two exchanges, then a raw read of a third answer.
  {
    test::PtyPeer peer;
    peer.Run({test::ReadFrame(), test::Reply(a('2')), test::ReadFrame(), test::Reply(b('3'))});
    const std::u16string path(peer.Path().begin(), peer.Path().end());
    ASSERT_EQ(f.OpenDLL(test::Bstr(u""), test::Bstr(u""), test::Bstr(path), 1, &r), S_OK);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(DAX(GRunCommand, 9, test::Bstr(u"")), 0);
    EXPECT_EQ(field5(), "12");
    EXPECT_EQ(DAX(GRunCommand, 9, test::Bstr(u"")), 0);
    EXPECT_EQ(field5(), "1234");
    peer.Inject(a('4'));
    test::Bstr read;
    EXPECT_EQ(DAX(ReadComm, read.slot(), static_cast<LONG>(a('4').size())),
              static_cast<LONG>(a('4').size()));
    EXPECT_EQ(field5(), "12");
    peer.Finish();
    ASSERT_EQ(DAX(CloseDLL), 0);
  }
  // TCP: each answer on a connection of its own.
  test::TcpPeer peer;
  peer.Run({{test::ReadFrame(), test::Reply(b('5'))}, {test::ReadFrame(), test::Reply(a('6'))}});
  ASSERT_EQ(
      DAX(OpenTCPDLL, test::Bstr(u""), test::Bstr(u""), test::Bstr(u"127.0.0.1"), peer.Port(), 1),
      0);
  EXPECT_EQ(DAX(GRunCommand, 9, test::Bstr(u"")), 0);
  EXPECT_EQ(field5(), "1234");
  EXPECT_EQ(DAX(GRunCommand, 9, test::Bstr(u"")), 0);
  EXPECT_EQ(field5(), "12");
  peer.Finish();
  test::ResetDriver();
}

}  // namespace
}  // namespace dax
