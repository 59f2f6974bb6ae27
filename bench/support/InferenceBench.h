#pragma once

// Pieces the on-device inference benchmarks share: a speech-like test signal, the process's
// memory figures, the header of a safetensors file of random weights, the kernel path and main.

#include "ondevice/inference/Kernels.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace velka::bench {

using TensorShapes = std::vector<std::pair<std::string, std::vector<int64_t>>>;

// `seconds` of 16 kHz audio: a slowly beating tone with a little noise, the same every run.
inline std::vector<float> speechLike(int seconds)
{
    std::vector<float> s(size_t(seconds) * 16000);
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = 0.2f * std::sin(float(i) * 0.05f) * std::sin(float(i) * 0.0007f) + noise(rng);
    return s;
}

// A figure of /proc/self/status in MB ("VmHWM:" the peak resident size, "RssAnon:" the
// anonymous resident memory now); 0 where it cannot be read.
inline double processStatusMb(const char* key)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(std::strlen(key))).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

inline int64_t valueCount(const std::vector<int64_t>& shape)
{
    int64_t count = 1;
    for (int64_t x : shape)
        count *= x;
    return count;
}

// Writes the length and JSON header of a safetensors file whose tensors follow in `tensors`
// order, each of `dtype` ("F32", "F16") with `bytesPerValue` bytes a value; the caller writes
// the values next.
inline void writeSafetensorsHeader(std::ofstream& out, const TensorShapes& tensors, const std::string& dtype,
                                   int bytesPerValue)
{
    std::string header = "{";
    int64_t offset = 0;
    for (const auto& [name, shape] : tensors) {
        std::string dims;
        for (int64_t x : shape)
            dims += (dims.empty() ? "" : ",") + std::to_string(x);
        const int64_t bytes = valueCount(shape) * bytesPerValue;
        header += "\"" + name + "\":{\"dtype\":\"" + dtype + "\",\"shape\":[" + dims + "],\"data_offsets\":["
            + std::to_string(offset) + "," + std::to_string(offset + bytes) + "]},";
        offset += bytes;
    }
    header.back() = '}';
    while (header.size() % 8)
        header += ' ';
    const uint64_t length = header.size();
    out.write(reinterpret_cast<const char*>(&length), 8);
    out.write(header.data(), std::streamsize(header.size()));
}

// VELKA_BENCH_KERNELS=avx2 runs the AVX2 kernels on a machine that has AVX-512 too, as a machine
// without it would; "portable" runs neither. Unset, the widest path the machine has.
inline void applyBenchKernelPaths()
{
    const char* wanted = std::getenv("VELKA_BENCH_KERNELS");
    if (!wanted)
        return;
    const std::string name(wanted);
    velka::inference::setKernelPaths({name != "portable", name != "portable" && name != "avx2"});
    std::fprintf(stderr, "kernel path: %s\n", velka::inference::kernelPathName(velka::inference::kernelPaths()).c_str());
}

// An inference benchmark program's main: the benchmarks asked for, on the kernel path asked for.
inline int runBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    applyBenchKernelPaths();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace velka::bench
