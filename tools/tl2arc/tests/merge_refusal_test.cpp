// The causes a merge refuses an entry for, which verify and check-control
// both report: the limit is inclusive, and both causes are named.
#include "merge_refusal.h"

#include <gtest/gtest.h>
#include <tl2/archive.h>

namespace tl2arc {
namespace {

TEST(MergeRefusalTest, NamesACompressionIdAndASizeOverTheLimit) {
    EXPECT_TRUE(mergeRefusals(0, tl2::maxEntrySize).empty());
    EXPECT_EQ(mergeRefusals(0, tl2::maxEntrySize + 1),
              std::vector<std::string>{"holds 1073741825 bytes; a merge copies at most 1 GiB"});
    EXPECT_EQ(mergeRefusals(9, tl2::maxEntrySize + 1),
              (std::vector<std::string>{"is stored with compression 9, which a merge cannot copy",
                                        "holds 1073741825 bytes; a merge copies at most 1 GiB"}));
}

}  // namespace
}  // namespace tl2arc
