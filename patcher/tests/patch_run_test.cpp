#include "patch_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_ui.h"

namespace tl2::patcher {
namespace {

using test::FakeUi;

TEST(PatchRun, EndsAppliedAfterEveryStepAndTheFinalDialog) {
    FakeUi ui;
    std::vector<int> ran;
    const PatchStep steps[] = {
        [&] {
            ran.push_back(1);
            return true;
        },
        [&] {
            ran.push_back(2);
            return true;
        },
        [&] {
            ran.push_back(3);
            return true;
        },
    };
    EXPECT_EQ(runPatchSteps(ui, steps), 0);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    const std::vector<std::string> finish = {"running 1003", "pause 250 ms", "dialog 115"};
    EXPECT_EQ(ui.events, finish);
}

TEST(PatchRun, EndsUnappliedAtTheFirstFailingStep) {
    FakeUi ui;
    std::vector<int> ran;
    const PatchStep steps[] = {
        [&] {
            ran.push_back(1);
            return true;
        },
        [&] {
            ran.push_back(2);
            ui.showDialog(Dialog::wrongVersion, {});
            return false;
        },
        [&] {
            ran.push_back(3);
            return true;
        },
    };
    EXPECT_EQ(runPatchSteps(ui, steps), 1);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    // The failing step's own dialog is the only one; the finish label stays as it was.
    EXPECT_EQ(ui.events, std::vector<std::string>{"dialog 104"});
}

}  // namespace
}  // namespace tl2::patcher
