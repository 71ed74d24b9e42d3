// The built daxcli against the built library and the emulator, as a person
// or a script runs it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/programs.h"
#include "support/test_support.h"

#if __has_include("daxcli/daxcli_path.h")
#include "daxcli/daxcli_path.h"
#endif

namespace {

#ifdef DAX_DAXCLI_PATH

using dax::test::Lines;
using dax::test::ReadFile;
using Result = dax::test::Ran;

// Runs the program as a separate process for each script and judges it by exit status, output and
// error output. In these tests 0 means that the calls succeeded, 3 that a call failed, 2 a bad
// script or option, and 1 a file or library that could not be used.
class DaxcliEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/daxcli-e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    // A registry of the test's own: nothing a developer registered is used or changed.
    registry_ = dir_ + "/registry";
  }
  // Files that a test did not create are simply not found. The directory goes only if it is empty,
  // so any other file a test leaves there must be added to this list.
  void TearDown() override {
    for (const char* name : {"/registry", "/registry.lock", "/script"})
      ::unlink((dir_ + name).c_str());
    ::rmdir(dir_.c_str());
  }

  // Every run in a test gets the same registry file, so one run can register a library and the
  // next can use it. The fixed UTF-8 locale keeps the output independent of the user's settings.
  Result Run(const std::vector<std::string>& args, const std::string& input = "") {
    return dax::test::RunProgram(
        DAX_DAXCLI_PATH, args,
        dax::test::ChildEnvironment({"DRAVELTAX_REGISTRY=" + registry_, "LC_ALL=C.UTF-8"},
                                    {"PATH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS"}),
        input);
  }

  std::string dir_;
  std::string registry_;
};

TEST_F(DaxcliEndToEnd, ListComesFromTheTypeInformation) {
  const Result r = Run({"--list"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  // The count is asserted first because the checks below pick lines by index. The number that
  // opens a line is not its position: index 60 holds 50 and index 101 holds 81, so the list is not
  // sorted by number.
  ASSERT_EQ(lines.size(), 107u);
  EXPECT_EQ(lines[0], "1 OpenDLL(OpName: BSTR, Psw: BSTR, DevName: BSTR, FlagOem: I4) -> I4");
  EXPECT_EQ(lines[2], "3 CloseDLL() -> I4");
  EXPECT_EQ(lines[46], "47 GetFldFloat(Num: I4) -> CURRENCY");
  EXPECT_EQ(lines[47], "48 GetFldStr(Num: I4) -> BSTR");
  EXPECT_EQ(lines[60], "50 InitDisplay() -> I4");
  // Parameters marked [in,out] are the ones whose values come back in the "out" array of a JSON
  // result.
  EXPECT_EQ(lines[79], "80 ReadComm(P: BSTR [in,out], Count: I4) -> I4");
  EXPECT_EQ(lines[99],
            "93 GNRunCommand(CommandN: I4, CommandI: BSTR, CommandO: BSTR [in,out]) -> I4");
  EXPECT_EQ(
      lines[101],
      "81 OpenTCPDLL(OpName: BSTR, Psw: BSTR, ServerName: BSTR, Port: I4, FlagOem: I4) -> I4");
  EXPECT_EQ(lines[106].rfind("107 AddPosField2(TimeLine: I4, ", 0), 0u) << lines[106];
}

TEST_F(DaxcliEndToEnd, JsonAgainstTheEmulator) {
  // EMU_HOST and EMU_PORT are names daxcli fills in for the emulator it has started, so the script
  // needs no fixed port.
  const Result r = Run({"--emulator", "--json", "-"},
                       "OpenTCPDLL \"Кассир\", \"\", EMU_HOST, EMU_PORT, 0\n"
                       "StartSeans\n"
                       "GetDllVer\n"
                       "CloseReceipt\n"
                       "GetFldsCount\n"
                       "ToCash 0\n"
                       "GetFldStr 99\n"
                       "CloseDLL\n"
                       "CloseDLL\n");
  ASSERT_EQ(r.status, 3) << "CloseReceipt and the second CloseDLL fail\n" << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  // Each call gives one line, in script order, so the index is the call's place in the script.
  // Nine lines also show that the script went on after CloseReceipt had failed.
  ASSERT_EQ(lines.size(), 9u) << r.out;
  EXPECT_EQ(lines[0], R"({"call":"OpenTCPDLL","hr":0,"ret":0,"out":[]})");
  EXPECT_EQ(lines[1], R"({"call":"StartSeans","hr":0,"ret":0,"out":[]})");
  EXPECT_EQ(lines[2], R"({"call":"GetDllVer","hr":0,"ret":"270502-16.00","out":[]})");
  EXPECT_EQ(lines[3], R"({"call":"CloseReceipt","hr":0,"ret":13,"out":[]})") << "no receipt open";
  // Only the start is compared, which leaves the number of fields open.
  EXPECT_EQ(lines[4].rfind(R"({"call":"GetFldsCount","hr":0,"ret":)", 0), 0u);
  // Asking for field 99 is no failed call: the result is S_OK with an empty text.
  EXPECT_EQ(lines[6], R"({"call":"GetFldStr","hr":0,"ret":"","out":[]})");
  EXPECT_EQ(lines[7], R"({"call":"CloseDLL","hr":0,"ret":0,"out":[]})");
  // The first CloseDLL has already closed the link, so the second reports 177.
  EXPECT_EQ(lines[8], R"({"call":"CloseDLL","hr":0,"ret":177,"out":[]})");
  // The tape goes beside the JSON, not into it.
  EXPECT_NE(r.err.find("---- paper tape ----"), std::string::npos) << r.err;
}

TEST_F(DaxcliEndToEnd, FailedCallPrintsItsErrorAndTheScriptGoesOn) {
  // A field with a "." that is no number makes GetFldInt raise.
  const Result r = Run({"--emulator", "--json"},
                       "OpenTCPDLL \"Op\", \"\", EMU_HOST, EMU_PORT, 0\n"
                       "StartSeans\n"
                       "SetPayment 3, \"A.B\", 0, 0, 0, 0, \"\"\n"
                       "GetPayment 3\n"
                       "GetFldInt 6\n"
                       "GetLastDllError\n");
  ASSERT_EQ(r.status, 3) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  // The sixth line shows that GetLastDllError still ran after GetFldInt had raised.
  ASSERT_EQ(lines.size(), 6u) << r.out;
  // A failing HRESULT puts "error" in the place of "ret" and "out". -2147418113 is 0x8000FFFF,
  // E_UNEXPECTED, as a signed number. The field held "A.B"; the message names 'AB' because the dot
  // is dropped before the conversion.
  EXPECT_EQ(lines[4],
            R"({"call":"GetFldInt","hr":-2147418113,"error":"'AB' is not a valid number"})");
  // The exception is reported through the HRESULT alone and leaves the driver's last error at 0.
  EXPECT_EQ(lines[5], R"({"call":"GetLastDllError","hr":0,"ret":0,"out":[]})");

  const Result person = Run({"--emulator"},
                            "OpenTCPDLL \"Op\", \"\", EMU_HOST, EMU_PORT, 0\n"
                            "StartSeans\n"
                            "SetPayment 3, \"A.B\", 0, 0, 0, 0, \"\"\n"
                            "GetPayment 3\n"
                            "GetFldInt 6\n");
  EXPECT_EQ(person.status, 3);
  // For a person the name is padded to 24 columns: nine letters of GetFldInt and 15 spaces. The
  // same width underlies the other tests that look for a name with its result.
  EXPECT_NE(person.out.find("GetFldInt               failed: E_UNEXPECTED (0x8000FFFF): 'AB' is "
                            "not a valid number\n"),
            std::string::npos)
      << person.out;
}

TEST_F(DaxcliEndToEnd, InOutArgumentsOverThePseudoTerminal) {
  // EMU_SERIAL is the emulator's pseudo-terminal, the serial counterpart of EMU_HOST and EMU_PORT.
  const Result r = Run({"--emulator", "--json"},
                       "OpenDLL \"Кассир\", \"\", EMU_SERIAL, 0\n"
                       "StartSeans\n"
                       "GNRunCommand &H35, \"\", \"as given\"\n"
                       "ReadComm \"stale\", 0\n"
                       "CloseDLL\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 5u) << r.out;
  EXPECT_EQ(lines[0], R"({"call":"OpenDLL","hr":0,"ret":0,"out":[]})");
  EXPECT_EQ(lines[1], R"({"call":"StartSeans","hr":0,"ret":0,"out":[]})");
  // The value goes in by reference and comes back as the method left it.
  EXPECT_EQ(lines[2], R"({"call":"GNRunCommand","hr":0,"ret":0,"out":["as given"]})");
  // The argument is overwritten even when zero bytes are asked for: "stale" comes back empty.
  EXPECT_EQ(lines[3], R"({"call":"ReadComm","hr":0,"ret":0,"out":[""]})");
}

TEST_F(DaxcliEndToEnd, TraceNamesBytesAndNeverShowsThePassword) {
  const Result r = Run({"--emulator", "--trace", "-"},
                       "OpenTCPDLL \"Кассир\", \"Qz9x\", EMU_HOST, EMU_PORT, 0\n"
                       "StartSeans\n"
                       "SetPassWord \"Wv7y\"\n"
                       "CloseDLL\n");
  ASSERT_EQ(r.status, 3) << "the emulator has no password: StartSeans answers 5\n" << r.err;
  // Four stars stand for the four password characters after STX, in the readable text here and in
  // the hex column below.
  EXPECT_NE(r.err.find(" out <STX>****"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("| 02 ** ** ** **"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" in  <STX>"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("<ETX>"), std::string::npos);
  // The hex strings are the characters of the two passwords, since a trace line could give them
  // away in either form. Both output streams are searched.
  for (const char* secret : {"Qz9x", "51 7A 39 78", "Wv7y", "57 76 37 79"}) {
    EXPECT_EQ(r.err.find(secret), std::string::npos) << secret << " in:\n" << r.err;
    EXPECT_EQ(r.out.find(secret), std::string::npos) << secret;
  }
  // Lines for a person: the name, the result and its message.
  EXPECT_NE(r.out.find("OpenTCPDLL              0  "), std::string::npos) << r.out;
  // Without --json the tape is printed on standard output, after the lines meant for a person.
  EXPECT_NE(r.out.find("---- paper tape ----"), std::string::npos);
}

// GetCommand returns the last request frame: daxcli prints it with the
// password, the new password of SetPassWord and their checksums masked.
TEST_F(DaxcliEndToEnd, GetCommandNeverShowsThePassword) {
  // The first session has a password and shows two masked frames, one with the session password
  // and one that also carries the new one. The second session has none, so its frame must be shown
  // in full.
  const std::string script =
      "OpenTCPDLL \"Op\", \"Ab12\", EMU_HOST, EMU_PORT, 0\n"
      "StartSeans\n"
      "GetCommand\n"
      "SetPassWord \"Wv7y\"\n"
      "GetCommand\n"
      "CloseDLL\n"
      "OpenTCPDLL \"Op\", \"\", EMU_HOST, EMU_PORT, 0\n"
      "StartSeans\n"
      "GetCommand\n";
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "person");
    const Result r = Run(json ? std::vector<std::string>{"--emulator", "--json"}
                              : std::vector<std::string>{"--emulator"},
                         script);
    for (const char* secret : {"Ab12", "Wv7y"}) {
      EXPECT_EQ(r.out.find(secret), std::string::npos) << secret << " in:\n" << r.out;
    }
    // The control bytes are written differently in the two modes, so the expected pieces are put
    // together from these three strings.
    const std::string stx = json ? "\\u0002" : "<STX>";
    const std::string etx = json ? "\\u0003" : "<ETX>";
    const std::string fs = json ? "\\u001C" : "<FS>";
    // After the masked password come the identifier '2' and code "01" of StartSeans, both
    // readable.
    EXPECT_NE(r.out.find(stx + "****201" + fs), std::string::npos) << r.out;
    // This is the end of the SetPassWord frame: the new password masked as a field, then ETX, the
    // masked checksum and the quote that closes the printed value.
    EXPECT_NE(r.out.find(fs + "****" + fs + etx + "****\""), std::string::npos) << r.out;
    // Without a password nothing is hidden, the checksum included.
    const size_t last = r.out.rfind(stx);
    // The last STX belongs to the final GetCommand, the one without a password. A missing STX must
    // stop the test here, because npos cannot serve as a start for the cut.
    ASSERT_NE(last, std::string::npos) << r.out;
    const std::string frame = r.out.substr(last, r.out.find('\n', last) - last);
    EXPECT_EQ(frame.find('*'), std::string::npos) << frame;
  }
}

TEST_F(DaxcliEndToEnd, VersionNamesTheProgramTheLibraryAndTheDriver) {
  const Result r = Run({"--version"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Only the major version is fixed, so later 1.x releases still pass.
  EXPECT_EQ(r.out.rfind("daxcli 1.", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\nlibrary /"), std::string::npos) << r.out;
  // This is the same text GetDllVer returns, so the version comes from the driver and not from
  // daxcli.
  EXPECT_NE(r.out.find("\ndriver 270502-16.00\n"), std::string::npos) << r.out;
}

// Codes without a message of their own get the system's name, and the TCP
// waits are the option's: a listener that never answers costs three short
// attempts and an exchange error, not three attempts of 40 s.
TEST_F(DaxcliEndToEnd, TcpTimeoutsAndTheNamesOfSocketCodes) {
  // Both waits must be present, whole, above zero and within the upper limit; 3600001 ms is one
  // millisecond more than an hour. A third value is refused too.
  for (const char* bad : {"", "5000", "0,100", "100,0", "a,b", "100,3600001", "1,2,3", "-5,10"}) {
    const Result r = Run({"--tcp-timeouts", bad, "-"});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find("--tcp-timeouts wants CONNECT_MS,ANSWER_MS"), std::string::npos) << r.err;
  }

  dax::test::RefusingPort refusing;
  // OpenTCPDLL only notes the address, so the refusal shows up at the first method that needs the
  // device, InitDisplay. 10061 is the Windows socket code for a refused connection.
  const Result refused = Run({"-"}, "OpenTCPDLL \"Op\", \"\", \"127.0.0.1\", " +
                                        std::to_string(refusing.Port()) + ", 0\nInitDisplay\n");
  EXPECT_EQ(refused.status, 3) << refused.err;
  EXPECT_NE(refused.out.find("InitDisplay             10061  connection refused\n"),
            std::string::npos)
      << refused.out;

  // Connections are taken by the kernel's backlog; nobody ever answers.
  const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // SOCK_CLOEXEC keeps the listener from being inherited by the daxcli process started below.
  ASSERT_GE(silent, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The zeroed address asks for port 0, so the kernel picks a free port, and getsockname below
  // reads back which one.
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The backlog of 16 has room for all three attempts, so each one connects and then waits in vain
  // for an answer.
  ASSERT_EQ(::listen(silent, 16), 0);
  ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const auto start = std::chrono::steady_clock::now();
  // 500 ms is the wait for the connection and 200 ms the wait for an answer. Three attempts at
  // these values stay far below the 30 s allowed further down.
  const Result slow = Run({"--tcp-timeouts", "500,200", "-"},
                          "OpenTCPDLL \"Op\", \"\", \"127.0.0.1\", " +
                              std::to_string(ntohs(address.sin_port)) + ", 0\nStartSeans\n");
  const auto took = std::chrono::steady_clock::now() - start;
  ::close(silent);
  EXPECT_EQ(slow.status, 3) << slow.err;
  EXPECT_NE(slow.out.find("StartSeans              160  "), std::string::npos) << slow.out;
  EXPECT_LT(took, std::chrono::seconds(30)) << "the default waits would take 120 s";
}

TEST_F(DaxcliEndToEnd, BadScriptsStopWithTheLineAndExit2) {
  struct Case {
    const char* line;
    const char* message;
  };
  // Positions are line and column, both counted from 1, and the column points at the offending
  // piece. In the first case SetHeader and a space take ten columns, so the open quote is at 11;
  // for Chr(300) it is the number at 17, not the call.
  const Case cases[] = {
      {"SetHeader \"unterminated", "<stdin>:2:11: unterminated string"},
      {"NoSuchMethod 1", "<stdin>:2:1: unknown method 'NoSuchMethod'\n"},
      {"  xreprot", "<stdin>:2:3: unknown method 'xreprot'; did you mean 'XReport'?"},
      {"OpenDLL \"a\", \"b\"", "<stdin>:2:1: OpenDLL takes 4 arguments, 2 given"},
      {"ShowDisplay Chr(300), 1", "<stdin>:2:17: Chr(300): the code must be 0 to 255"},
      {"CheckStatusNum \"5\", 0",
       "<stdin>:2:16: argument 1 of CheckStatusNum (Value) must be an integer"},
  };
  for (const Case& c : cases) {
    const Result r =
        Run({"--json"}, std::string("CheckStatusNum 5, 0\n") + c.line + "\nGetDllVer\n");
    EXPECT_EQ(r.status, 2) << c.line;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // The line before the bad one has already run and the line after it has not. A script is
    // carried out as it is read, so an error further down does not undo earlier calls.
    EXPECT_EQ(r.out, "{\"call\":\"CheckStatusNum\",\"hr\":0,\"ret\":1,\"out\":[]}\n") << c.line;
  }
  const Result missing = Run({dir_ + "/no-such-script"});
  // A script that cannot be opened gives 1, while the unknown option below gives 2.
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot open"), std::string::npos);
  const Result usage = Run({"--bogus"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.err,
            "daxcli: unknown option --bogus\nTry 'daxcli --help' for more information.\n");
}

// The main job: a whole sales day, over the TCP link and over the serial link.
TEST_F(DaxcliEndToEnd, SalesDayExamplesRunClean) {
  for (const char* example : {"examples/sales-day", "examples/sales-day-serial"}) {
    SCOPED_TRACE(example);
    // No input is passed: the script is the file named by the last argument.
    const Result r = Run({"--emulator", "--json", std::string(DAX_SOURCE_DIR) + "/" + example});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    EXPECT_GT(lines.size(), 30u);
    for (const std::string& line : lines) {
      // Every call succeeds: a zero result or a text.
      const bool ok = line.find(R"("hr":0,"ret":0,)") != std::string::npos ||
                      line.find(R"("hr":0,"ret":")") != std::string::npos;
      EXPECT_TRUE(ok) << line;
    }
    // The change is read back through a field here and looked for on the tape below, so both must
    // agree on 23.98.
    EXPECT_NE(r.out.find(R"({"call":"GetFldStr","hr":0,"ret":"23.98","out":[]})"),
              std::string::npos)
        << "the change of the receipt";
    for (const char* printed :
         {"ПРОДАЖА", "СКИДКА 5.000%", "СДАЧА                             =23.98", "ВНЕСЕНИЕ",
          "ВЫПЛАТА", "ОТЧЕТ БЕЗ ГАШЕНИЯ", "ВКЛАДНОЙ ЛИСТ", "СМЕНА ЗАКРЫТА"}) {
      // With --json the printed tape is on the error output.
      EXPECT_NE(r.err.find(printed), std::string::npos) << printed << " not on the tape";
    }
  }
}

// The steps build on each other through the one registry file: register, use, unregister, and then
// a file damaged on purpose.
TEST_F(DaxcliEndToEnd, RegisterAndUnregister) {
  Result r = Run({"--register", DAX_LIBRARY_PATH});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("DllRegisterServer in /"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("succeeded"), std::string::npos);
  const std::string registered = ReadFile(registry_);
  EXPECT_NE(registered.find("DraveltAX.Func"), std::string::npos) << registered;
  EXPECT_NE(registered.find(DAX_LIBRARY_PATH), std::string::npos) << "the full path is registered";

  // Registered, the object comes from the registry's library.
  r = Run({"--json"}, "GetDllVer\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"call\":\"GetDllVer\",\"hr\":0,\"ret\":\"270502-16.00\",\"out\":[]}\n");

  r = Run({"--unregister", DAX_LIBRARY_PATH});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(registry_).find("DraveltAX.Func"), std::string::npos);

  // A damaged registry file: the reason, with the file and its line.
  { std::ofstream(registry_, std::ios::binary) << "; DraveltAX registry 1\n\n[A\n"; }
  // The file was written in a block of its own so that it is closed, and its text on disk, before
  // this run. The third line opens a section without closing the bracket.
  r = Run({"--register", DAX_LIBRARY_PATH});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(
      r.err.find("E_FAIL (0x80004005): The registry file " + registry_ + " is damaged at line 3"),
      std::string::npos)
      << r.err;

  // The damaged registry is still in place; the error must name the library all the same.
  r = Run({"--register", dir_ + "/no-such-library.so"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no-such-library.so"), std::string::npos) << r.err;
}

#else

// Where daxcli is not built, the suite reports a skip instead of vanishing from the results. It
// can reuse the fixture's name because only one of the two branches is compiled.
TEST(DaxcliEndToEnd, NeedsTheBuiltProgram) {
  GTEST_SKIP() << "daxcli is not built in this tree";
}

#endif

}  // namespace
