// The emulator child of daxcli --emulator: where it listens, and its tape.
#include <gtest/gtest.h>

#include "api/func.h"
#include "daxcli/emulator_process.h"
#include "support/device_requests.h"

namespace dax::cli {
namespace {

TEST(DaxcliEmulatorProcess, EndpointLines) {
  EmulatorEndpoints e;
  EXPECT_TRUE(ParseEndpointLine("tcp 127.0.0.1:40123", e));
  EXPECT_EQ(e.host, "127.0.0.1");
  EXPECT_EQ(e.port, 40123);
  EXPECT_TRUE(ParseEndpointLine("serial /dev/pts/7\r", e));
  EXPECT_EQ(e.serial, "/dev/pts/7");
  EXPECT_TRUE(ParseEndpointLine("tcp localhost:1", e));

  EmulatorEndpoints none;
  for (const char* line : {"tcp 10.0.0.1:4000", "tcp register-host:4000", "tcp 127.0.0.1:0",
                           "tcp 127.0.0.1:70000", "tcp 127.0.0.1:12x", "tcp 127.0.0.1",
                           "serial pts/7", "serial ", "   ИТОГ  =12.50", "tcp127.0.0.1:1"}) {
    EXPECT_FALSE(ParseEndpointLine(line, none)) << line;
  }
  EXPECT_EQ(none.port, 0);
  EXPECT_EQ(none.serial, "");
}

// A stand-in emulator: says where it listens with a tape line between, then
// waits on the descriptor that ties it to its parent and prints its last
// lines as it is ended, the way a register finishing a document does.
const std::vector<std::string> kFakeEmulator = {
    "-c",
    "trap 'echo \"ИТОГ =12.50\"; printf \"no line end\"; exit 0' TERM; "
    "echo tcp 127.0.0.1:4711; echo 'КАССОВЫЙ ЧЕК'; echo serial /dev/pts/99; read line <&3"};

TEST(DaxcliEmulatorProcess, AddressesThenTapeUntilStopped) {
  std::string error;
  auto emu = EmulatorProcess::Start("/bin/sh", kFakeEmulator, true, error);
  ASSERT_NE(emu, nullptr) << error;
  EXPECT_EQ(emu->Endpoints().host, "127.0.0.1");
  EXPECT_EQ(emu->Endpoints().port, 4711);
  EXPECT_EQ(emu->Endpoints().serial, "/dev/pts/99");
  EXPECT_EQ(emu->Stop(), "КАССОВЫЙ ЧЕК\nИТОГ =12.50\nno line end\n");
  EXPECT_EQ(emu->Stop(), "КАССОВЫЙ ЧЕК\nИТОГ =12.50\nno line end\n") << "a second stop is harmless";
}

// The built emulator: the document of the last call before the stop is on
// the tape whole, down to its last line.
TEST(DaxcliEmulatorProcess, TheLastDocumentBeforeTheStopIsOnTheTape) {
  const std::string program = FindEmulatorProgram();
  ASSERT_FALSE(program.empty()) << "no daxemu in this build";
  std::string error;
  auto emu = EmulatorProcess::Start(program, EmulatorArguments(), true, error);
  ASSERT_NE(emu, nullptr) << error;
  test::ResetDriver();
  TFunc f;
  LONG r = -1;
  ASSERT_EQ(f.OpenTCPDLL(test::Bstr(u"Иванова"), test::Bstr(u""), test::Bstr(u"127.0.0.1"),
                         emu->Endpoints().port, 0, &r),
            S_OK);
  ASSERT_EQ(r, 0);
  ASSERT_EQ(f.StartSeans(&r), S_OK);
  ASSERT_EQ(r, 0);
  ASSERT_EQ(f.ShiftOpen(test::Bstr(u"Смена открыта"), &r), S_OK);
  ASSERT_EQ(r, 0);
  f.CloseDLL(&r);
  const std::string tape = emu->Stop();
  test::ResetDriver();
  const size_t document = tape.find("ОТКРЫТИЕ СМЕНЫ");
  ASSERT_NE(document, std::string::npos) << tape;
  EXPECT_NE(tape.find("Смена открыта", document), std::string::npos) << tape;
  EXPECT_NE(tape.find("КПК", document), std::string::npos) << "the document's last line\n" << tape;
}

TEST(DaxcliEmulatorProcess, FailuresToStartSayWhy) {
  std::string error;
  EXPECT_EQ(EmulatorProcess::Start("/nonexistent/daxemu", {}, false, error), nullptr);
  EXPECT_NE(error.find("cannot start /nonexistent/daxemu"), std::string::npos) << error;

  error.clear();
  EXPECT_EQ(EmulatorProcess::Start("/bin/sh", {"-c", "echo cannot bind; exit 3"}, false, error),
            nullptr);
  EXPECT_NE(error.find("ended before it said where it listens"), std::string::npos) << error;
  EXPECT_NE(error.find("cannot bind"), std::string::npos) << error;

  // Waiting for the serial line too: a tcp line alone is not enough.
  error.clear();
  EXPECT_EQ(EmulatorProcess::Start("/bin/sh", {"-c", "echo tcp 127.0.0.1:4711"}, true, error),
            nullptr);
  EXPECT_NE(error.find("ended before"), std::string::npos) << error;
}

}  // namespace
}  // namespace dax::cli
