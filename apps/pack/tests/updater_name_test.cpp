#include <gtest/gtest.h>

#include "updater_name.h"

namespace {

TEST(UpdaterName, ShowsTheVersionWithATwoDigitMinorAndTheDateAsEightDigits) {
  EXPECT_EQ(updater_name({0x0106, 0x20091201, 24576, 0x9F2A22E6, 0}), "z512fwgui_106_20091201.exe");
  EXPECT_EQ(updater_name({0x0A05, 0x20250101, 144, 0, 0}), "z512fwgui_1005_20250101.exe");
  // An image without a version block: version 0.00 and the date that the loader took from the file.
  EXPECT_EQ(updater_name({0, 0x20000000, 144, 0, 0}), "z512fwgui_000_20000000.exe");
  // The largest version the image's digits can give, 99.99.
  EXPECT_EQ(updater_name({0x6363, 0x99991231, 144, 0, 0}), "z512fwgui_9999_99991231.exe");
}

}  // namespace
