// The lights sequence both runs share: what reaches the window, and when.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/base/light_sequence.h"

namespace {

std::vector<std::string> shownFor(const std::function<void(kuvo::LightSequence&)>& steps)
{
    std::vector<std::string> shown;
    kuvo::LightSequence lights([&](bool red, bool yellow, bool green) {
        shown.push_back(std::string(red ? "R" : "-") + (yellow ? "Y" : "-") + (green ? "G" : "-"));
    });
    steps(lights);
    return shown;
}

TEST(LightSequence, firstStateAlwaysShownRepeatsNever)
{
    // All dark at first is still told: the window may show a light left from the last run.
    EXPECT_EQ(shownFor([](auto& l) { l.set(false, false, false); }), std::vector<std::string>{"---"});
    EXPECT_EQ(shownFor([](auto& l) {
                  l.set(true, false, false);
                  l.red(true);
                  l.set(true, false, false);
                  l.yellow(true);
                  l.yellow(true);
                  l.red(false);
                  l.green(true);
                  l.set(false, true, true);
              }),
              (std::vector<std::string>{"R--", "RY-", "-Y-", "-YG"}));
}

} // namespace
