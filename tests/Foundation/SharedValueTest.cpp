#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "Source/Core/Foundation/SharedValue.h"

using namespace tabulo;

// Holders share one value; the last one to let go frees it (the sanitizer build sees a leak or a
// double free), also when the holders are dropped on several threads at once.
TEST(SharedValue, HoldersShareOneValueAndTheLastFreesIt) {
    static_assert(sizeof(TSharedValue<std::string>) == sizeof(void*));
    TSharedValue<std::string> none;
    EXPECT_FALSE(none);
    EXPECT_EQ(none.get(), nullptr);
    EXPECT_FALSE(none.SharesWith(TSharedValue<std::string>()));

    TSharedValue<std::string> a(std::string(40, 'x'));
    TSharedValue<std::string> b = a;
    EXPECT_TRUE(b.SharesWith(a));
    EXPECT_EQ(*b, std::string(40, 'x'));
    TSharedValue<std::string> c = std::move(b);
    EXPECT_FALSE(b);
    EXPECT_TRUE(c.SharesWith(a));
    c = c;
    EXPECT_TRUE(c.SharesWith(a));
    a = TSharedValue<std::string>(std::string(40, 'y'));
    EXPECT_EQ(*a, std::string(40, 'y'));
    EXPECT_EQ(*c, std::string(40, 'x'));
    c.reset();
    EXPECT_FALSE(c);

    std::vector<TSharedValue<std::string>> copies(64, a);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&copies, t] {
            for (size_t i = size_t(t); i < copies.size(); i += 4) {
                TSharedValue<std::string> more = copies[i];
                copies[i].reset();
            }
        });
    for (auto& t : threads) t.join();
    a.reset();
}
