// The console's one writer: straight through without a module, and whole lines under the module's name from
// modules' threads writing at the same time; the progress of a module's transfer at each tenth.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console_io.h"
#include "module_output.h"

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ModuleOutput, WithoutAModuleTextGoesThroughAsWritten) {
  testing::internal::CaptureStdout();
  con_write(ConsoleStream::out, "Querying firmware... ");
  con_printf(ConsoleStream::out, "%s\n", "OK");
  con_progress(40);
  con_write(ConsoleStream::out, "\nFirmware successfully updated.\n");
  con_flush(ConsoleStream::out);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Querying firmware... OK\n\r 40% completed\nFirmware successfully updated.\n");
}

// Modules' threads write their lines in pieces at the same time: every line comes out whole, under its module's
// name, with the empty lines that end a progress line today left out.
TEST(ModuleOutput, LinesOfModulesWritingAtOnceStayWholeUnderTheirNames) {
  constexpr int kLines = 300;
  const std::vector<std::string> names = {"vexousbu:2", "vexousbu:6", "vexousb:1", "vexousb:127"};
  testing::internal::CaptureStdout();
  std::vector<std::thread> threads;
  for (const std::string& name : names) {
    threads.emplace_back([&name] {
      const ModuleVoice voice(name);
      for (int i = 0; i < kLines; ++i) {
        con_write(ConsoleStream::out, "Querying ");
        con_printf(ConsoleStream::out, "firmware %d... ", i);
        con_write(ConsoleStream::out, "OK\n\nFirmware ");
        con_write(ConsoleStream::out, "successfully updated.\n");
      }
      con_write(ConsoleStream::out, "unfinished");
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::vector<std::string> lines = lines_of(testing::internal::GetCapturedStdout());
  ASSERT_EQ(lines.size(), names.size() * (2 * kLines + 1));
  for (const std::string& name : names) {
    std::vector<std::string> own;
    for (const std::string& line : lines) {
      if (line.rfind(name + ": ", 0) == 0) own.push_back(line.substr(name.size() + 2));
    }
    ASSERT_EQ(own.size(), 2u * kLines + 1) << name;
    for (int i = 0; i < kLines; ++i) {
      EXPECT_EQ(own[2 * i], "Querying firmware " + std::to_string(i) + "... OK") << name;
      EXPECT_EQ(own[2 * i + 1], "Firmware successfully updated.") << name;
    }
    EXPECT_EQ(own.back(), "unfinished") << name;
  }
}

// Redirected, a module's transfer says each tenth once, on its own line, and a second transfer (the read-back
// after an update) counts again from the start.
TEST(ModuleOutput, ProgressOfAModuleIsALineAtEachTenth) {
  testing::internal::CaptureStdout();
  {
    const ModuleVoice voice("vexousb:3");
    for (unsigned percent = 0; percent <= 100; percent += 3) con_progress(percent);
    con_progress(100);
    con_write(ConsoleStream::out, "\nVerifying flash...\n");
    for (unsigned percent : {0u, 5u, 12u, 19u, 20u}) con_progress(percent);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "vexousb:3: 10% completed\nvexousb:3: 20% completed\nvexousb:3: 30% completed\n"
            "vexousb:3: 40% completed\nvexousb:3: 50% completed\nvexousb:3: 60% completed\n"
            "vexousb:3: 70% completed\nvexousb:3: 80% completed\nvexousb:3: 90% completed\n"
            "vexousb:3: 100% completed\nvexousb:3: Verifying flash...\nvexousb:3: 10% completed\n"
            "vexousb:3: 20% completed\n");
}

}  // namespace
