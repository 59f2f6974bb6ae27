#include "InferenceTestSupport.h"

#include "ondevice/inference/InferenceError.h"
#include "ondevice/inference/Kernels.h"
#include "ondevice/inference/SafeTensors.h"

#include <QtEndian>

using namespace velka::inference;
using namespace velka::inference::test;

namespace {

QByteArray safetensors(const QByteArray& header, const QByteArray& data, std::optional<quint64> lengthField = {})
{
    QByteArray out(8, '\0');
    qToLittleEndian<quint64>(lengthField.value_or(quint64(header.size())), out.data());
    return out + header + data;
}

QByteArray floats(std::initializer_list<float> values)
{
    QByteArray out;
    for (float v : values)
        out.append(reinterpret_cast<const char*>(&v), 4);
    return out;
}

QByteArray halves(std::initializer_list<quint16> values)
{
    QByteArray out;
    for (quint16 v : values) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    }
    return out;
}

// A file laid out like a converted checkpoint: metadata, many named tensors of mixed types and
// ranks packed back to back, values counting up.
QByteArray modelLikeFile()
{
    QByteArray header = R"({"__metadata__":{"format":"pt"})";
    QByteArray data;
    for (int layer = 0; layer < 6; ++layer) {
        for (const char* part : {"self_attn.q_proj", "self_attn.k_proj", "fc1", "fc2"}) {
            const bool half = layer % 2 == 1;
            const int rows = 4 + layer, cols = 8;
            const QByteArray name = "model.encoder.layers." + QByteArray::number(layer) + "." + part + ".weight";
            const qsizetype begin = data.size();
            for (int i = 0; i < rows * cols; ++i) {
                if (half) {
                    data += halves({quint16(0x3C00 + i)});
                } else {
                    data += floats({float(i) * 0.25f});
                }
            }
            header += ",\"" + name + "\":{\"dtype\":\"" + (half ? "F16" : "F32") + "\",\"shape\":["
                + QByteArray::number(rows) + "," + QByteArray::number(cols) + "],\"data_offsets\":["
                + QByteArray::number(begin) + "," + QByteArray::number(data.size()) + "]}";
        }
    }
    header += "}";
    return safetensors(header, data);
}

} // namespace

TEST(SafeTensors, ReadsEveryFloatTypeAtItsOffsets)
{
    QTemporaryDir dir;
    // Header length 6 + a misaligned data start: the reader must still hand out aligned floats.
    const QByteArray header = R"({"a":{"dtype":"F32","shape":[2],"data_offsets":[0,8]},)"
                              R"("h":{"dtype":"F16","shape":[1,3],"data_offsets":[8,14]},)"
                              R"("b":{"dtype":"BF16","shape":[2],"data_offsets":[14,18]},)"
                              R"("__metadata__":{"format":"pt"}})";
    const QByteArray data = floats({1.5f, -2.0f}) + halves({0x3C00, 0xC000, 0x3555}) + halves({0x3FC0, 0xC2F7});
    const QString path = dir.filePath("m.safetensors");
    writeBytes(path, safetensors(header + " ", data));
    auto file = SafeTensorsFile::open(path);
    auto store = TensorStore::fromFiles([&] {
        std::vector<std::unique_ptr<SafeTensorsFile>> v;
        v.push_back(std::move(file));
        return v;
    }());

    EXPECT_EQ(toFloatVector(store->require("a", {2})), (std::vector<float>{1.5f, -2.0f}));
    const auto h = toFloatVector(store->require("h", {1, 3}));
    EXPECT_EQ(h[0], 1.0f);
    EXPECT_EQ(h[1], -2.0f);
    EXPECT_NEAR(h[2], 0.33325f, 1e-5);
    EXPECT_EQ(toFloatVector(store->require("b", {2})), (std::vector<float>{1.5f, -123.5f}));
}

// A tensor with no elements is valid; converting it copies nothing (its data pointer may be null).
TEST(SafeTensors, EmptyTensorsConvertToNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("e.safetensors");
    writeBytes(path, safetensors(R"({"e":{"dtype":"F32","shape":[0],"data_offsets":[0,0]},)"
                                 R"("h":{"dtype":"F16","shape":[3,0],"data_offsets":[0,0]}})",
                                 {}));
    const auto file = SafeTensorsFile::open(path);
    for (const char* name : {"e", "h"}) {
        SCOPED_TRACE(name);
        const TensorView* view = file->find(name);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->elementCount(), 0);
        EXPECT_TRUE(toFloatVector(*view).empty());
    }
    TensorView detached;
    detached.dtype = TensorDType::F32;
    detached.shape = {0};
    EXPECT_TRUE(toFloatVector(detached).empty());
    convertToFloat(TensorDType::F16, nullptr, 0, 0, nullptr);
}

TEST(SafeTensors, MalformedOrHostileFilesAreClearErrors)
{
    const QByteArray good = R"({"w":{"dtype":"F32","shape":[2,2],"data_offsets":[0,16]}})";
    const QByteArray data = floats({1, 2, 3, 4});
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* messagePart;
    };
    const std::vector<Case> cases = {
        {"empty file", QByteArray(), "shorter than its header length"},
        {"truncated length field", QByteArray(5, '\0'), "shorter than its header length"},
        {"header longer than the file", safetensors(good, data, quint64(good.size() + 100)), "exceeds the file"},
        {"huge header length", safetensors(good, data, ~quint64(0)), "exceeds the file"},
        {"truncated data", safetensors(good, data.left(10)), "lies outside the file"},
        {"header not JSON", safetensors("{\"w\":", data), "not valid JSON"},
        {"header not an object", safetensors("[1,2]", data), "not a JSON object"},
        {"shape lies about size", safetensors(R"({"w":{"dtype":"F32","shape":[3,2],"data_offsets":[0,16]}})", data),
         "shape and dtype need"},
        {"offsets reversed", safetensors(R"({"w":{"dtype":"F32","shape":[2,2],"data_offsets":[16,0]}})", data),
         "lies outside"},
        {"offset past the end", safetensors(R"({"w":{"dtype":"F32","shape":[1],"data_offsets":[16,20]}})", data),
         "lies outside"},
        {"negative dimension", safetensors(R"({"w":{"dtype":"F32","shape":[-1,2],"data_offsets":[0,16]}})", data),
         "invalid shape"},
        {"overflowing shape",
         safetensors(R"({"w":{"dtype":"F32","shape":[1099511627775,1099511627775,4],"data_offsets":[0,16]}})", data),
         "impossible shape"},
        {"overlapping tensors",
         safetensors(R"({"w":{"dtype":"F32","shape":[2],"data_offsets":[0,8]},"v":{"dtype":"F32","shape":[2],"data_offsets":[4,12]}})",
                     data),
         "overlap"},
        {"missing offsets", safetensors(R"({"w":{"dtype":"F32","shape":[2,2]}})", data), "lacks a dtype"},
        // A million nested arrays must not exhaust the stack of the JSON parser.
        {"deeply nested header",
         safetensors("{\"w\":" + QByteArray(1000000, '[') + QByteArray(1000000, ']') + "}", data),
         "is not an object"},
        {"deeply nested unterminated header", safetensors("{\"w\":" + QByteArray(1000000, '['), data),
         "not valid JSON"},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("bad.safetensors");
        writeBytes(path, c.bytes);
        try {
            SafeTensorsFile::open(path);
            ADD_FAILURE() << "no error";
        } catch (const ModelFileError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.messagePart))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains("bad.safetensors"));
        }
    }
}

TEST(SafeTensors, WrongDtypeOrShapeIsRejectedWhenTheTensorIsUsed)
{
    QTemporaryDir dir;
    const QByteArray header = R"({"i":{"dtype":"I32","shape":[2],"data_offsets":[0,8]},)"
                              R"("f":{"dtype":"F32","shape":[2],"data_offsets":[8,16]}})";
    writeBytes(dir.filePath("model.safetensors"), safetensors(header, floats({1, 2, 3, 4})));
    auto store = TensorStore::openFolder(dir.path());
    const std::vector<std::pair<std::string, std::vector<int64_t>>> cases = {
        {"i", {2}}, {"f", {2, 1}}, {"f", {3}}, {"missing", {2}}};
    for (const auto& [name, shape] : cases) {
        SCOPED_TRACE(name);
        EXPECT_THROW(store->require(name, shape), ModelFileError);
    }
    EXPECT_NO_THROW(store->require("f", {2}));
}

TEST(SafeTensors, ShardIndexIsValidated)
{
    const QByteArray shard = safetensors(R"({"w":{"dtype":"F32","shape":[1],"data_offsets":[0,4]}})", floats({7}));
    struct Case {
        const char* name;
        QByteArray index;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"valid", R"({"weight_map":{"w":"part-1.safetensors"}})", true},
        {"path outside the folder", R"({"weight_map":{"w":"../part-1.safetensors"}})", false},
        {"absolute path", R"({"weight_map":{"w":"/etc/passwd"}})", false},
        {"listed tensor missing", R"({"weight_map":{"w":"part-1.safetensors","x":"part-1.safetensors"}})", false},
        {"missing shard file", R"({"weight_map":{"w":"part-2.safetensors"}})", false},
        {"no weight map", R"({"metadata":{}})", false},
        {"a hundred thousand shards, none present", [] {
             QByteArray index = R"({"weight_map":{)";
             for (int i = 0; i < 100000; ++i)
                 index += "\"t" + QByteArray::number(i) + "\":\"s" + QByteArray::number(i) + "\",";
             return index + R"("w":"part-1.safetensors"}})";
         }(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        writeBytes(dir.filePath("part-1.safetensors"), shard);
        writeBytes(dir.filePath("model.safetensors.index.json"), c.index);
        if (c.ok) {
            auto store = TensorStore::openFolder(dir.path());
            EXPECT_EQ(toFloatVector(store->require("w", {1}))[0], 7.0f);
        } else {
            EXPECT_THROW(TensorStore::openFolder(dir.path()), ModelFileError);
        }
    }
    QTemporaryDir empty;
    EXPECT_THROW(TensorStore::openFolder(empty.path()), ModelFileError);
}

TEST(SafeTensors, CorruptedCopiesOfARealFileNeverReadOutOfBounds)
{
    const QByteArray original = modelLikeFile();
    ASSERT_GT(original.size(), 1000);
    const quint64 headerLength = qFromLittleEndian<quint64>(original.constData());
    QTemporaryDir dir;
    const QString path = dir.filePath("model.safetensors");
    std::vector<QByteArray> variants;
    // Truncations across the length field, the header and the data.
    for (qsizetype cut : {qsizetype(0), qsizetype(4), qsizetype(8), qsizetype(9), qsizetype(headerLength / 2),
                          qsizetype(headerLength + 7), qsizetype(headerLength + 8), qsizetype(headerLength + 9),
                          original.size() / 2, original.size() - 1})
        variants.push_back(original.left(cut));
    // Flipped bytes inside the header (digits of offsets and shapes, quotes, brackets).
    quint32 seed = 12345;
    for (int i = 0; i < 300; ++i) {
        seed = seed * 1664525u + 1013904223u;
        QByteArray copy = original;
        const qsizetype at = 8 + qsizetype(seed % headerLength);
        copy[at] = char(copy[at] ^ (1 << ((seed >> 8) % 7)));
        variants.push_back(copy);
    }
    int opened = 0;
    for (const QByteArray& bytes : variants) {
        writeBytes(path, bytes);
        try {
            auto file = SafeTensorsFile::open(path);
            ++opened;
            for (const auto& [name, view] : file->tensors()) {
                if (view.dtype != TensorDType::Other) {
                    ASSERT_EQ(toFloatVector(view).size(), size_t(view.elementCount()));
                }
            }
        } catch (const ModelFileError&) {
        }
    }
    EXPECT_GT(opened, 0); // some flips land in harmless places (names, metadata)
}
