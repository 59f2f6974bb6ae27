#include "core/TranscriptionEngine.h"

#include <gtest/gtest.h>

using namespace velka;

TEST(TranscriptionEngineError, MessagesAreTheUserFacingTexts)
{
    EXPECT_EQ(TranscriptionEngineError::emptyResult().message(), u"No transcription text was returned.");
    EXPECT_EQ(TranscriptionEngineError::emptyResult().code(), TranscriptionEngineError::Code::emptyResult);
    const auto unavailable = TranscriptionEngineError::engineUnavailable(QStringLiteral("Microphone is busy."));
    EXPECT_EQ(unavailable.message(), u"Microphone is busy.");
    EXPECT_EQ(unavailable.code(), TranscriptionEngineError::Code::engineUnavailable);
    EXPECT_EQ(unavailable.typeName(), u"TranscriptionEngineError");
    EXPECT_EQ(errorMessage(std::make_exception_ptr(unavailable)), u"Microphone is busy.");
}

TEST(TranscriptionOptions, EqualityDistinguishesAbsentFromEmptyHints)
{
    TranscriptionOptions base{QStringLiteral("en"), QStringLiteral("p"), QStringList{}, QStringLiteral("nova-3")};
    TranscriptionOptions absentHints = base;
    absentHints.vocabularyHints.reset();
    EXPECT_EQ(base, base);
    EXPECT_NE(base, absentHints);
    TranscriptionOptions otherModel = base;
    otherModel.modelId = QStringLiteral("nova-2");
    EXPECT_NE(base, otherModel);
    TranscriptionOptions noLanguage = base;
    noLanguage.languageCode.reset();
    EXPECT_NE(base, noLanguage);
}

TEST(TranscriptionOutput, EqualityCoversEveryField)
{
    TranscriptionOutput base{QStringLiteral("hello"), QStringLiteral("OpenAI"), QStringLiteral("en"), 1.5};
    TranscriptionOutput noDuration = base;
    noDuration.transcriptionDuration.reset();
    EXPECT_NE(base, noDuration);
    TranscriptionOutput noLanguage = base;
    noLanguage.languageCode.reset();
    EXPECT_NE(base, noLanguage);
    TranscriptionOutput copy = base;
    EXPECT_EQ(base, copy);
}
