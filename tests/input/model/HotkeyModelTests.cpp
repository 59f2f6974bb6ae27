#include "input/model/HotkeyModel.h"
#include "input/model/TextInsertionMethod.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace velka;
using M = HotkeyModifierFlags;

TEST(HotkeyModel, RawValuesAndCaseOrder)
{
    EXPECT_EQ(rawValue(HotkeyMode::holdToTalk), u"holdToTalk");
    EXPECT_EQ(rawValue(HotkeyMode::toggle), u"toggle");
    EXPECT_EQ(rawValue(HotkeyBinding::fnKey), u"fnKey");
    EXPECT_EQ(rawValue(HotkeyBinding::custom), u"custom");
    EXPECT_EQ(allCases<HotkeyMode>()[0], HotkeyMode::holdToTalk);
    EXPECT_EQ(allCases<HotkeyBinding>()[1], HotkeyBinding::custom);
    EXPECT_FALSE(enumFromRaw<HotkeyMode>(u"Toggle").has_value());
    EXPECT_EQ(enumFromRaw<HotkeyBinding>(u"nope", HotkeyBinding::fnKey), HotkeyBinding::fnKey);
    EXPECT_EQ(fnKeyBindingLabel, QStringLiteral("Fn / Right Ctrl"));
}

TEST(HotkeyModel, NamesKeepFixedOrderWhateverTheInsertionOrder)
{
    struct Case {
        HotkeyModifierFlags flags;
        QString names;
    };
    const Case cases[] = {
        {M{}, QString()},
        {M{M::command, M::control}, QStringLiteral("Ctrl+Super")},
        {M{M::shift, M::option}, QStringLiteral("Alt+Shift")},
        {M{M::command, M::shift, M::option, M::control}, QStringLiteral("Ctrl+Alt+Shift+Super")},
        {M(3), QStringLiteral("Ctrl+Alt")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.flags.names(), c.names) << c.flags.rawValue;
    }
    EXPECT_EQ((M{M::control, M::option}).rawValue, 3);
    EXPECT_EQ(M(0x7FF).rawValue, 15) << "only the four member bits are kept";
}

TEST(HotkeyModel, DisplayName)
{
    struct Case {
        HotkeyShortcut shortcut;
        QString label;
    };
    const Case cases[] = {
        {{46, QStringLiteral("M"), M{M::control, M::option}}, QStringLiteral("Ctrl+Alt+M")},
        {{122, QString(), M{M::command, M::shift}}, QStringLiteral("Shift+Super+Key 122")},
        {{96, QStringLiteral("F5"), M{}}, QStringLiteral("F5")},
        {{49, QStringLiteral("   \n"), M{}}, QStringLiteral("Key 49")},
        {{49, QStringLiteral(" Space\t"), M{M::option}}, QStringLiteral("Alt+Space")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.shortcut.displayName(), c.label);
    }
}

TEST(HotkeyModel, EqualityAndHashCoverAllFields)
{
    const HotkeyShortcut a{49, QStringLiteral("Space"), M{M::option}};
    HotkeyShortcut b = a;
    EXPECT_EQ(a, b);
    b.keyEquivalent = QStringLiteral("space");
    EXPECT_NE(a, b);
    QSet<HotkeyShortcut> set{a, b, a};
    EXPECT_EQ(set.size(), 2);
    HotkeyConfiguration c1{HotkeyMode::toggle, HotkeyBinding::custom, a};
    HotkeyConfiguration c2 = c1;
    EXPECT_EQ(c1, c2);
    c2.customShortcut = b;
    EXPECT_NE(c1, c2);
}

TEST(HotkeyModel, ShortcutJsonRoundTripAndRejection)
{
    const HotkeyShortcut optionSpace{49, QStringLiteral("Space"), M{M::option}};
    EXPECT_EQ(optionSpace.encoded(), QByteArray(R"({"keyCode":49,"keyEquivalent":"Space","modifiers":2})"));
    EXPECT_EQ(HotkeyShortcut::decode(optionSpace.encoded()), optionSpace);
    const HotkeyShortcut high{65535, QStringLiteral("é"), M{M::command, M::shift}};
    EXPECT_EQ(HotkeyShortcut::decode(high.encoded()), high);

    const char* rejected[] = {
        R"({"keyCode":49,"keyEquivalent":"Space"})",
        R"({"keyEquivalent":"Space","modifiers":2})",
        R"({"keyCode":49,"modifiers":2})",
        R"({"keyCode":"49","keyEquivalent":"Space","modifiers":2})",
        R"({"keyCode":49,"keyEquivalent":5,"modifiers":2})",
        R"({"keyCode":49,"keyEquivalent":"Space","modifiers":"2"})",
        R"({"keyCode":65536,"keyEquivalent":"Space","modifiers":2})",
        R"({"keyCode":-1,"keyEquivalent":"Space","modifiers":2})",
        R"({"keyCode":4.5,"keyEquivalent":"Space","modifiers":2})",
        R"({"keyCode":49,"keyEquivalent":null,"modifiers":2})",
        R"([49,"Space",2])",
        "not json",
    };
    for (const char* text : rejected) {
        EXPECT_FALSE(HotkeyShortcut::decode(QByteArray(text)).has_value()) << text;
    }
}

TEST(TextInsertionMethodModel, RawValuesAndProfilesJson)
{
    const auto cases = allCases<TextInsertionMethod>();
    ASSERT_EQ(cases.size(), 3u);
    EXPECT_EQ(rawValue(cases[0]), u"both");
    EXPECT_EQ(rawValue(cases[1]), u"accessibility");
    EXPECT_EQ(rawValue(cases[2]), u"paste");
    EXPECT_FALSE(enumFromRaw<TextInsertionMethod>(u"Paste").has_value());

    TextInsertionProfiles profiles{{QStringLiteral("org.gnome.gedit"), TextInsertionMethod::accessibility},
                                   {QStringLiteral("code"), TextInsertionMethod::paste}};
    const QByteArray encoded = encodeInsertionProfiles(profiles);
    EXPECT_EQ(encoded, QByteArray(R"({"code":"paste","org.gnome.gedit":"accessibility"})"));
    EXPECT_EQ(decodeInsertionProfiles(encoded), profiles);
    EXPECT_EQ(decodeInsertionProfiles("{}"), TextInsertionProfiles{});

    // An unknown or mistyped value loses only its own entry; the others are kept.
    EXPECT_EQ(decodeInsertionProfiles(R"({"a":"paste","b":"typing","c":1,"d":"both"})"),
              (TextInsertionProfiles{{QStringLiteral("a"), TextInsertionMethod::paste},
                                     {QStringLiteral("d"), TextInsertionMethod::both}}));
    EXPECT_EQ(decodeInsertionProfiles(R"({"a":1})"), TextInsertionProfiles{});
    EXPECT_FALSE(decodeInsertionProfiles("[]").has_value());
    EXPECT_FALSE(decodeInsertionProfiles("not json").has_value());
}

TEST(TextInsertionMethodModel, ObsidianDefaultsToPasteUnderItsLinuxIds)
{
    const auto& defaults = defaultInsertionProfiles();
    EXPECT_EQ(defaults.value(QStringLiteral("md.obsidian.Obsidian")), TextInsertionMethod::paste);
    EXPECT_EQ(defaults.value(QStringLiteral("obsidian")), TextInsertionMethod::paste);
    EXPECT_EQ(defaults.value(QStringLiteral("obsidian_obsidian")), TextInsertionMethod::paste) << "the Snap build";
    EXPECT_FALSE(defaults.contains(QStringLiteral("org.gnome.TextEditor")));
}
