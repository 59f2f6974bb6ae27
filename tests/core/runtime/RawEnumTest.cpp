#include "core/runtime/RawEnum.h"

#include <gtest/gtest.h>

namespace velka {
enum class Fruit { apple, pear, fig };
template<>
struct EnumTraits<Fruit> {
    static constexpr EnumEntry<Fruit> entries[] = {
        {Fruit::apple, u"apple"}, {Fruit::pear, u"pear"}, {Fruit::fig, u"fig_tree"}};
};
} // namespace velka

using namespace velka;

TEST(RawEnum, RawValuesExactMatchAndFallback)
{
    EXPECT_EQ(rawValue(Fruit::fig), "fig_tree");
    EXPECT_EQ(enumFromRaw<Fruit>(u"pear"), Fruit::pear);
    for (const char16_t* bad : {u"Pear", u"", u"fig", u" pear"}) {
        EXPECT_EQ(enumFromRaw<Fruit>(bad), std::nullopt) << QString::fromUtf16(bad).toStdString();
        EXPECT_EQ(enumFromRaw<Fruit>(bad, Fruit::apple), Fruit::apple);
    }
    const auto cases = allCases<Fruit>();
    EXPECT_EQ(cases.size(), 3u);
    EXPECT_EQ(cases[2], Fruit::fig);
}
