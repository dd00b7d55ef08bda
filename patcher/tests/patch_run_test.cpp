/*
 * Checks that runPatchSteps runs its steps in order, stops at the first that fails, and turns the
 * outcome into an exit code: 0 when all passed, 1 otherwise. The steps note their numbers in a
 * vector, which shows both the order and where the run stopped.
 */
#include "patch_run.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "fake_ui.h"

namespace tl2::patcher {
namespace {

using test::FakeUi;

// A step that passes after noting its number in ran.
PatchStep passingStep(std::vector<int>& ran, int number) {
    // The vector is held by reference and must outlive the step; the number is copied.
    return [&ran, number] {
        ran.push_back(number);
        return true;
    };
}

TEST(PatchRun, EndsAppliedAfterEveryStepAndTheFinalDialog) {
    FakeUi ui;
    std::vector<int> ran;
    const PatchStep steps[] = {passingStep(ran, 1), passingStep(ran, 2), passingStep(ran, 3)};
    EXPECT_EQ(runPatchSteps(ui, steps), 0);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    // The finish label comes first and stays visible for a moment before the closing dialog.
    const std::vector<std::string> finish = {"running 1003", "pause 250 ms", "dialog 115"};
    EXPECT_EQ(ui.events, finish);
}

TEST(PatchRun, EndsUnappliedAtTheFirstFailingOrThrowingStep) {
    for (const bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "the step throws" : "the step returns false");
        FakeUi ui;
        std::vector<int> ran;
        const PatchStep steps[] = {
            passingStep(ran, 1),
            [&] {
                // Noted before the failure, so ran shows that the step was reached; the absence of
                // 3 shows that the run stopped there.
                ran.push_back(2);
                // The exception must not leave runPatchSteps. It gives the same result as a
                // returned false, but no dialog is shown for it.
                if (throws) throw std::bad_alloc();
                ui.showDialog(Dialog::wrongVersion, {});
                return false;
            },
            passingStep(ran, 3),
        };
        EXPECT_EQ(runPatchSteps(ui, steps), 1);
        EXPECT_EQ(ran, (std::vector<int>{1, 2}));
        // The failing step's own dialog is the only one; the finish label
        // stays as it was.
        EXPECT_EQ(ui.events, throws ? std::vector<std::string>{}
                                    : std::vector<std::string>{"dialog 104"});
    }
}

}  // namespace
}  // namespace tl2::patcher
