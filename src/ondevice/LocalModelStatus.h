#pragma once

// The per-model status the download manager publishes, and the subtitle shown under a model row.

#include "ondevice/LocalModelCatalog.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace velka {

struct LocalModelState {
    enum class Kind { downloading, failed, notInstalled, queued, installed };
    Kind kind = Kind::notInstalled;
    std::optional<double> progress; // downloading only: 0…1 when known
    QString message;                // failed only

    static LocalModelState downloading(std::optional<double> progress = std::nullopt)
    {
        return {Kind::downloading, progress, {}};
    }
    static LocalModelState failed(QString message) { return {Kind::failed, std::nullopt, std::move(message)}; }
    static LocalModelState notInstalled() { return {Kind::notInstalled, std::nullopt, {}}; }
    static LocalModelState queued() { return {Kind::queued, std::nullopt, {}}; }
    static LocalModelState installed() { return {Kind::installed, std::nullopt, {}}; }

    bool is(Kind k) const { return kind == k; }
    friend bool operator==(const LocalModelState& a, const LocalModelState& b)
    {
        if (a.kind != b.kind) {
            return false;
        }
        switch (a.kind) {
        case Kind::downloading:
            return a.progress == b.progress;
        case Kind::failed:
            return a.message == b.message;
        default:
            return true;
        }
    }
};

struct LocalModelStatus {
    LocalModelState state;
    std::optional<QString> installedPath;
    std::optional<qint64> installedBytes;
    std::optional<qint64> expectedBytes;
    std::optional<qint64> downloadedBytes;
    QDateTime lastUpdated;

    friend bool operator==(const LocalModelStatus&, const LocalModelStatus&) = default;
};

// A byte count in the file style with decimal units ("151.1 MB"). Named apart from the cloud
// limits' formatter in core, which rounds differently: one name for both let the linker pick either.
QString formatModelByteCount(qint64 bytes);

struct LocalModelStatusPresentation {
    LocalModelStatus status;
    LocalModelDescriptor descriptor;

    std::optional<QString> subtitle() const;
};

} // namespace velka
