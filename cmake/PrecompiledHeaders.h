// The standard and Qt Core headers nearly every file of ours includes. Parsing them takes about a
// third of a typical library file's compile time, so each group of targets built alike parses them
// once (velka_precompiled_headers in Velka.cmake). Every file then sees these headers, Qt's
// keyword macros among them: no name of ours may be `signals`, `slots`, `emit` or `foreach`.
#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#if __has_include(<QObject>)
#include <QByteArray>
#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#endif
