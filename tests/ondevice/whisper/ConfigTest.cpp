#include "WhisperTestSupport.h"

#include "ondevice/whisper/WhisperConfig.h"
#include "ondevice/whisper/WhisperError.h"

using namespace velka::whisper;

namespace {

QByteArray zeros(int n)
{
    QByteArray out = "[";
    for (int i = 0; i < n; ++i)
        out += i ? ",0" : "0";
    return out + "]";
}

// `rows` rows of `cols` copies of `value`.
QByteArray matrix(int rows, int cols, const QByteArray& value = "0.5")
{
    QByteArray row = "[";
    for (int c = 0; c < cols; ++c)
        row += (c ? "," : "") + value;
    row += "]";
    QByteArray out = "[";
    for (int r = 0; r < rows; ++r)
        out += (r ? "," : "") + row;
    return out + "]";
}

} // namespace

TEST(WhisperPreprocessorConfig, ReadsFiltersInEitherOrientation)
{
    const auto melMajor = WhisperPreprocessorConfig::fromJson(R"({"feature_size":4,"mel_filters":)" + matrix(4, 201) + "}");
    EXPECT_EQ(melMajor.featureSize, 4);
    ASSERT_EQ(melMajor.melFilters.size(), 4u * 201u);
    EXPECT_FLOAT_EQ(melMajor.melFilters.back(), 0.5f);
    const auto fftMajor = WhisperPreprocessorConfig::fromJson(R"({"feature_size":4,"mel_filters":)" + matrix(201, 4) + "}");
    EXPECT_EQ(fftMajor.melFilters, melMajor.melFilters);
    EXPECT_TRUE(WhisperPreprocessorConfig::fromJson(R"({"feature_size":128})").melFilters.empty());
}

// Hostile files fail with an error naming the file, before anything is sized by their numbers.
TEST(WhisperPreprocessorConfig, HostileFilesAreRefusedBeforeAllocating)
{
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        // 201 plain numbers as "rows" with an enormous bin count: once a 13.5 GB allocation.
        {"huge feature size", R"({"feature_size":16777216,"mel_filters":)" + zeros(201) + "}"},
        {"feature size above any model", R"({"feature_size":513})"},
        {"rows that are not arrays", R"({"feature_size":4,"mel_filters":)" + zeros(201) + "}"},
        {"one short row", R"({"feature_size":4,"mel_filters":)" + matrix(3, 201) + ",[0]]}"},
        {"value out of float range", R"({"feature_size":4,"mel_filters":)" + matrix(4, 201, "1e300") + "}"},
        {"value not a number", R"({"feature_size":4,"mel_filters":)" + matrix(4, 201, "\"x\"") + "}"},
    };
    for (const auto& [name, json] : cases) {
        SCOPED_TRACE(name);
        try {
            WhisperPreprocessorConfig::fromJson(json);
            ADD_FAILURE() << "accepted";
        } catch (const WhisperModelError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String("preprocessor_config.json"))) << e.message().toStdString();
        }
    }
}
