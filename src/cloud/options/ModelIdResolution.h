#pragma once

#include <QString>

namespace velka {

// A concrete model id together with the label shown for it.
struct ModelIdResolution {
    QString modelId;
    QString displayName;

    friend bool operator==(const ModelIdResolution&, const ModelIdResolution&) = default;
};

} // namespace velka
