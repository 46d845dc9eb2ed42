// The names an interface answers to on Linux: the kernel's own, exactly. The
// Windows build's rule is tested under Wine (tests/windows).

#include "IPHelper.h"

#include <gtest/gtest.h>

namespace {

TEST(InterfaceNamesOnLinux, OnlyTheKernelsNameAsItIs) {
    struct Case {
        const char* wanted;
        bool answers;
    };
    // An interface "eth0" described "eth0 (uplink)", with a friendly name that
    // Linux never has but a caller could pass.
    for (const Case& c :
         {Case{"eth0", true}, Case{"ETH0", false}, Case{"eth0 ", false}, Case{"eth", false},
          Case{"eth0 (uplink)", false}, Case{"Ethernet", false}, Case{"", false}}) {
        SCOPED_TRACE(c.wanted);
        EXPECT_EQ(InterfaceAnswersTo(c.wanted, "eth0", "Ethernet", "eth0 (uplink)"), c.answers);
    }
}

TEST(InterfaceNamesOnLinux, TheSystemShowsNoOtherNames) {
    TFriendlyNames names;
    ReadFriendlyNames(names);
    EXPECT_TRUE(names.empty());
}

} // namespace
