// A fixture for the slip document and catalogue tests: calls through TFunc
// on a freshly reset driver, links to the test's peers, and the last request.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "api/func.h"
#include "core/driver_state.h"
#include "support/device_requests.h"
#include "support/test_support.h"

namespace dax::test {

// Calls a method of `func` in scope, checks its HRESULT and yields the retval.
#define SLIP_CALL(method, ...)                                                          \
  ([&] {                                                                                \
    LONG slip_call_rv = -1;                                                             \
    EXPECT_EQ(func.method(__VA_ARGS__ __VA_OPT__(, ) & slip_call_rv), S_OK) << #method; \
    return slip_call_rv;                                                                \
  }())

class SlipFixture : public ::testing::Test {
 protected:
  SlipFixture() { Reset(); }
  ~SlipFixture() override { ResetDriver(); }

  void Reset() {
    ResetDriver();
    paused_ms = 0;
    Driver().Pause = [this](int ms) { paused_ms += ms; };
  }

  // A TCP link; nothing is connected until a command goes out. Without a
  // port, to one that refuses every connection.
  LONG OpenTcp(uint16_t port = 0, std::u16string_view operator_name = u"Operator",
               LONG flag_oem = 1) {
    Bstr name(operator_name), password(u""), host(u"127.0.0.1");
    return SLIP_CALL(OpenTCPDLL, name, password, host, port == 0 ? refusing.Port() : port,
                     flag_oem);
  }

  LONG OpenSerial(const std::string& path, LONG flag_oem = 1) {
    Bstr name(u"Operator"), password(u""), device(std::u16string(path.begin(), path.end()));
    return SLIP_CALL(OpenDLL, name, password, device, flag_oem);
  }

  // The last request as the register reads it.
  static Request Sent() { return ParseRequest(LastRequest(Driver())); }

  TFunc func;
  RefusingPort refusing;
  int paused_ms = 0;
};

}  // namespace dax::test
