#include <gtest/gtest.h>

#include "ui_texts.h"

TEST(Placeholder, Builds) { EXPECT_EQ(device_error_text_id(7), 10025); }
