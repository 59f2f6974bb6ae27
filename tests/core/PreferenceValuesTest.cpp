#include "core/FeedbackDraft.h"
#include "core/PreferenceEnums.h"
#include "core/SwitcherOverlayOptions.h"

#include <gtest/gtest.h>

using namespace velka;

TEST(PreferenceEnums, RawValuesInDeclarationOrder)
{
    auto raws = [](auto cases) {
        QStringList out;
        for (auto c : cases) {
            out << rawValue(c);
        }
        return out;
    };
    EXPECT_EQ(raws(allCases<MicrophoneSelectionMode>()),
              (QStringList{u"systemDefault"_qs, u"preferBuiltIn"_qs, u"specificDevice"_qs}));
    EXPECT_EQ(raws(allCases<LanguageHotkeyScheme>()),
              (QStringList{u"off"_qs, u"optionCommand123"_qs, u"controlOptionCommand123"_qs}));
    EXPECT_EQ(raws(allCases<PreferencesTab>()),
              (QStringList{u"general"_qs, u"hotkeys"_qs, u"models"_qs, u"text"_qs, u"history"_qs}));
    EXPECT_EQ(raws(allCases<RecordingOverlayAnchor>()), (QStringList{u"topCenter"_qs, u"bottomCenter"_qs}));
    EXPECT_EQ(raws(allCases<ModelSwitcherTapBehavior>()), (QStringList{u"automatic"_qs, u"fixed"_qs}));
    EXPECT_EQ(raws(allCases<ModelSwitcherHotkeyBinding>()), (QStringList{u"default"_qs, u"custom"_qs}));

    EXPECT_EQ(enumFromRaw<MicrophoneSelectionMode>(u"systemDefault"), MicrophoneSelectionMode::systemDefault);
    EXPECT_FALSE(enumFromRaw<MicrophoneSelectionMode>(u"SystemDefault").has_value());
    EXPECT_FALSE(enumFromRaw<RecordingOverlayAnchor>(u"middle").has_value());
    EXPECT_FALSE(enumFromRaw<ModelSwitcherHotkeyBinding>(u"Default").has_value());
}

TEST(PreferenceEnums, LanguageSlotLabels)
{
    using S = LanguageHotkeyScheme;
    EXPECT_EQ(slotLabel(S::optionCommand123, 2), QStringLiteral("Alt+Super 2"));
    EXPECT_EQ(slotLabel(S::controlOptionCommand123, 2), QStringLiteral("Ctrl+Alt+Super 2"));
    EXPECT_EQ(slotLabel(S::optionCommand123, 1), QStringLiteral("Alt+Super 1"));
    for (S scheme : allCases<S>()) {
        EXPECT_EQ(slotLabel(scheme, 0), std::nullopt);
        EXPECT_EQ(slotLabel(scheme, 4), std::nullopt);
    }
    EXPECT_EQ(slotLabel(S::off, 1), std::nullopt);
}

TEST(FeedbackDraft, JsonRoundTripAndDateForms)
{
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    const FeedbackDraft draft{u"It crashed"_qs, u"me@example.org"_qs, true, when};
    const QByteArray encoded = draft.encode();
    EXPECT_TRUE(encoded.contains("\"updatedAt\":\"2023-11-14T22:13:20.123Z\""));
    EXPECT_EQ(FeedbackDraft::decode(encoded), draft);

    const auto whole = FeedbackDraft::decode(
        R"({"message":"m","email":"","includeDiagnostics":false,"updatedAt":"2023-11-14T22:13:20Z"})");
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->updatedAt, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));

    for (const char* bad : {
             R"({"message":"m","email":"","includeDiagnostics":false,"updatedAt":"yesterday"})",
             R"({"message":"m","email":"","includeDiagnostics":"no","updatedAt":"2023-11-14T22:13:20Z"})",
             R"({"message":"m","includeDiagnostics":false,"updatedAt":"2023-11-14T22:13:20Z"})",
             "not json",
         }) {
        EXPECT_FALSE(FeedbackDraft::decode(bad).has_value()) << bad;
    }
}
