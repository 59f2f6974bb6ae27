#pragma once

// A Parakeet model folder of the real v3 size (24 layers, d 1024, FFN 4096, vocabulary 8192) with
// random fp32 weights, for the benchmarks: timing does not depend on the weight values.

#include "ondevice/parakeet/ParakeetConfig.h"
#include "ondevice/parakeet/ParakeetModel.h"
#include "ondevice/parakeet/ParakeetRecognizer.h"
#include "support/InferenceBench.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace velka::bench {

constexpr int kParakeetVocabulary = 8192;

inline QByteArray parakeetConfigJson()
{
    std::string vocabulary;
    for (int i = 0; i < kParakeetVocabulary; ++i)
        vocabulary += (i ? ",\"" : "\"") + std::string("\xE2\x96\x81w") + std::to_string(i) + "\"";
    const std::string json = R"({"preprocessor":{"sample_rate":16000,"normalize":"per_feature","window_size":0.025,
        "window_stride":0.01,"window":"hann","features":128,"n_fft":512,"log":true,"frame_splicing":1},
      "encoder":{"feat_in":128,"n_layers":24,"d_model":1024,"use_bias":false,"subsampling":"dw_striding",
        "subsampling_factor":8,"subsampling_conv_channels":256,"ff_expansion_factor":4,
        "self_attention_model":"rel_pos","n_heads":8,"xscaling":false,"conv_kernel_size":9,
        "conv_norm_type":"batch_norm"},
      "decoder":{"vocab_size":8192,"prednet":{"pred_hidden":640,"pred_rnn_layers":2}},
      "joint":{"num_classes":8192,"num_extra_outputs":5,"jointnet":{"joint_hidden":640,"activation":"relu"},
        "vocabulary":[)" + vocabulary + R"(]},
      "decoding":{"durations":[0,1,2,3,4]}})";
    return QByteArray::fromStdString(json);
}

// Writes config.json and model.safetensors with random fp32 weights of the v3 shapes.
inline void writeRandomParakeetModel(const QString& folder)
{
    const QByteArray config = parakeetConfigJson();
    QFile c(folder + "/config.json");
    c.open(QIODevice::WriteOnly);
    c.write(config);
    c.close();
    const auto shapes = parakeet::ParakeetModel::tensorShapes(parakeet::ParakeetConfig::fromJson(config));
    std::ofstream out((folder + "/model.safetensors").toStdString(), std::ios::binary);
    writeSafetensorsHeader(out, shapes, "F32", 4);
    uint32_t state = 12345;
    std::vector<float> buffer;
    for (const auto& [name, shape] : shapes) {
        const int64_t count = valueCount(shape);
        const int64_t fanIn = shape.size() > 1 ? count / shape[0] : 1;
        const float scale = 1.7f / std::sqrt(float(fanIn));
        buffer.resize(size_t(count));
        const bool ones = name.find("norm") != std::string::npos && name.find("weight") != std::string::npos;
        const bool variance = name.find("running_var") != std::string::npos;
        for (auto& v : buffer) {
            state = state * 1664525u + 1013904223u;
            const float u = float(state >> 8) / float(1 << 24) * 2.0f - 1.0f;
            v = ones || variance ? 1.0f : u * scale;
        }
        // Random token logits make random weights emit ten tokens on every frame; with the token
        // and blank rows zero the joint always picks blank (the durations still vary by frame), and
        // BM_Decode scripts the emissions of speech on top of the real joint's cost.
        if (name == "joint.joint_net.2.weight")
            std::fill(buffer.begin(), buffer.begin() + (kParakeetVocabulary + 1) * 640, 0.0f);
        if (name == "joint.joint_net.2.bias") {
            std::fill(buffer.begin(), buffer.begin() + kParakeetVocabulary, 0.0f);
            buffer[kParakeetVocabulary] = 1.0f;
        }
        out.write(reinterpret_cast<const char*>(buffer.data()), std::streamsize(buffer.size() * 4));
    }
}

// The folder of the random model: VELKA_PARAKEET_BENCH_DIR (kept between runs), else a new
// temporary folder that `temporary` owns. The model is written when the folder lacks it.
inline QString randomParakeetModelFolder(std::unique_ptr<QTemporaryDir>& temporary)
{
    QString folder = qEnvironmentVariable("VELKA_PARAKEET_BENCH_DIR");
    if (folder.isEmpty()) {
        temporary = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/velka-parakeet-bench-XXXXXX");
        folder = temporary->path();
    }
    QDir().mkpath(folder);
    if (!parakeet::isParakeetModelFolderComplete(folder)) {
        std::fprintf(stderr, "writing a random v3-size model to %s ...\n", qPrintable(folder));
        writeRandomParakeetModel(folder);
    }
    return folder;
}

} // namespace velka::bench
