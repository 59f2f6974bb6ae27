#include "ParakeetTestSupport.h"

#include "ondevice/inference/InferenceError.h"
#include "ondevice/parakeet/ParakeetRecognizer.h"

#include <QJsonArray>
#include <QtEndian>

#include <functional>

using namespace velka::parakeet;
using namespace velka::parakeet::test;

namespace {

// Rewrites a safetensors file's header with `edit` and keeps the data as they are.
QByteArray editHeader(const QByteArray& file, const std::function<void(QJsonObject&)>& edit)
{
    const quint64 length = qFromLittleEndian<quint64>(file.constData());
    QJsonObject header = QJsonDocument::fromJson(file.mid(8, qsizetype(length))).object();
    edit(header);
    const QByteArray text = QJsonDocument(header).toJson(QJsonDocument::Compact);
    QByteArray out(8, '\0');
    qToLittleEndian<quint64>(quint64(text.size()), out.data());
    return out + text + file.mid(8 + qsizetype(length));
}

QByteArray editConfig(const QByteArray& config, const std::function<void(QJsonObject&)>& edit)
{
    QJsonObject root = QJsonDocument::fromJson(config).object();
    edit(root);
    return QJsonDocument(root).toJson();
}

void setIn(QJsonObject& root, const QString& section, const QString& key, const QJsonValue& value)
{
    QJsonObject s = root[section].toObject();
    if (value.isUndefined())
        s.remove(key);
    else
        s[key] = value;
    root[section] = s;
}

} // namespace

TEST(ParakeetLoader, BrokenFoldersAreClearErrorsNamingTheFile)
{
    const QString source = tinyModel();
    const QByteArray config = readBytes(source + "/config.json");
    const QByteArray weights = readBytes(source + "/model.safetensors");
    ASSERT_FALSE(config.isEmpty());
    ASSERT_FALSE(weights.isEmpty());
    ASSERT_TRUE(isParakeetModelFolderComplete(source));

    struct Case {
        const char* name;
        std::function<void(const QString&)> breakFolder;
        const char* messagePart;
    };
    const std::vector<Case> cases = {
        {"empty folder", [&](const QString&) {}, "config.json"},
        {"config only", [&](const QString& d) { writeBytes(d + "/config.json", config); }, "model.safetensors"},
        {"weights only", [&](const QString& d) { writeBytes(d + "/model.safetensors", weights); }, "config.json"},
        {"config not JSON",
         [&](const QString& d) {
             writeBytes(d + "/config.json", "{\"encoder\": [");
             writeBytes(d + "/model.safetensors", weights);
         },
         "config.json"},
        {"scaling setting missing",
         [&](const QString& d) {
             writeBytes(d + "/config.json",
                        editConfig(config, [](QJsonObject& r) { setIn(r, "encoder", "xscaling", QJsonValue::Undefined); }));
             writeBytes(d + "/model.safetensors", weights);
         },
         "encoder.xscaling"},
        {"vocabulary size disagreeing with the decoder setting",
         [&](const QString& d) {
             writeBytes(d + "/config.json", editConfig(config, [](QJsonObject& r) { setIn(r, "decoder", "vocab_size", 7); }));
             writeBytes(d + "/model.safetensors", weights);
         },
         "decoder.vocab_size"},
        {"missing tensor",
         [&](const QString& d) {
             writeBytes(d + "/config.json", config);
             writeBytes(d + "/model.safetensors",
                        editHeader(weights, [](QJsonObject& h) { h.remove("encoder.layers.1.self_attn.pos_bias_v"); }));
         },
         "encoder.layers.1.self_attn.pos_bias_v"},
        {"wrong shape",
         [&](const QString& d) {
             writeBytes(d + "/config.json", config);
             writeBytes(d + "/model.safetensors", editHeader(weights, [](QJsonObject& h) {
                            QJsonObject t = h["joint.enc.weight"].toObject();
                            t["shape"] = QJsonArray{32, 24};
                            h["joint.enc.weight"] = t;
                        }));
         },
         "joint.enc.weight"},
        {"unsupported tensor type",
         [&](const QString& d) {
             writeBytes(d + "/config.json", config);
             writeBytes(d + "/model.safetensors", editHeader(weights, [](QJsonObject& h) {
                            QJsonObject t = h["joint.pred.bias"].toObject();
                            t["dtype"] = "I32";
                            h["joint.pred.bias"] = t;
                        }));
         },
         "joint.pred.bias"},
        // One more piece than the weights were made for: the embedding and joint widths disagree.
        {"vocabulary longer than the weights",
         [&](const QString& d) {
             writeBytes(d + "/config.json", editConfig(config, [](QJsonObject& r) {
                            QJsonObject joint = r["joint"].toObject();
                            QJsonArray vocabulary = joint["vocabulary"].toArray();
                            vocabulary.append("x");
                            joint["vocabulary"] = vocabulary;
                            joint.remove("num_classes");
                            r["joint"] = joint;
                            setIn(r, "decoder", "vocab_size", QJsonValue::Undefined);
                        }));
             writeBytes(d + "/model.safetensors", weights);
         },
         "decoder.prediction.embed.weight"},
        {"more durations than joint outputs",
         [&](const QString& d) {
             writeBytes(d + "/config.json", editConfig(config, [](QJsonObject& r) {
                            setIn(r, "decoding", "durations", QJsonArray{0, 1, 2, 3, 4, 5});
                            setIn(r, "joint", "num_extra_outputs", 6);
                        }));
             writeBytes(d + "/model.safetensors", weights);
         },
         "joint.joint_net.2.weight"},
        {"truncated weights",
         [&](const QString& d) {
             writeBytes(d + "/config.json", config);
             writeBytes(d + "/model.safetensors", weights.left(weights.size() * 2 / 3));
         },
         "model.safetensors"},
        {"limited attention context",
         [&](const QString& d) {
             writeBytes(d + "/config.json",
                        editConfig(config, [](QJsonObject& r) { setIn(r, "encoder", "att_context_size", QJsonArray{70, 0}); }));
             writeBytes(d + "/model.safetensors", weights);
         },
         "attention context"},
        // −1 means as wide as the model (32 here), which the tiny model's subsampling (8) is not.
        {"subsampling width -1",
         [&](const QString& d) {
             writeBytes(d + "/config.json", editConfig(config, [](QJsonObject& r) {
                            setIn(r, "encoder", "subsampling_conv_channels", -1);
                        }));
             writeBytes(d + "/model.safetensors", weights);
         },
         "calls for [32,3,3,1]"},
        {"absurd layer count",
         [&](const QString& d) {
             writeBytes(d + "/config.json", editConfig(config, [](QJsonObject& r) { setIn(r, "encoder", "n_layers", 100000); }));
             writeBytes(d + "/model.safetensors", weights);
         },
         "encoder.n_layers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        c.breakFolder(dir.path());
        EXPECT_FALSE(isParakeetModelFolderComplete(dir.path()));
        try {
            ParakeetRecognizer::load(dir.path(), 1);
            ADD_FAILURE() << "loaded";
        } catch (const velka::inference::ModelFileError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.messagePart))) << e.message().toStdString();
        }
    }
    EXPECT_FALSE(isParakeetModelFolderComplete(source + "/missing"));
    EXPECT_FALSE(isParakeetModelFolderComplete(QString()));

    // A copy of the generated folder is complete and loads; the release folders' names give the
    // version text.
    QTemporaryDir copy;
    for (const char* name : {"parakeet-tdt-0.6b-v2", "parakeet-tdt-0.6b-v3"}) {
        const QString folder = copy.filePath(name);
        copyFolder(source, folder);
        EXPECT_TRUE(isParakeetModelFolderComplete(folder));
        const auto recognizer = ParakeetRecognizer::load(folder, 1);
        EXPECT_TRUE(recognizer->isAvailable());
        EXPECT_EQ(recognizer->versionText(), QString::fromLatin1(name).right(2));
    }
}

// Forms a training configuration takes: settings as references to the model defaults, durations
// only in the loss settings, no word on biases (the weights then decide). Each loads and gives the
// reference text.
TEST(ParakeetLoader, ConfigurationVariantsLoad)
{
    struct Case {
        const char* name;
        QStringList generatorArgs;
        std::function<void(QJsonObject&)> edit;
    };
    const std::vector<Case> cases = {
        {"references to the model defaults", {},
         [](QJsonObject& r) {
             QJsonObject joint = r["joint"].toObject();
             QJsonObject jointnet = joint["jointnet"].toObject();
             jointnet["joint_hidden"] = "${model_defaults.joint_hidden}";
             joint["jointnet"] = jointnet;
             joint["num_extra_outputs"] = "${model_defaults.num_tdt_durations}";
             r["joint"] = joint;
             setIn(r, "decoding", "durations", "${model_defaults.tdt_durations}");
         }},
        {"durations only in the loss settings", {},
         [](QJsonObject& r) {
             r.remove("decoding");
             r.remove("model_defaults");
             r["loss"] = QJsonObject{{"loss_name", "tdt"}, {"tdt_kwargs", QJsonObject{{"durations", QJsonArray{0, 1, 2, 3, 4}}}}};
         }},
        {"no bias setting, weights without biases", {}, [](QJsonObject& r) { setIn(r, "encoder", "use_bias", QJsonValue::Undefined); }},
        {"no bias setting, weights with biases", {"--bias"},
         [](QJsonObject& r) { setIn(r, "encoder", "use_bias", QJsonValue::Undefined); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = tinyModel(c.generatorArgs);
        QTemporaryDir dir;
        copyFolder(source, dir.path());
        writeBytes(dir.filePath("config.json"), editConfig(readBytes(source + "/config.json"), c.edit));
        EXPECT_TRUE(isParakeetModelFolderComplete(dir.path()));
        const auto recognizer = ParakeetRecognizer::load(dir.path(), 1);
        EXPECT_EQ(recognizer->transcribeFile(source + "/reference/audio.wav"),
                  readJson(source + "/reference/reference.json")["text"].toString().trimmed());
    }

    // A reference to a setting that does not exist is an error naming the file.
    QTemporaryDir dir;
    copyFolder(tinyModel(), dir.path());
    writeBytes(dir.filePath("config.json"), editConfig(readBytes(tinyModel() + "/config.json"), [](QJsonObject& r) {
                   setIn(r, "encoder", "d_model", "${model_defaults.nothing}");
               }));
    EXPECT_FALSE(isParakeetModelFolderComplete(dir.path()));
    EXPECT_THROW(ParakeetRecognizer::load(dir.path(), 1), velka::inference::ModelFileError);
}
